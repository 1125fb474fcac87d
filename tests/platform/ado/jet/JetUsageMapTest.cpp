// Usage maps kept in memory pages: the inline kind moving its stretch, becoming of the
// reference kind, and the reference kind taking map pages where it has none; the file's page
// map of free pages as a rewrite stores it anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "platform/ado/jet/pages/FreePageMap.h"
#include "platform/ado/jet/pages/UsageMap.h"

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

namespace {

using ado::jet::FreePageMap;

// The file's page map stored anew: the window it keeps or moves to, or the reference kind,
// and every page past the end of the file marked free within what it covers.
TEST(JetFreePageMap, TheMapCoversEveryFreePageAndTheEndOfTheFile) {
    struct Case {
        const char* what;
        std::uint32_t start;  // of the inline map before
        std::uint32_t pageCount;
        std::vector<std::uint32_t> given;
        std::uint8_t kind;
        std::uint32_t startAfter;  // inline only
    };
    for (const Case& c : {
             Case{"all within its window", 0, 40, {7, 30}, 0, 0},
             Case{"the file grown past it, nothing free", 0, 1300, {}, 0, 1296},
             Case{"a free page before the window", 1024, 1100, {1030, 700}, 0, 696},
             Case{"free pages too far apart for a window", 1024, 1100, {30, 1050}, 1, 0},
         }) {
        SCOPED_TRACE(c.what);
        MemoryPages pages;
        std::uint32_t end = c.pageCount;
        FreePageMap map(InlineRow(c.start), pages, end);
        for (std::uint32_t page : c.given) map.Give(page);
        const std::vector<std::uint8_t> row = map.Store(
            pages, [&] { return map.Take().value_or(end++); }, [&] { return end; });
        EXPECT_EQ(row.size(), 69u);
        ASSERT_EQ(row[0], c.kind);
        const UsageMap stored(row);
        std::vector<std::uint32_t> expected;
        for (std::uint32_t page : c.given)
            if (page != *std::min_element(c.given.begin(), c.given.end()) || c.kind == 0)
                expected.push_back(page);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(stored.Members(pages, end), expected);
        if (c.kind == 0) {
            EXPECT_EQ(row[1] | row[2] << 8, c.startAfter);
            for (std::uint32_t page = end; page < c.startAfter + 512; ++page)
                EXPECT_TRUE(stored.Contains(page, pages)) << page;
            EXPECT_FALSE(stored.Contains(c.startAfter + 512, pages));
        } else {
            // Its one map page is the lowest free page; the rest of its stretch is free.
            EXPECT_EQ(stored.MapPages(), std::vector<std::uint32_t>{30});
            EXPECT_TRUE(stored.Contains(end, pages));
            EXPECT_TRUE(stored.Contains(32735, pages));
            EXPECT_FALSE(stored.Contains(32736, pages));
        }
    }
}

TEST(JetFreePageMap, OnlyFreePagesNoTableHoldsAreTakenLowestFirst) {
    MemoryPages pages;
    std::vector<std::uint8_t> row = InlineRow(0);
    row[5] = 0b0111'0000;  // pages 4, 5 and 6 marked free
    FreePageMap map(row, pages, 100);
    std::vector<bool> held(100, false);
    held[5] = true;
    map.Adopt(held);
    map.Give(60);
    EXPECT_EQ(map.Take(), 4u);
    EXPECT_EQ(map.Take(), 6u);
    EXPECT_EQ(map.Take(), 60u);
    EXPECT_EQ(map.Take(), std::nullopt);
    // The held page stays marked free as the file had it; nothing given is left to clear.
    EXPECT_EQ(map.Marked(), std::set<std::uint32_t>{5});
    EXPECT_TRUE(map.Given().empty());
}

}  // namespace
