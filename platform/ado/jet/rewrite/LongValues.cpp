// The long values (MEMO and OLE) of a table: stored on pages of their own as rows go in, and
// their pages given back when every value on them belonged to deleted rows.
#include <set>
#include <stdexcept>

#include "platform/ado/jet/file/Bytes.h"
#include "platform/ado/jet/rewrite/FileRewrite.h"
#include "platform/ado/jet/rewrite/TableChange.h"
#include "platform/ado/jet/rows/RowPlace.h"
#include "platform/ado/jet/rows/StoredRow.h"

namespace ado::jet {

void FileRewrite::ReleaseLongValues(TableChange& table) {
    std::vector<const ColumnDefinition*> longColumns;
    for (const ColumnDefinition& column : table.definition.columns)
        if (column.type == kMemo || column.type == 0x0B) longColumns.push_back(&column);
    if (longColumns.empty()) return;
    // The rows of long values the deleted rows point to. A page of long values is given back
    // only when every row on it is one of them: it may hold values of other rows too.
    std::set<std::uint32_t> rows;
    const auto pointedTo = [&](const StoredRow& row) {
        for (const ColumnDefinition* column : longColumns) {
            auto value = LongValueOf(row, *column);
            if (!value) continue;
            for (std::uint32_t next = value->row, hops = 0; next != 0; ++hops) {
                if (hops > pageCount_ || !rows.insert(next).second) break;
                if (!value->chained || next >> 8 == 0 || next >> 8 >= pageCount_) break;
                const Page link = Read(next >> 8);
                const auto pieces = LiveRows(link);
                if ((next & 0xFF) >= pieces.size()) break;
                const auto [pieceStart, pieceEnd] = pieces[next & 0xFF];
                next = pieceEnd - pieceStart >= 4 ? Get32(link.data() + pieceStart) : 0;
            }
        }
    };
    try {
        for (std::uint32_t pageNumber : table.reusable) {
            const Page page = Read(pageNumber);
            const auto live = LiveRows(page);
            for (unsigned r = 0; r < live.size(); ++r) {
                const auto [start, end] = live[r];
                const unsigned offset = Get16(page.data() + kDataRowOffsets + 2 * r);
                if ((offset & (kRowMoved | kRowDeleted)) == kRowMoved) {
                    // A row Jet moved as it grew: its values lie where its slot points, in a
                    // slot flagged deleted that no other row reaches.
                    const auto address = FollowRow(*this, pageCount_, RowAddress{pageNumber, r});
                    if (!address) continue;
                    const Page holder = Read(address->page);
                    const auto [movedStart, movedEnd] = SlotSpan(holder, address->row);
                    pointedTo(StoredRow(holder.data() + movedStart, movedEnd - movedStart));
                } else if (start != end) {  // not a row deleted and left in its slot
                    pointedTo(StoredRow(page.data() + start, end - start));
                }
            }
        }
    } catch (const std::out_of_range&) {
        return;  // a row that cannot be read with certainty: its long values stay
    }
    std::set<std::uint32_t> pages;
    for (std::uint32_t row : rows) pages.insert(row >> 8);
    for (std::uint32_t pageNumber : pages) {
        if (pageNumber == 0 || pageNumber >= pageCount_) continue;
        const Page page = Read(pageNumber);
        if (page[0] != kDataPage || Get32(page.data() + kDataOwner) != kLongValueOwner) continue;
        const unsigned count = Get16(page.data() + kDataRowCount);
        bool all = true;
        for (unsigned row = 0; row < count && all; ++row) {
            const unsigned offset = Get16(page.data() + kDataRowOffsets + 2 * row);
            all = (offset & kRowDeleted) != 0 || rows.count(pageNumber << 8 | row) != 0;
        }
        if (!all) continue;
        for (auto& column : table.longValueMaps) {
            column.owned->Remove(pageNumber, *this);
            column.freeSpace->Remove(pageNumber, *this);
        }
        GiveBack(pageNumber);
    }
}

std::uint32_t FileRewrite::LongValuePage(TableChange& table) {
    const std::uint32_t page = AllocateLoose();
    // Jet keeps the pages of a column's long values in that column's map. The pages here
    // hold the values of every long column of the row alike: they go in the map only where
    // there is one such column.
    if (table.longValueMaps.size() == 1) {
        try {
            table.longValueMaps.front().owned->Add(page, *this, [this] { return AllocateLoose(); });
        } catch (const std::length_error&) {
            FailTooLarge("la tabella '" + table.name + "' non può crescere oltre");
        }
    }
    return page;
}

void FileRewrite::StoreLongValue(TableChange& table, const std::vector<std::uint8_t>& value,
                                 std::vector<std::uint8_t>& field) {
    // A value that does not fit in the row goes on pages of its own, the last piece first so
    // that each piece can name the one after it.
    const std::size_t most = RowEncoder::kMostRowBytes;
    std::vector<std::uint8_t> piece;
    std::uint32_t next = 0;
    const bool onePage = value.size() <= most;
    const std::size_t pieceData = most - kLongValueLink;
    std::size_t end = value.size();
    const std::size_t pieces = onePage ? 1 : (value.size() + pieceData - 1) / pieceData;
    for (std::size_t p = pieces; p-- > 0;) {
        const std::size_t begin = onePage ? 0 : p * pieceData;
        piece.clear();
        if (!onePage) {
            piece.resize(kLongValueLink);
            Put32(piece.data(), next);
        }
        piece.insert(piece.end(), value.begin() + static_cast<std::ptrdiff_t>(begin),
                     value.begin() + static_cast<std::ptrdiff_t>(end));
        end = begin;
        if (!table.longValues.Fits(piece.size())) {
            if (table.longValues.open) Write(table.longValues.number, table.longValues.page);
            table.longValues.Start(LongValuePage(table), kLongValueOwner);
        }
        const unsigned row = table.longValues.Add(piece);
        Write(table.longValues.number, table.longValues.page);
        next = row | table.longValues.number << 8;
    }
    field.assign(12, 0);
    Put24(field.data(), static_cast<std::uint32_t>(value.size()));
    field[3] = onePage ? kLongValueOnePage : 0;
    Put32(field.data() + 4, next);
}

}  // namespace ado::jet
