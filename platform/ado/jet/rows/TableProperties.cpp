#include "platform/ado/jet/rows/TableProperties.h"

#include <algorithm>
#include <stdexcept>

#include "platform/ado/jet/catalogue/TableDefinition.h"
#include "platform/ado/jet/pages/DataPage.h"
#include "platform/ado/jet/pages/UsageMap.h"
#include "platform/ado/jet/rows/StoredRow.h"

namespace ado::jet {

std::vector<std::uint8_t> LongValue(PageStore& pages, std::uint32_t pageCount,
                                    const std::uint8_t* field, std::size_t size) {
    constexpr std::size_t kHeader = 12;
    if (size < kHeader) throw std::out_of_range("long value field too short");
    const std::uint32_t length = Get24(field);
    if (field[3] & 0x80) return {field + kHeader, field + size};
    std::vector<std::uint8_t> value;
    const bool chained = (field[3] & kLongValueOnePage) == 0;
    for (std::uint32_t next = Get32(field + 4), hops = 0; next != 0; ++hops) {
        if (hops > pageCount) throw std::out_of_range("long value chain without end");
        const auto address = FollowRow(pages, pageCount, RowAddress{next >> 8, next & 0xFF});
        if (!address) throw std::out_of_range("long value row missing");
        const Page page = pages.Read(address->page);
        auto [start, end] = SlotSpan(page, address->row);
        next = 0;
        if (chained) {
            if (end - start < kLongValueLink) throw std::out_of_range("long value row too short");
            next = Get32(page.data() + start);
            start += kLongValueLink;
        }
        value.insert(value.end(), page.begin() + static_cast<std::ptrdiff_t>(start),
                     page.begin() + static_cast<std::ptrdiff_t>(end));
    }
    if (value.size() < length) throw std::out_of_range("long value shorter than its length");
    value.resize(length);
    return value;
}

std::vector<std::uint8_t> TableProperties(PageStore& pages, std::uint32_t pageCount,
                                          std::uint32_t definitionPage,
                                          const std::string& provider) {
    // The table of objects: its row whose Id is the table's definition page.
    constexpr std::uint32_t kObjectsPage = 2;
    std::vector<std::uint8_t> bytes;
    const Page& first = pages.Read(kObjectsPage);
    if (Get32(first.data() + 4) != 0) return {};  // a definition over several pages: none read
    bytes.assign(first.begin(), first.end());
    const TableDefinition objects =
        ParseTableDefinition({kObjectsPage}, std::move(bytes), provider, "MSysObjects");
    const ColumnDefinition* id = objects.Column("Id");
    const ColumnDefinition* properties = objects.Column("LvProp");
    if (!id || !properties || !id->fixed || id->length != 4) return {};
    const UsageMap owned(
        ReadPageRow(pages, objects.ownedPages.page, objects.ownedPages.row, provider));
    // Every row of the table of objects, those that Jet moved elsewhere as they grew included:
    // each is read where its slot points, and the slots it was moved to are passed over.
    for (std::uint32_t pageNumber : owned.Members(pages, pageCount)) {
        const Page page = pages.Read(pageNumber);
        if (page[0] != kDataPage || Get32(page.data() + kDataOwner) != kObjectsPage) continue;
        const unsigned rows =
            std::min<unsigned>(Get16(page.data() + kDataRowCount), kMostRowsPerPage);
        for (unsigned slot = 0; slot < rows; ++slot) {
            const auto address = FollowRow(pages, pageCount, RowAddress{pageNumber, slot});
            if (!address) continue;
            const Page& holder = address->page == pageNumber ? page : pages.Read(address->page);
            const auto [start, end] = SlotSpan(holder, address->row);
            const StoredRow row(holder.data() + start, end - start);
            const auto idField = row.Field(*id);
            if (!idField || (Get32(row.Data() + idField->start) & 0x00FFFFFFu) != definitionPage)
                continue;
            const auto field = row.Field(*properties);
            if (!field) return {};
            // The row is copied: reading its long value may reuse the page it lies on.
            const std::vector<std::uint8_t> bytes(row.Data() + field->start,
                                                  row.Data() + field->start + field->size);
            return LongValue(pages, pageCount, bytes.data(), bytes.size());
        }
    }
    return {};
}

}  // namespace ado::jet
