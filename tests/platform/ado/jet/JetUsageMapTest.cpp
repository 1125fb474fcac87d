// Usage maps kept in memory pages: the inline kind moving its stretch, becoming of the
// reference kind, and the reference kind taking map pages where it has none.
#include <gtest/gtest.h>

#include <map>

#include "platform/ado/jet/UsageMap.h"

namespace {

using ado::jet::Page;
using ado::jet::UsageMap;

class MemoryPages final : public ado::jet::PageStore {
  public:
    const Page& Read(std::uint32_t number) override { return pages_[number]; }
    void Write(std::uint32_t number, const Page& page) override { pages_[number] = page; }
    std::uint32_t Allocate(std::uint32_t) override { return next_++; }
    void Release(std::uint32_t, std::uint32_t) override {}
    std::uint32_t NewMapPage() { return next_++; }
    std::uint32_t next_ = 900000;

  private:
    std::map<std::uint32_t, Page> pages_;
};

// An inline map of the usual 69-byte row: kind 0, first page, 64 bytes of bitmap.
std::vector<std::uint8_t> InlineRow(std::uint32_t start) {
    std::vector<std::uint8_t> row(69, 0);
    row[1] = static_cast<std::uint8_t>(start);
    row[2] = static_cast<std::uint8_t>(start >> 8);
    return row;
}

TEST(JetUsageMap, InlineMapsMoveTheirStretchThenBecomeReferenceMaps) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> pages;
        std::uint8_t kind;  // of the map afterwards
        std::size_t mapPages;
    };
    for (const Case& c : {
             Case{"inside the stretch", {40, 41, 551}, 0, 0},
             Case{"past it, all within 512", {48, 300, 552, 559}, 0, 0},
             Case{"before it", {39, 8, 500}, 0, 0},
             Case{"spread wider than 512", {40, 600, 33000, 70000}, 1, 3},
         }) {
        SCOPED_TRACE(c.what);
        MemoryPages pages;
        UsageMap map(InlineRow(40));
        for (std::uint32_t page : c.pages)
            EXPECT_TRUE(map.Add(page, pages, [&] { return pages.NewMapPage(); }));
        std::vector<std::uint32_t> expected = c.pages;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(map.Members(pages, UINT32_MAX), expected);
        EXPECT_EQ(map.Row()[0], c.kind);
        EXPECT_EQ(map.Row().size(), 69u);
        EXPECT_EQ(pages.next_ - 900000, c.mapPages);
        for (std::uint32_t page : c.pages) EXPECT_TRUE(map.Contains(page, pages)) << page;
        EXPECT_FALSE(map.Contains(c.pages.back() + 1, pages));

        map.Remove(c.pages.front(), pages);
        EXPECT_FALSE(map.Contains(c.pages.front(), pages));
        map.Clear(pages);
        EXPECT_TRUE(map.Members(pages, UINT32_MAX).empty());
    }
}

TEST(JetUsageMap, WithoutAMapPageSourceAPageOutsideIsNotAdded) {
    // The file's free-page map: a page it cannot hold stays "in use".
    MemoryPages pages;
    UsageMap map(InlineRow(512));
    EXPECT_TRUE(map.Add(600, pages, nullptr));
    EXPECT_FALSE(map.Add(5000, pages, nullptr));
    EXPECT_FALSE(map.Add(3, pages, nullptr));
    EXPECT_EQ(map.Members(pages, UINT32_MAX), std::vector<std::uint32_t>{600});
    // Members stop at the end of the file.
    EXPECT_TRUE(map.Members(pages, 600).empty());
}

TEST(JetUsageMap, RowsOfNoKnownKindAreRefused) {
    std::vector<std::uint8_t> row = InlineRow(0);
    row[0] = 2;
    EXPECT_THROW(UsageMap{row}, std::invalid_argument);
    EXPECT_THROW(UsageMap{std::vector<std::uint8_t>(3, 0)}, std::invalid_argument);
}

}  // namespace
