#include "platform/ado/JetRowCount.h"

#include <string>
#include <vector>

namespace ado::detail {
namespace {

constexpr unsigned char kDataPage = 0x01;
constexpr unsigned char kLastPageType = 0x05;  // a page of a page map
constexpr int kOwnerOffset = 4;

unsigned Int16(const unsigned char* data) { return unsigned{data[0]} | unsigned{data[1]} << 8; }
std::uint32_t Int32(const unsigned char* data) {
    return std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 | std::uint32_t{data[2]} << 16 |
           std::uint32_t{data[3]} << 24;
}

}  // namespace

std::uint32_t CountLiveRows(const JetFile& file, MdbTableDef& table) {
    MdbHandle* handle = file.handle.get();
    const auto pageSize = static_cast<std::size_t>(handle->fmt->pg_size);
    const std::size_t countOffset = handle->fmt->row_count_offset;
    // libmdb reads the pages of a page map of pages into the second buffer while it walks the
    // map, so the pages are listed first and read afterwards.
    std::vector<std::uint32_t> pages;
    for (gint32 page = mdb_map_find_next(handle, table.usage_map, table.map_sz, 0); page > 0;
         page =
             mdb_map_find_next(handle, table.usage_map, table.map_sz, static_cast<guint32>(page))) {
        pages.push_back(static_cast<std::uint32_t>(page));
    }
    std::uint32_t live = 0;
    for (const std::uint32_t page : pages) {
        if (page >= file.pageCount ||
            mdb_read_alt_pg(handle, page) != static_cast<ssize_t>(pageSize)) {
            RaiseDamaged(file.provider, "page " + std::to_string(page) + " of table '" +
                                            std::string(table.name) + "' cannot be read");
        }
        const auto* data = reinterpret_cast<const unsigned char*>(handle->alt_pg_buf);
        // The map also names pages the table owns for other uses (its long values, say).
        // The map names the pages the table owns: its data pages, its long values, its indexes.
        // Anything else is not a page of the table at all (a blank page, say).
        if (data[0] < kDataPage || data[0] > kLastPageType) {
            RaiseDamaged(file.provider, "the page map of table '" + std::string(table.name) +
                                            "' names page " + std::to_string(page) +
                                            ", which is not a page of a table");
        }
        if (data[0] != kDataPage || Int32(data + kOwnerOffset) != table.entry->table_pg) continue;
        const unsigned rows = Int16(data + countOffset);
        // A row table that runs past its page is damage libmdb stops at; count what fits.
        const std::size_t fitting = (pageSize - countOffset - 2) / 2;
        for (std::size_t row = 0; row < rows && row < fitting; ++row)
            if (IsLiveRow(Int16(data + countOffset + 2 + 2 * row))) ++live;
    }
    return live;
}

}  // namespace ado::detail
