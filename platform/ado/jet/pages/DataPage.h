// Data pages as this writer fills them and reads them back: the rows of a page being filled,
// the live rows of a stored page, and the rows that hold usage maps.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ado/jet/file/Bytes.h"
#include "platform/ado/jet/file/PageStore.h"

namespace ado::jet {

// The owner of the pages of long values, in place of a table definition's page.
inline constexpr std::uint32_t kLongValueOwner = 0x4C41564Cu;  // "LVAL"
// A long value kept on one page of long values; without the flag its rows form a chain,
// each starting with the place of the next.
inline constexpr std::uint8_t kLongValueOnePage = 0x40;
inline constexpr std::size_t kLongValueLink = 4;

// The rows of one data page being filled, before it is written.
struct PageBuffer {
    Page page{};
    std::uint32_t number = 0;
    bool open = false;
    unsigned rows = 0;
    std::size_t rowBytes = 0;

    std::size_t Free() const { return kPageSize - kDataRowOffsets - 2 * rows - rowBytes; }
    bool Fits(std::size_t size) const {
        return open && rows < kMostRowsPerPage && Free() >= size + 2;
    }
    void Start(std::uint32_t pageNumber, std::uint32_t owner) {
        page.fill(0);
        page[0] = kDataPage;
        page[1] = 0x01;
        Put32(page.data() + kDataOwner, owner);
        number = pageNumber;
        open = true;
        rows = 0;
        rowBytes = 0;
    }
    unsigned Add(const std::vector<std::uint8_t>& row) {
        rowBytes += row.size();
        const std::size_t at = kPageSize - rowBytes;
        std::copy(row.begin(), row.end(), page.begin() + static_cast<std::ptrdiff_t>(at));
        Put16(page.data() + kDataRowOffsets + 2 * rows, static_cast<std::uint32_t>(at));
        ++rows;
        Put16(page.data() + kDataRowCount, rows);
        Put16(page.data() + kDataFreeSpace, static_cast<std::uint32_t>(Free()));
        return rows - 1;
    }
};

// The live rows of a data page as [start, end) spans, indexed by row number; a deleted row
// or one that only points to where it now lies gives an empty span.
std::vector<std::pair<std::size_t, std::size_t>> LiveRows(const Page& page);

// Where a row lies. A row that grew is moved: its slot keeps the flag kRowMoved and only
// the row number (one byte) and the page (three bytes) of the slot that now holds it, which
// is flagged deleted so that a scan of the pages does not meet it twice.
struct RowAddress {
    std::uint32_t page = 0;
    unsigned row = 0;
};
// The slot that holds the bytes of the row at `address`, following the pointers of a moved
// row. Nothing for a deleted row. Throws std::out_of_range for a pointer that leads outside
// the first `pageCount` pages, to a slot that does not exist, or round in a circle.
std::optional<RowAddress> FollowRow(PageStore& pages, std::uint32_t pageCount, RowAddress address);
// The [start, end) span of slot `row` of `page`, its flags left out; throws
// std::out_of_range when the page holds no such slot.
std::pair<std::size_t, std::size_t> SlotSpan(const Page& page, unsigned row);

// The stored bytes of row `row` of data page `page`, wherever a move has put them; throws
// the generic error (Italian prefix, "damaged") when the page holds no such row.
std::vector<std::uint8_t> ReadPageRow(PageStore& pages, std::uint32_t page, unsigned row,
                                      const std::string& provider);
// Writes `bytes` over that row, where ReadPageRow found it; they must be as long as it.
void WritePageRow(PageStore& pages, std::uint32_t page, unsigned row,
                  const std::vector<std::uint8_t>& bytes, const std::string& provider);

}  // namespace ado::jet
