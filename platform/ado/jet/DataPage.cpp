#include "platform/ado/jet/DataPage.h"

#include <algorithm>
#include <stdexcept>

#include "platform/ado/jet/JetFile.h"

namespace ado::jet {

std::vector<std::pair<std::size_t, std::size_t>> LiveRows(const Page& page) {
    const unsigned count = std::min<unsigned>(Get16(page.data() + kDataRowCount), kMostRowsPerPage);
    std::vector<std::pair<std::size_t, std::size_t>> rows(count, {0, 0});
    std::size_t end = kPageSize;
    for (unsigned row = 0; row < count; ++row) {
        const unsigned offset = Get16(page.data() + kDataRowOffsets + 2 * row);
        const std::size_t start = offset & kRowOffsetMask;
        if (start >= end || start < kDataRowOffsets + 2 * count)
            throw std::out_of_range("row outside its page");
        if ((offset & (kRowDeleted | kRowMoved)) == 0) rows[row] = {start, end};
        end = start;
    }
    return rows;
}

std::vector<std::uint8_t> ReadPageRow(PageStore& pages, std::uint32_t pageNumber, unsigned row,
                                      const std::string& provider) {
    const Page& page = pages.Read(pageNumber);
    const unsigned rows = Get16(page.data() + kDataRowCount);
    if (page[0] != kDataPage || row >= rows || kDataRowOffsets + 2 * rows > kPageSize)
        detail::RaiseDamaged(provider, "una mappa delle pagine indica una riga che non esiste");
    const unsigned start = Get16(page.data() + kDataRowOffsets + 2 * row) & kRowOffsetMask;
    const unsigned end =
        row == 0 ? kPageSize
                 : Get16(page.data() + kDataRowOffsets + 2 * (row - 1)) & kRowOffsetMask;
    if (start >= end || end > kPageSize)
        detail::RaiseDamaged(provider, "una riga di una mappa delle pagine è danneggiata");
    return {page.begin() + start, page.begin() + end};
}

void WritePageRow(PageStore& pages, std::uint32_t pageNumber, unsigned row,
                  const std::vector<std::uint8_t>& bytes) {
    Page page = pages.Read(pageNumber);
    const unsigned start = Get16(page.data() + kDataRowOffsets + 2 * row) & kRowOffsetMask;
    std::copy(bytes.begin(), bytes.end(), page.begin() + start);
    pages.Write(pageNumber, page);
}

}  // namespace ado::jet
