// Every index of one table of an Access file being rewritten: the checks of each row about to
// be inserted (unique keys, keys that can be encoded) and, at commit, the B-trees built anew
// from the table's live rows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ado/Ado.h"
#include "platform/ado/jet/catalogue/IndexDefinition.h"
#include "platform/ado/jet/file/PageStore.h"
#include "platform/ado/jet/index/GeneralTextKey.h"
#include "platform/ado/jet/index/IndexPages.h"
#include "platform/ado/jet/index/SortedEntries.h"
#include "platform/ado/jet/index/UniqueKeySet.h"

namespace ado::jet {

// One row as the indexes see it: where it lies and its values by column number (the column
// number of the table definition), each ado::Value (UTF-8 text form; NULL is IsNull()).
struct IndexedRow {
    std::uint32_t page = 0;
    std::uint8_t row = 0;
    std::vector<ado::Value> values;  // values[columnNumber]
};

class TableIndexes {
  public:
    // `definition`: the bytes of the table definition (the pages of its chain concatenated,
    // as the file holds them). Throws runtime::Error (Italian, generic failure number) for an
    // index structure not handled with certainty.
    explicit TableIndexes(std::vector<std::uint8_t> definition);
    bool Empty() const;  // the table has no index
    // Forget every row (DELETE FROM).
    void Clear();
    // The row about to be inserted: throws runtime::Error before anything changes when it
    // breaks a unique index (integrity violation, naming the index and the value), puts NULL
    // in a required index, or when a key value cannot be encoded with certainty. Remembers
    // its keys for the next checks.
    void Check(const std::vector<ado::Value>& valuesByColumnNumber);
    // Where the row last checked now lies: its entries are kept for RebuildChecked.
    void Place(std::uint32_t page, std::uint8_t row);
    // The row last checked was not stored after all: its keys are forgotten.
    void ForgetLastChecked();
    // The entries kept for RebuildChecked that do not fit in memory go to a temporary file
    // in `directory`, made through `files`, in runs of `runBytes` (without one, they all
    // stay in memory).
    void SpillInto(FileSystem& files, const std::filesystem::path& directory,
                   std::size_t runBytes = SortedEntries::kRunBytes);
    // At commit: builds every index anew from `rows` (all live rows of the table, in any
    // order) over the pages of its old tree, taking more pages or giving back the ones left
    // over through IndexPageMaps when `pages` implements it, and patches `definition` (first
    // pages, unique-key counts). The root keeps its page.
    void Rebuild(const std::vector<IndexedRow>& rows, PageStore& pages, std::uint32_t tablePage,
                 std::vector<std::uint8_t>& definition);
    // The same with the rows given by `visitRows`, which calls its argument once for every
    // live row, in any order. It is called once per index, so the rows can be read back
    // from the pages instead of being kept in memory all at once.
    using RowVisitor = std::function<void(const std::function<void(const IndexedRow&)>&)>;
    void Rebuild(const RowVisitor& visitRows, PageStore& pages, std::uint32_t tablePage,
                 std::vector<std::uint8_t>& definition);

    // The same with the rows checked and placed since the last Clear, from the entries kept.
    void RebuildChecked(PageStore& pages, std::uint32_t tablePage,
                        std::vector<std::uint8_t>& definition);

    // The indexes as the definition now describes them; a Rebuild replaces them.
    const IndexDefinitions& Definitions() const { return definitions_; }

  private:
    // The key of `values` for index `index`, into keys_[index]; throws when it cannot be
    // encoded. False when the index leaves this row out (ignore-nulls, every key column NULL).
    bool KeyOf(std::size_t index, const std::vector<ado::Value>& values);
    // Whether the unique index `index` already holds `key`.
    bool Holds(std::size_t index, std::string_view key);
    // Every index built from the sorted entries `entriesOf` gives for it.
    void Rebuild(const std::function<SortedEntrySource(std::size_t)>& entriesOf, PageStore& pages,
                 std::uint32_t tablePage, std::vector<std::uint8_t>& definition);
    // Why `column` of the row `values` has no key in `index`, naming the row and the column.
    std::string UnkeyableValueText(const RealIndex& index, const IndexColumn& column,
                                   const std::vector<ado::Value>& values) const;

    std::vector<std::uint8_t> definition_;
    IndexDefinitions definitions_;
    // Per real index. A unique index whose keys have come in ascending order only needs the
    // greatest to tell a new key; the first key out of order builds the set of them all
    // from the entries kept.
    std::vector<UniqueKeySet> seen_;
    std::vector<char> ascending_;
    std::vector<char> seenBuilt_;
    std::vector<std::string> greatest_;
    std::vector<SortedEntries> entries_;  // the rows checked since the last Clear
    std::vector<std::string> keys_;       // the key of the row being checked
    std::vector<char> indexed_;           // whether that row goes into it
    bool checkedUnplaced_ = false;        // the last row checked has entries without a place
    bool beyondPointers_ = false;         // a row was placed where no entry can point
    bool cleared_ = false;
};

}  // namespace ado::jet
