// Where the pages of an Access file go when the writer replaces a table: the pages the table
// gives up keep no live row, every page given back is marked free in the file's page map
// however large the file, and later runs take those pages before the file grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "JetPageCheck.h"
#include "JetWriteSupport.h"
#include "platform/ado/jet/pages/DataPage.h"

namespace {

using adotest::kMdb;
using namespace jettest;

// A replacement of taric in `file` by `rows` rows with the descriptions `description(i)`.
std::vector<std::string> Statements(int rows, const std::function<std::string(int)>& description) {
    std::vector<std::string> statements = {"DELETE FROM taric"};
    for (int i = 0; i < rows; ++i) {
        statements.push_back("INSERT INTO TARIC (ta_codnomc, ta_desnomc, ta_um2) VALUES ('" +
                             std::to_string(10000000 + i) + "', '" + description(i) + "', 'kg')");
    }
    return statements;
}

void RunInTransaction(const fs::path& file, const std::vector<std::string>& statements) {
    ado::Connection cn;
    cn.Open(JetText(file));
    cn.BeginTrans();
    RunAll(cn, statements);
    cn.CommitTrans();
}

// The page of taric's definition in the bytes of a file, 0 when there is none.
std::uint32_t TaricDefinition(const std::string& file) {
    const std::u16string column = u"ta_codnomc";
    const std::string needle(reinterpret_cast<const char*>(column.data()), column.size() * 2);
    for (std::uint32_t page = 0; page * kPageSize < file.size(); ++page)
        if (file[page * kPageSize] == 2 &&
            file.substr(page * kPageSize, kPageSize).find(needle) != std::string::npos)
            return page;
    return 0;
}

// Every page whose header names a table other than taric (its definition, its data and index
// pages) is byte for byte as in `before`. Page 1, the file's page map, names itself.
void ExpectOtherTablesPagesUnchanged(const fs::path& before, const fs::path& after) {
    const std::string old = ReadBytes(before), now = ReadBytes(after);
    const std::uint32_t taric = TaricDefinition(old);
    ASSERT_NE(taric, 0u);
    const auto type = [&](std::uint32_t page) { return old[page * kPageSize]; };
    std::size_t compared = 0;
    for (std::uint32_t page = 2; page * kPageSize < old.size(); ++page) {
        const std::uint32_t owner =
            Le32(reinterpret_cast<const std::uint8_t*>(old.data() + page * kPageSize + 4));
        const bool ofAnotherTable = type(page) == 2
                                        ? page != taric
                                        : (type(page) == 1 || type(page) == 3 || type(page) == 4) &&
                                              owner != taric && owner * kPageSize < old.size() &&
                                              type(owner) == 2;
        if (!ofAnotherTable) continue;
        ++compared;
        EXPECT_EQ(now.compare(page * kPageSize, kPageSize, old, page * kPageSize, kPageSize), 0)
            << "page " << page;
    }
    EXPECT_GT(compared, 10u);
}

// libmdb reads `rows` rows of taric without a complaint, and every other table as in `before`.
void ExpectReadBack(const fs::path& before, const fs::path& after, std::size_t rows) {
    ExpectOtherTablesPagesUnchanged(before, after);
    const std::string exported = Export(after, "taric");
    EXPECT_EQ(std::count(exported.begin(), exported.end(), '\n'), rows + 1);
    EXPECT_EQ(Output("mdb-export '" + after.string() + "' taric 2>&1 >/dev/null"), "");
    const auto tables = Tables(before);
    EXPECT_EQ(Tables(after), tables);
    for (const std::string& table : tables) {
        if (table != "taric") {
            EXPECT_EQ(Export(after, table), Export(before, table)) << table;
        }
    }
}

std::size_t Pages(const fs::path& file) { return fs::file_size(file) / kPageSize; }

bool Cleared(const std::string& file, std::uint32_t page) {
    return file.compare(page * kPageSize, kPageSize, std::string(kPageSize, '\0')) == 0;
}

TEST(JetPages, EveryPageOfTheMatureWritersFilesIsHeldOrMarkedFree) {
    for (const char* fixture : {"company-jet.mdb", "company-jet-pk.mdb", "company-jet-memo.mdb",
                                "company-jet-indexed.mdb", "company-jet-indexed-after-sample.mdb",
                                "taric-20k.mdb", "taric-v2003.mdb", "taric-memo.mdb"}) {
        SCOPED_TRACE(fixture);
        ExpectEveryPageAccountedFor(kMdb / fixture);
    }
    // After its deletes the mature writer marked four pages free that its index maps still
    // list: free to no one, so the writer must not take them.
    const PageCheck check = CheckPages(kMdb / "company-jet-indexed-after-sample.mdb");
    EXPECT_EQ(check.free, (std::set<std::uint32_t>{34, 35, 36, 37}));
    for (std::uint32_t page : check.free) EXPECT_TRUE(check.held[page]) << page;
}

TEST(JetPages, PagesHeldByAMapThoughMarkedFreeAreNotTaken) {
    TempDir dir;
    const fs::path before = kMdb / "company-jet-indexed-after-sample.mdb";
    const fs::path file = CopyOf(before, dir.Path());
    const std::string old = ReadBytes(file);
    // More rows than the table's pages hold: the file must find new pages.
    RunInTransaction(file, Statements(3000, [](int i) { return "voce " + std::to_string(i); }));
    const std::string now = ReadBytes(file);
    ASSERT_GT(now.size(), old.size());
    for (std::uint32_t page : {34u, 35u, 36u, 37u})
        EXPECT_EQ(now.compare(page * kPageSize, kPageSize, old, page * kPageSize, kPageSize), 0)
            << page;
    ExpectReadBack(before, file, 3000);
}

TEST(JetPages, ATableThatShrinksKeepsNoLiveRowOffItsMap) {
    TempDir dir;
    const fs::path before = kMdb / "company-jet.mdb";
    const fs::path file = CopyOf(before, dir.Path());
    Replace(file, kMdb / "taric-20k.mdb");
    const PageCheck large = CheckPages(file);
    Replace(file, kMdb / "taric-sample.mdb");

    const PageCheck small = CheckPages(file);
    EXPECT_EQ(small.liveRowsOffTheirMap, std::vector<std::string>{});
    EXPECT_EQ(small.neitherHeldNorFree, std::vector<std::uint32_t>{});
    EXPECT_EQ(small.pages, large.pages);
    // The pages given back are marked free and hold nothing any more.
    ASSERT_GT(small.free.size(), large.free.size() + 200);
    const std::string bytes = ReadBytes(file);
    for (std::uint32_t page : small.free) {
        if (large.free.count(page) == 0) {
            EXPECT_TRUE(Cleared(bytes, page)) << page;
        }
    }
    EXPECT_EQ(Export(file, "taric"), Export(kMdb / "taric-sample.mdb", "taric"));
    ExpectReadBack(before, file, 25);
}

TEST(JetPages, PagesGivenBackOutsideTheMapsWindowAreMarkedFreeAndTakenBeforeTheFileGrows) {
    TempDir dir;
    const fs::path before = kMdb / "company-jet.mdb";
    const fs::path file = CopyOf(before, dir.Path());
    // Longer than one window of the inline map (512 pages).
    const auto large = Statements(40000, [](int i) { return "descrizione " + std::to_string(i); });
    RunInTransaction(file, large);
    const std::size_t largePages = Pages(file);
    ASSERT_GT(largePages, 700u);
    ExpectEveryPageAccountedFor(file);
    ExpectReadBack(before, file, 40000);

    Replace(file, kMdb / "taric-sample.mdb");
    const PageCheck small = CheckPages(file);
    EXPECT_EQ(small.liveRowsOffTheirMap, std::vector<std::string>{});
    EXPECT_EQ(small.neitherHeldNorFree, std::vector<std::uint32_t>{});
    EXPECT_EQ(small.freeMapKind, 1) << "no inline window holds pages so far apart";
    EXPECT_GT(small.free.size(), largePages - 100);
    ExpectReadBack(before, file, 25);

    // The same rows again fit in the pages given back, but for the map page the file's page
    // map now lists.
    RunInTransaction(file, large);
    EXPECT_LE(Pages(file), largePages + 1);
    ExpectEveryPageAccountedFor(file);
    ExpectReadBack(before, file, 40000);
}

TEST(JetPages, ThreeRunsInARowLeaveTheFileNoLargerThanTheFirst) {
    // Long descriptions: more pages of long values than one window of the map covers.
    TempDir dir;
    const fs::path before = kMdb / "company-jet-memo.mdb";
    const fs::path file = CopyOf(before, dir.Path());
    const auto statements =
        Statements(600, [](int i) { return std::string(3000 + i % 7 * 150, 'a' + i % 26); });
    std::vector<std::size_t> sizes;
    for (int run = 0; run < 3; ++run) {
        RunInTransaction(file, statements);
        sizes.push_back(fs::file_size(file));
        ExpectEveryPageAccountedFor(file);
    }
    ASSERT_GT(sizes[0] / kPageSize, 512u);
    EXPECT_LE(sizes[2], sizes[0] + sizes[0] / 50) << sizes[0] << " then " << sizes[2];
    ExpectReadBack(before, file, 600);
}

// Access leaves a deleted row in its slot, flagged, until the file is compacted: the long values
// of the rows still live on such a page are given back all the same.
TEST(JetPages, ARowDeletedByAccessKeepsNoOtherRowsLongValues) {
    TempDir dir;
    const fs::path before = kMdb / "company-jet-memo.mdb";
    const fs::path file = CopyOf(before, dir.Path());
    const auto statements =
        Statements(600, [](int i) { return std::string(3000 + i % 7 * 150, 'a' + i % 26); });
    RunInTransaction(file, statements);
    const std::size_t first = fs::file_size(file);

    // The first row of one of taric's data pages deleted as Access deletes it, and the row
    // count of taric's definition lowered to match.
    std::string bytes = ReadBytes(file);
    const auto at = [&](std::size_t offset) {
        return reinterpret_cast<std::uint8_t*>(bytes.data() + offset);
    };
    const std::uint32_t taric = TaricDefinition(bytes);
    ASSERT_NE(taric, 0u);
    bool deleted = false;
    for (std::uint32_t page = 2; page * kPageSize < bytes.size() && !deleted; ++page) {
        const std::size_t base = std::size_t{page} * kPageSize;
        if (bytes[base] != 1 || Le32(at(base + 4)) != taric || Le16(at(base + 12)) < 2) continue;
        *at(base + 15) |= 0xC0;
        const std::size_t count = std::size_t{taric} * kPageSize + 16;
        const std::uint32_t rows = Le32(at(count)) - 1;
        for (int i = 0; i < 4; ++i) *at(count + i) = static_cast<std::uint8_t>(rows >> (8 * i));
        deleted = true;
    }
    ASSERT_TRUE(deleted);
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());

    RunInTransaction(file, statements);
    EXPECT_LE(fs::file_size(file), first + first / 50) << first;
    ExpectEveryPageAccountedFor(file);
    ExpectReadBack(before, file, 600);
}

// A row Jet moved as it grew keeps only a pointer in its slot: the long values of the row it
// points to are given back with the others.
TEST(JetPages, ARowJetMovedGivesBackItsLongValues) {
    TempDir dir;
    const fs::path before = kMdb / "company-jet-memo.mdb";
    const fs::path file = CopyOf(before, dir.Path());
    // One value a page; the last data page of taric has room for one row more.
    const auto statements = Statements(601, [](int i) { return std::string(3000, 'a' + i % 26); });
    RunInTransaction(file, statements);
    using namespace ado::jet;
    std::string bytes = ReadBytes(file);
    const auto at = [&](std::size_t offset) {
        return reinterpret_cast<std::uint8_t*>(bytes.data() + offset);
    };
    const auto put16 = [&](std::size_t offset, std::uint32_t value) {
        *at(offset) = static_cast<std::uint8_t>(value);
        *at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
    };
    const auto longValuePages = [](const std::string& file) {
        std::size_t pages = 0;
        for (std::size_t base = 0; base < file.size(); base += kPageSize)
            pages += file[base] == 1 &&
                     Le32(reinterpret_cast<const std::uint8_t*>(file.data() + base + kDataOwner)) ==
                         kLongValueOwner;
        return pages;
    };
    const std::size_t longValuesBefore = longValuePages(bytes);

    // The first row of one data page moved, as Jet moves it, to a new slot of the page with
    // the most room: flagged deleted there, reached only through the pointer left behind.
    const std::uint32_t taric = TaricDefinition(bytes);
    ASSERT_NE(taric, 0u);
    std::uint32_t roomiest = 0, moved = 0;
    for (std::uint32_t page = 2; page * kPageSize < bytes.size(); ++page) {
        const std::size_t base = std::size_t{page} * kPageSize;
        if (bytes[base] != 1 || Le32(at(base + kDataOwner)) != taric) continue;
        if (roomiest == 0 || Le16(at(base + kDataFreeSpace)) >
                                 Le16(at(std::size_t{roomiest} * kPageSize + kDataFreeSpace))) {
            if (moved == 0) moved = roomiest;
            roomiest = page;
        } else if (moved == 0) {
            moved = page;
        }
    }
    ASSERT_NE(moved, 0u);
    const std::size_t from = std::size_t{moved} * kPageSize, to = std::size_t{roomiest} * kPageSize;
    const std::size_t start = Le16(at(from + kDataRowOffsets)) & kRowOffsetMask,
                      size = kPageSize - start;
    const std::uint32_t rows = Le16(at(to + kDataRowCount));
    const std::size_t lowest = Le16(at(to + kDataRowOffsets + 2 * (rows - 1))) & kRowOffsetMask;
    ASSERT_GE(Le16(at(to + kDataFreeSpace)), size + 2);
    const std::size_t placed = lowest - size;
    std::copy_n(bytes.data() + from + start, size, bytes.data() + to + placed);
    put16(to + kDataRowOffsets + 2 * rows, static_cast<std::uint32_t>(placed) | kRowDeleted);
    put16(to + kDataRowCount, rows + 1);
    put16(to + kDataFreeSpace,
          Le16(at(to + kDataFreeSpace)) - static_cast<std::uint32_t>(size) - 2);
    *at(from + start) = static_cast<std::uint8_t>(rows);
    for (int i = 0; i < 3; ++i)
        *at(from + start + 1 + i) = static_cast<std::uint8_t>(roomiest >> (8 * i));
    put16(from + kDataRowOffsets, static_cast<std::uint32_t>(start) | kRowMoved);
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
    ExpectReadBack(before, file, 601);

    RunInTransaction(file, statements);
    EXPECT_EQ(longValuePages(ReadBytes(file)), longValuesBefore);
    ExpectEveryPageAccountedFor(file);
    ExpectReadBack(before, file, 601);
}

}  // namespace
