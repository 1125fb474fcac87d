// Rows that Jet moved as they grew: their slot keeps only where the row now lies.
#include <gtest/gtest.h>

#include <map>

#include "platform/ado/jet/file/Bytes.h"
#include "platform/ado/jet/pages/DataPage.h"

namespace {

using ado::jet::Page;
using ado::jet::RowAddress;

class MemoryPages : public ado::jet::PageStore {
  public:
    const Page& Read(std::uint32_t number) override { return pages_[number]; }
    void Write(std::uint32_t number, const Page& page) override { pages_[number] = page; }
    std::uint32_t Allocate(std::uint32_t) override { return 0; }
    void Release(std::uint32_t, std::uint32_t) override {}

  private:
    std::map<std::uint32_t, Page> pages_;
};

// A data page of rows of 8 bytes, each slot with its flags; a pointer slot names `to`.
struct Slot {
    std::uint16_t flags = 0;
    std::optional<RowAddress> to;
};
Page DataPage(const std::vector<Slot>& slots) {
    Page page{};
    page[0] = ado::jet::kDataPage;
    ado::jet::Put16(page.data() + 12, static_cast<std::uint32_t>(slots.size()));
    std::size_t end = page.size();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const std::size_t start = end - 8;
        ado::jet::Put16(page.data() + 14 + 2 * i,
                        static_cast<std::uint32_t>(start | slots[i].flags));
        page[start] = static_cast<std::uint8_t>(0xA0 + i);
        if (slots[i].to) {
            page[start] = static_cast<std::uint8_t>(slots[i].to->row);
            ado::jet::Put24(page.data() + start + 1, slots[i].to->page);
        }
        end = start;
    }
    return page;
}

TEST(JetMovedRow, ASlotIsReadWhereItsPointerLeads) {
    MemoryPages pages;
    constexpr std::uint16_t kMoved = ado::jet::kRowMoved, kDeleted = ado::jet::kRowDeleted;
    pages.Write(3, DataPage({{kMoved, RowAddress{4, 1}},
                             {kDeleted, std::nullopt},
                             {},
                             {kMoved, RowAddress{3, 4}},
                             {kMoved, RowAddress{3, 3}},
                             {kMoved, RowAddress{9, 0}},
                             {kMoved, RowAddress{4, 7}},
                             {kMoved | kDeleted, RowAddress{4, 1}}}));
    // Where a moved row lies, its slot is flagged deleted: reached only through the pointer.
    pages.Write(4, DataPage({{}, {kDeleted, std::nullopt}}));
    const auto follow = [&](std::uint32_t page, unsigned row) {
        return ado::jet::FollowRow(pages, 8, RowAddress{page, row});
    };
    const auto moved = follow(3, 0);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->page, 4u);
    EXPECT_EQ(moved->row, 1u);
    EXPECT_FALSE(follow(3, 1));  // deleted
    EXPECT_FALSE(follow(4, 1));  // a moved row's second place, met by a scan
    EXPECT_FALSE(follow(3, 7));  // a moved row that was then deleted
    ASSERT_TRUE(follow(3, 2));
    EXPECT_EQ(follow(3, 2)->row, 2u);
    EXPECT_THROW(follow(3, 3), std::out_of_range);  // round in a circle
    EXPECT_THROW(follow(3, 5), std::out_of_range);  // outside the file
    EXPECT_THROW(follow(3, 6), std::out_of_range);  // no such slot
    // The rows of a page map are read, and written, where they lie.
    const std::vector<std::uint8_t> row = ado::jet::ReadPageRow(pages, 3, 0, "test");
    ASSERT_EQ(row.size(), 8u);
    EXPECT_EQ(row[0], 0xA1);
    ado::jet::WritePageRow(pages, 3, 0, std::vector<std::uint8_t>(8, 0x5A), "test");
    EXPECT_EQ(pages.Read(4)[4096 - 16], 0x5A);
    EXPECT_EQ(pages.Read(3)[4096 - 7], 4);  // the pointer stays
}

}  // namespace
