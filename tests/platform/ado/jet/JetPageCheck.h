// A check of where a file's pages belong, read straight from its bytes: every data page that
// names a table in its header and holds a live row must be in that table's usage map, and
// every page of the file is either held by something (the census of the writer) or marked
// free in the file's page map.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "JetIndexSupport.h"
#include "platform/ado/jet/pages/PageCensus.h"

namespace jettest {

// The pages a usage map row lists (inline: a first page and a bitmap; reference: map pages
// each of 32 736 pages), below `pageCount`.
inline std::set<std::uint32_t> MapMembers(const MemoryPageStore& file,
                                          const std::vector<std::uint8_t>& row,
                                          std::uint32_t pageCount) {
    std::set<std::uint32_t> members;
    const auto collect = [&](const std::uint8_t* bitmap, std::size_t bytes, std::uint64_t first) {
        for (std::size_t bit = 0; bit < bytes * 8; ++bit)
            if ((bitmap[bit / 8] >> (bit % 8) & 1) && first + bit < pageCount)
                members.insert(static_cast<std::uint32_t>(first + bit));
    };
    if (row.at(0) == 0) {
        collect(row.data() + 5, row.size() - 5, Le32(row.data() + 1));
    } else {
        for (std::size_t entry = 1, i = 0; entry + 4 <= row.size(); entry += 4, ++i)
            if (const std::uint32_t page = Le32(row.data() + entry); page != 0)
                collect(file.At(page).data() + 4, kPageSize - 4, std::uint64_t{i} * 32736);
    }
    return members;
}

// Row `row` of data page `page`.
inline std::vector<std::uint8_t> RowOf(const MemoryPageStore& file, std::uint32_t page,
                                       unsigned row) {
    const Page& content = file.At(page);
    const std::uint32_t start = Le16(content.data() + 14 + 2 * row) & 0x1FFF;
    const std::uint32_t end = row == 0 ? kPageSize : Le16(content.data() + 12 + 2 * row) & 0x1FFF;
    return {content.begin() + start, content.begin() + end};
}

struct PageCheck {
    std::uint32_t pages = 0;
    std::set<std::uint32_t> free;                  // marked free in the file's page map
    std::vector<std::string> liveRowsOffTheirMap;  // "page N names table T"
    std::vector<bool> held;                        // by the census of the writer
    std::vector<std::uint32_t> neitherHeldNorFree;
    std::uint8_t freeMapKind = 0;
};

inline PageCheck CheckPages(const std::filesystem::path& path) {
    MemoryPageStore file(path);
    PageCheck check;
    check.pages = static_cast<std::uint32_t>(file.Count());
    const std::vector<std::uint8_t> freeMap = RowOf(file, 1, 0);
    check.freeMapKind = freeMap[0];
    check.free = MapMembers(file, freeMap, check.pages);

    // The first page of every definition: a definition page no other one continues on.
    std::set<std::uint32_t> definitions, continuations;
    for (std::uint32_t page = 0; page < check.pages; ++page) {
        if (file.At(page)[0] != 2) continue;
        definitions.insert(page);
        if (const std::uint32_t next = Le32(file.At(page).data() + 4); next != 0)
            continuations.insert(next);
    }
    std::map<std::uint32_t, std::set<std::uint32_t>> owned;
    for (std::uint32_t definition : definitions) {
        if (continuations.count(definition) != 0) continue;
        const std::uint8_t* at = file.At(definition).data() + 55;
        owned[definition] = MapMembers(file, RowOf(file, Le32(at) >> 8, at[0]), check.pages);
    }
    for (std::uint32_t page = 0; page < check.pages; ++page) {
        const Page& content = file.At(page);
        const std::uint32_t owner = Le32(content.data() + 4);
        if (content[0] != 1 || owned.count(owner) == 0) continue;
        bool live = false;
        for (unsigned row = 0, rows = Le16(content.data() + 12); row < rows; ++row)
            live = live || (Le16(content.data() + 14 + 2 * row) & 0xC000) == 0;
        if (live && owned[owner].count(page) == 0)
            check.liveRowsOffTheirMap.push_back("page " + std::to_string(page) + " names table " +
                                                std::to_string(owner));
    }

    std::vector<std::uint32_t> firsts;
    for (std::uint32_t definition : definitions)
        if (continuations.count(definition) == 0) firsts.push_back(definition);
    check.held = ado::jet::HeldPages(file, check.pages, firsts, "Microsoft.Jet.OLEDB.4.0");
    for (std::uint32_t page = 0; page < check.pages; ++page)
        if (!check.held[page] && check.free.count(page) == 0)
            check.neitherHeldNorFree.push_back(page);
    return check;
}

// No live row off its table's map, and no page lost: each held or free.
inline void ExpectEveryPageAccountedFor(const std::filesystem::path& file) {
    const PageCheck check = CheckPages(file);
    EXPECT_EQ(check.liveRowsOffTheirMap, std::vector<std::string>{}) << file;
    EXPECT_EQ(check.neitherHeldNorFree, std::vector<std::uint32_t>{}) << file;
}

}  // namespace jettest
