// Where the rewrite's pages come from and where they go back: the file's free pages (those
// that the census finds no table holding), new pages at the end, the page maps of tables and
// indexes, and the last page of a table's rows resumed.
#include <stdexcept>

#include "platform/ado/jet/file/Bytes.h"
#include "platform/ado/jet/file/JetFile.h"
#include "platform/ado/jet/pages/FreePageMap.h"
#include "platform/ado/jet/pages/PageCensus.h"
#include "platform/ado/jet/rewrite/FileRewrite.h"
#include "platform/ado/jet/rewrite/TableChange.h"

namespace ado::jet {

std::uint32_t FileRewrite::NewPageAtEnd() {
    const std::uint32_t number = pageCount_;
    if (number == UINT32_MAX >> 8) FailTooLarge("il database non può crescere oltre");
    Write(number, Page{});
    return number;
}

void FileRewrite::AdoptFreePages() {
    // Before any change: every map the census reads is still as the file holds it. The
    // catalogue is read from the file itself, which the copy is made from and which nothing
    // changes until the commit.
    try {
        const detail::JetFile jet =
            detail::OpenJetFile(file_, provider_, "'" + file_.string() + "'");
        freePages_->Adopt(
            HeldPages(*this, pageCount_, detail::TableDefinitionPages(jet), provider_));
    } catch (const std::exception&) {
        // A table that cannot be read with certainty may hold any page: none is taken, and
        // the pages marked free stay so. The statements themselves decide whether the file
        // can be written at all.
    }
}

void FileRewrite::GiveBack(std::uint32_t page) { freePages_->Give(page); }

void FileRewrite::ClearPages(const std::set<std::uint32_t>& pages) {
    // Through Write, as every other change: whatever the pages' cache holds stays true.
    const Page zeros{};
    for (std::uint32_t page : pages) Write(page, zeros);
}

std::uint32_t FileRewrite::AllocateLoose() {
    if (const auto page = freePages_->Take()) return *page;
    return NewPageAtEnd();
}

std::uint32_t FileRewrite::Allocate(std::uint32_t tablePage) {
    TableChange& table = TableAt(tablePage);
    std::uint32_t page = 0;
    if (!table.reusable.empty()) {
        page = table.reusable.front();
        table.reusable.pop_front();
    } else {
        page = AllocateLoose();
    }
    try {
        table.owned->Add(page, *this, [this] { return AllocateLoose(); });
    } catch (const std::length_error&) {
        FailTooLarge("la tabella '" + table.name + "' non può crescere oltre");
    }
    return page;
}

void FileRewrite::Release(std::uint32_t tablePage, std::uint32_t number) {
    TableChange& table = TableAt(tablePage);
    table.owned->Remove(number, *this);
    table.freeSpace->Remove(number, *this);
    GiveBack(number);
}

void FileRewrite::ResumeLastPage(TableChange& table) {
    // Rows added to the old ones go first into the last page that has room, when it holds
    // live rows only, packed: a page of that form is one this writer would have made.
    const std::vector<std::uint32_t> pages = table.freeSpace->Members(*this, pageCount_);
    for (auto page = pages.rbegin(); page != pages.rend(); ++page) {
        const Page& content = Read(*page);
        if (content[0] != kDataPage || Get32(content.data() + kDataOwner) != table.Page()) continue;
        const unsigned rows = Get16(content.data() + kDataRowCount);
        if (rows == 0 || rows >= kMostRowsPerPage) continue;
        unsigned lowest = kPageSize, previous = kPageSize;
        bool packed = true;
        for (unsigned row = 0; row < rows && packed; ++row) {
            const unsigned offset = Get16(content.data() + kDataRowOffsets + 2 * row);
            packed = (offset & (kRowDeleted | kRowMoved)) == 0 && offset < previous &&
                     offset >= kDataRowOffsets + 2 * rows;
            previous = lowest = offset;
        }
        const std::size_t free = lowest - kDataRowOffsets - 2 * rows;
        if (!packed || Get16(content.data() + kDataFreeSpace) != free) continue;
        table.rows.page = content;
        table.rows.number = *page;
        table.rows.open = true;
        table.rows.rows = rows;
        table.rows.rowBytes = kPageSize - lowest;
        return;
    }
}

UsageMap& FileRewrite::IndexMap(std::uint32_t usageMap) {
    auto found = indexMaps_.find(usageMap);
    if (found != indexMaps_.end()) return found->second;
    try {
        return indexMaps_.emplace(usageMap, UsageMap(ReadRow(usageMap >> 8, usageMap & 0xFF)))
            .first->second;
    } catch (const std::invalid_argument&) {
        detail::RaiseDamaged(provider_,
                             "la mappa delle pagine di un indice è di un tipo sconosciuto");
    }
}

std::uint32_t FileRewrite::AllocateIndexPage(std::uint32_t, std::uint32_t usageMap) {
    UsageMap& map = IndexMap(usageMap);
    const std::uint32_t page = AllocateLoose();
    try {
        map.Add(page, *this, [this] { return AllocateLoose(); });
    } catch (const std::length_error&) {
        FailTooLarge("un indice non può crescere oltre");
    }
    return page;
}

void FileRewrite::ReleaseIndexPage(std::uint32_t, std::uint32_t usageMap, std::uint32_t number) {
    IndexMap(usageMap).Remove(number, *this);
    GiveBack(number);
}

void FileRewrite::FlushDataPage(TableChange& table) {
    if (!table.rows.open) return;
    Write(table.rows.number, table.rows.page);
    table.written.push_back(table.rows.number);
    table.rows.open = false;
}

}  // namespace ado::jet
