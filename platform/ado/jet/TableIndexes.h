// Every index of one table of an Access file being rewritten: the checks of each row about to
// be inserted (unique keys, keys that can be encoded) and, at commit, the B-trees built anew
// from the table's live rows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ado/Ado.h"
#include "platform/ado/jet/GeneralTextKey.h"
#include "platform/ado/jet/IndexDefinition.h"
#include "platform/ado/jet/PageStore.h"
#include "platform/ado/jet/UniqueKeySet.h"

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

    // The indexes as the definition now describes them; a Rebuild replaces them.
    const IndexDefinitions& Definitions() const { return definitions_; }

  private:
    // The key of `values` for index `index`, into keys_[index]; throws when it cannot be
    // encoded. False when the index leaves this row out (ignore-nulls, every key column NULL).
    bool KeyOf(std::size_t index, const std::vector<ado::Value>& values);
    // Why `column` of the row `values` has no key in `index`, naming the row and the column.
    std::string UnkeyableValueText(const RealIndex& index, const IndexColumn& column,
                                   const std::vector<ado::Value>& values) const;

    std::vector<std::uint8_t> definition_;
    IndexDefinitions definitions_;
    std::vector<UniqueKeySet> seen_;  // per real index; filled for the unique ones
    std::vector<std::string> keys_;   // per real index: the key of the row being checked
    std::vector<char> indexed_;       // per real index: whether that row goes into it
    bool cleared_ = false;
};

}  // namespace ado::jet
