// The indexes of the Access writer on real Access files: the index sections of the table
// definitions, the B-trees Access wrote, and the trees rebuilt from a table's rows, read back
// by our reader and by libmdb.
#include <glib.h>
#include <gtest/gtest.h>
#include <mdbtools.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "AdoTestSupport.h"
#include "JetIndexSupport.h"
#include "platform/ado/ErrorNumbers.h"
#include "platform/ado/jet/IndexKey.h"
#include "platform/ado/jet/IndexPages.h"
#include "platform/runtime/Error.h"

namespace {

using namespace ado::jet;
using jettest::kMdb;
using jettest::kTaricDefinition;
using jettest::LiveRows;
using jettest::MemoryPageStore;

// Where an index entry points: a data page and a row in it. The defaulted equality lets whole
// vectors of pointers be compared in one expectation.
struct PointerOrder {
    std::uint32_t page;
    std::uint32_t row;
    bool operator==(const PointerOrder&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PointerOrder. A failed comparison then prints page:row, such as 26:3, instead of raw bytes.
void PrintTo(const PointerOrder& pointer, std::ostream* out) {
    *out << pointer.page << ":" << pointer.row;
}

// Drops the keys and keeps the order of the entries, so the result can be compared position by
// position with a walk by libmdb.
std::vector<PointerOrder> Pointers(const std::vector<std::string>& entries) {
    std::vector<PointerOrder> pointers;
    for (const auto& entry : entries) pointers.push_back({EntryDataPage(entry), EntryRow(entry)});
    return pointers;
}

// The rows of an index in the order libmdb walks it.
std::vector<PointerOrder> LibmdbIndexOrder(const std::filesystem::path& file,
                                           const std::string& indexName) {
    // The handle is declared before the table definition, so the table is freed first and the file
    // closed last.
    std::unique_ptr<MdbHandle, void (*)(MdbHandle*)> mdb(mdb_open(file.c_str(), MDB_NOFLAGS),
                                                         mdb_close);
    EXPECT_TRUE(mdb);
    // ASSERT macros need a function returning void. Here the failure is recorded with EXPECT and
    // an empty order is returned, so the calls below do not get a null handle.
    if (!mdb) return {};
    // The order of the calls counts: the catalog must be loaded before an entry can be found by
    // name, and the columns are read before the indexes.
    mdb_read_catalog(mdb.get(), MDB_TABLE);
    MdbCatalogEntry* entry = mdb_get_catalogentry_by_name(mdb.get(), "taric");
    std::unique_ptr<MdbTableDef, void (*)(MdbTableDef*)> table(mdb_read_table(entry),
                                                               mdb_free_tabledef);
    mdb_read_columns(table.get());
    mdb_read_indices(table.get());
    MdbIndex* index = nullptr;
    for (unsigned i = 0; i < table->num_idxs; ++i) {
        auto* candidate = static_cast<MdbIndex*>(g_ptr_array_index(table->indices, i));
        // The search does not stop at a match, so the last index of that name would be taken.
        if (indexName == candidate->name) index = candidate;
    }
    EXPECT_NE(index, nullptr) << indexName;
    if (index == nullptr) return {};
    // The chain holds the position of the walk between calls. make_unique zeroes it, which is the
    // state a new walk starts from.
    auto chain = std::make_unique<MdbIndexChain>();
    std::vector<PointerOrder> order;
    guint32 page = 0;
    guint16 row = 0;
    while (mdb_index_find_next(mdb.get(), index, chain.get(), &page, &row)) {
        order.push_back({page, row});
        // A bound on the walk: a tree whose pages lead back to each other would otherwise keep
        // this loop running and the vector growing. The walk ends here once 2,000,001 pointers are
        // collected.
        if (order.size() > 2'000'000) break;
    }
    return order;
}

// libmdb 1.0 walks the leaves below a node's entries but not its tail page: what it gives
// must be where our reader starts, and at least the first leaf.
void ExpectLibmdbWalksAPrefix(const std::filesystem::path& file, const std::string& indexName,
                              const std::vector<std::string>& entries) {
    const auto ours = Pointers(entries);
    const auto theirs = LibmdbIndexOrder(file, indexName);
    // This has to stop the function: the three-iterator std::equal below reads as many elements of
    // ours as theirs has, and would run past the end if theirs were longer.
    ASSERT_LE(theirs.size(), ours.size());
    EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), ours.begin()));
    // The lower limit keeps an empty walk from passing as a prefix. With 400 entries libmdb must
    // give at least 100; with 25 entries it must give all 25.
    EXPECT_GE(theirs.size(), std::min<std::size_t>(ours.size(), 100));
}

// The key Access would store for each live row, by where the row lies.
std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> KeysByRow(
    const RealIndex& index, const std::vector<IndexedRow>& rows) {
    // Built from the rows alone, without looking at the stored tree, so it can serve as an
    // independent answer to compare the entries with.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> keys;
    for (const auto& row : rows) {
        // AppendIndexKey adds to the string it is given, so each row needs a fresh one.
        std::string key;
        EXPECT_TRUE(AppendIndexKey(key, index, row.values, nullptr));
        keys[{row.page, row.row}] = key;
    }
    return keys;
}

// Each definition is parsed twice, by our parser and by libmdb, and compared field by field. The
// literal values at the end then pin down one file, so an error common to both readers would still
// show.
TEST(JetIndexDefinitions, ReadAsLibmdbReadsThem) {
    for (const char* name : {"company-jet-pk", "company-jet-indexed",
                             "company-jet-indexed-after-sample", "company-jet-memo"}) {
        SCOPED_TRACE(name);
        const auto file = kMdb / (std::string(name) + ".mdb");
        MemoryPageStore store(file);
        const auto definitions = ParseIndexDefinitions(store.Definition(kTaricDefinition));

        std::unique_ptr<MdbHandle, void (*)(MdbHandle*)> mdb(mdb_open(file.c_str(), MDB_NOFLAGS),
                                                             mdb_close);
        ASSERT_TRUE(mdb);
        mdb_read_catalog(mdb.get(), MDB_TABLE);
        std::unique_ptr<MdbTableDef, void (*)(MdbTableDef*)> table(
            mdb_read_table(mdb_get_catalogentry_by_name(mdb.get(), "taric")), mdb_free_tabledef);
        // Ties the two readings together: the page our parser was given must be the one libmdb
        // found through the catalog by name.
        ASSERT_EQ(table->entry->table_pg, kTaricDefinition);
        mdb_read_columns(table.get());
        mdb_read_indices(table.get());
        // The counts are asserted before the loop because it indexes our logical list with
        // libmdb's count. Real and logical indexes are counted apart, since a logical index only
        // refers to a real one by number.
        ASSERT_EQ(definitions.real.size(), table->num_real_idxs);
        ASSERT_EQ(definitions.logical.size(), table->num_idxs);
        for (unsigned i = 0; i < table->num_idxs; ++i) {
            const auto* theirs = static_cast<MdbIndex*>(g_ptr_array_index(table->indices, i));
            const auto& logical = definitions.logical[i];
            // The name and kind come from the logical index; the pages, flags and columns come
            // from the real index it refers to.
            const auto& real = definitions.real.at(logical.realIndex);
            EXPECT_EQ(logical.name, theirs->name);
            EXPECT_EQ(logical.kind == kLogicalPrimaryKey, theirs->index_type == 1);
            EXPECT_EQ(real.firstPage, theirs->first_pg);
            EXPECT_EQ(real.flags, theirs->flags);
            ASSERT_EQ(real.columns.size(), theirs->num_keys);
            for (unsigned k = 0; k < theirs->num_keys; ++k) {
                // Our column numbers start at 0 and libmdb's at 1, so our column 1 is its column
                // 2.
                EXPECT_EQ(real.columns[k].number + 1, theirs->key_col_num[k]);
                EXPECT_EQ(real.columns[k].descending, theirs->key_col_order[k] == MDB_DESC);
                EXPECT_EQ(real.columns[k].type, kColumnText);
            }
        }
    }
    // What the files hold, as Access made them: the primary key, then the description index.
    MemoryPageStore store(kMdb / "company-jet-indexed.mdb");
    const auto definitions = ParseIndexDefinitions(store.Definition(kTaricDefinition));
    ASSERT_EQ(definitions.real.size(), 2u);
    const auto& key = definitions.real[0];
    EXPECT_EQ(key.name, "PrimaryKey");
    EXPECT_TRUE(key.Unique() && key.Required() && !key.IgnoreNulls());
    EXPECT_EQ(key.firstPage, 26u);
    // The primary key has 400 different keys. The description index below is not unique, so rows
    // may share a key, and its count is 279.
    EXPECT_EQ(key.uniqueKeyCount, 400u);
    const auto& description = definitions.real[1];
    EXPECT_EQ(description.name, "ta_desnomc");
    EXPECT_FALSE(description.Unique() || description.Required() || description.IgnoreNulls());
    EXPECT_EQ(description.columns.at(0).number, 1u);
    EXPECT_EQ(description.firstPage, 27u);
    EXPECT_EQ(description.uniqueKeyCount, 279u);
    EXPECT_EQ(definitions.logical[0].kind, kLogicalPrimaryKey);
    EXPECT_EQ(definitions.logical[1].kind, 0);
}

// Each case changes a single byte of a good definition, and the constructor of TableIndexes must
// throw. An index that is not fully understood is refused before any row or page is touched.
TEST(JetIndexDefinitions, RefusesWhatItDoesNotHandleWithCertainty) {
    // Offsets in company-jet-indexed's definition page of taric.
    struct Case {
        const char* what;
        // The sums are the start of a block plus a place inside it: 352 + 23 is byte 375, and the
        // three cases based on 272 damage different fields of one block.
        std::size_t offset;
        std::uint8_t value;
    } cases[] = {
        {"a foreign key", 352 + 23, kLogicalForeignKey},
        {"an index on a memo column", 112, 0x0C},
        {"an index on a date column", 112, 0x08},
        {"a sort order other than General", 123, 0x10},
        {"unknown index flags", 272 + 46, 0x84},
        {"a key column that does not exist", 272 + 4, 0x07},
        {"a column order that is neither", 272 + 6, 0x05},
        {"an impossible number of indexes", 54, 0x10},
        {"not a table definition", 0, 0x01},
    };
    MemoryPageStore store(kMdb / "company-jet-indexed.mdb");
    const auto good = store.Definition(kTaricDefinition);
    for (const auto& c : cases) {
        // A fresh copy for each case, so the damage does not add up and a refusal belongs to this
        // byte alone.
        auto definition = good;
        definition[c.offset] = c.value;
        try {
            // Reaching the next line means nothing was thrown, which is the failure. An exception
            // of another type is not caught here and fails the test as well.
            TableIndexes indexes(definition);
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const runtime::Error& error) {
            EXPECT_EQ(error.Number(), ado::errors::kGeneric) << c.what;
            // Callers see the error as coming from the provider, so its name must appear in the
            // text, wherever it stands.
            EXPECT_NE(error.Description().find("Microsoft.Jet.OLEDB.4.0: "), std::string::npos);
        }
    }
    auto cut = good;
    // At 100 bytes the buffer ends before several of the fields patched above, such as byte 112.
    // Parsing must notice the end and throw instead of reading past it.
    cut.resize(100);
    EXPECT_THROW(TableIndexes{cut}, runtime::Error);
}

// Checks the reader against trees it did not write: every entry must point to a live row and carry
// the key computed from that row's values.
TEST(JetIndexPages, ReadsTheTreesAccessWroteWithTheKeysOfTheirRows) {
    // company-jet-indexed: a node with a tail page above two leaves, one with a shared prefix.
    for (const char* name : {"company-jet-indexed", "company-jet-indexed-after-sample"}) {
        SCOPED_TRACE(name);
        MemoryPageStore store(kMdb / (std::string(name) + ".mdb"));
        const auto definitions = ParseIndexDefinitions(store.Definition(kTaricDefinition));
        const auto rows = LiveRows(store, kTaricDefinition);
        for (const auto& index : definitions.real) {
            SCOPED_TRACE(index.name);
            const auto contents = ReadIndex(store, kTaricDefinition, index.firstPage);
            // Equal counts complete the lookup below, which by itself would not notice a row that
            // has no entry.
            ASSERT_EQ(contents.entries.size(), rows.size());
            // std::string compares its characters as unsigned bytes, so a byte of 0x80 or more
            // sorts after 0x7F. The entries must be in order under that plain comparison.
            EXPECT_TRUE(std::is_sorted(contents.entries.begin(), contents.entries.end()));
            const auto keys = KeysByRow(index, rows);
            for (const auto& entry : contents.entries) {
                // The entry's pointer selects the row and the keys are compared next, so a right
                // key attached to the wrong row fails too.
                const auto found = keys.find({EntryDataPage(entry), EntryRow(entry)});
                ASSERT_NE(found, keys.end());
                EXPECT_EQ(found->second, EntryKey(entry));
            }
            ExpectLibmdbWalksAPrefix(kMdb / (std::string(name) + ".mdb"), index.name,
                                     contents.entries);
        }
    }
}

// company-jet-indexed replaced with the rows of company-jet-indexed-after-sample, where the
// mature writer put them: the entries must be those it wrote, in its order.
TEST(JetTableIndexes, RebuildWritesTheEntriesAccessWroteForTheSameRows) {
    MemoryPageStore reference(kMdb / "company-jet-indexed-after-sample.mdb");
    // The rows carry their page and row numbers from the reference file. Those numbers go into the
    // entries, which is why the two trees can be compared for full equality.
    const auto rows = LiveRows(reference, kTaricDefinition);
    ASSERT_EQ(rows.size(), 25u);
    const auto expectedDefinition = reference.Definition(kTaricDefinition);
    const auto expected = ParseIndexDefinitions(expectedDefinition);

    MemoryPageStore store(kMdb / "company-jet-indexed.mdb");
    // A working copy: Rebuild updates these bytes in memory, and PutDefinition must store them
    // afterwards for the saved file to have the new counts.
    auto definition = store.Definition(kTaricDefinition);
    TableIndexes indexes(definition);
    ASSERT_FALSE(indexes.Empty());
    // The rows replace the table's contents, so the indexes are cleared first. Then every row is
    // checked before Rebuild writes a page.
    indexes.Clear();
    for (const auto& row : rows) indexes.Check(row.values);
    indexes.Rebuild(rows, store, kTaricDefinition, definition);
    store.PutDefinition(kTaricDefinition, definition);

    const auto rebuilt = ParseIndexDefinitions(definition);
    for (std::size_t i = 0; i < expected.real.size(); ++i) {
        SCOPED_TRACE(expected.real[i].name);
        const auto ours = ReadIndex(store, kTaricDefinition, rebuilt.real[i].firstPage);
        const auto theirs = ReadIndex(reference, kTaricDefinition, expected.real[i].firstPage);
        // An entry holds both key and row pointer, so this covers the order of the entries and the
        // rows they lead to.
        EXPECT_EQ(ours.entries, theirs.entries);
        // The tree must start on the same page as before, because the definition refers to it by
        // this number.
        EXPECT_EQ(rebuilt.real[i].firstPage, expected.real[i].firstPage);
        EXPECT_EQ(rebuilt.real[i].uniqueKeyCount, expected.real[i].uniqueKeyCount);
    }
    // Only the unique-key counts changed in the definition, and the old pages were enough.
    const auto original = MemoryPageStore(kMdb / "company-jet-indexed.mdb").Definition(24);
    for (std::size_t at = 0; at < definition.size(); ++at) {
        // Two four-byte counts, one for each index and 12 bytes apart: bytes 67 to 70 and 79 to
        // 82. All other bytes must equal the original's.
        const bool count = (at >= 67 && at < 71) || (at >= 79 && at < 83);
        if (!count) {
            EXPECT_EQ(definition[at], original[at]) << at;
        }
    }
    // The store lists the pages it had to add. The tree for 25 rows must fit in the pages the old
    // tree already had.
    EXPECT_TRUE(store.allocated.empty());

    adotest::TempDir dir;
    const auto written = dir.Path() / "rebuilt.mdb";
    // libmdb opens a path, so the pages in memory have to be saved before it can read them. Here
    // its walk must give all the entries, not just a prefix.
    store.Save(written);
    for (const auto& index : rebuilt.real)
        EXPECT_EQ(LibmdbIndexOrder(written, index.name),
                  Pointers(ReadIndex(store, kTaricDefinition, index.firstPage).entries));
}

}  // namespace
