// Reading back one stored row of a table: where each column's value lies, and the values of
// the column types an index can hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ado/Ado.h"
#include "platform/ado/jet/catalogue/TableDefinition.h"

namespace ado::jet {

struct StoredField {
    std::size_t start = 0;  // from the start of the row
    std::size_t size = 0;
};

class StoredRow {
  public:
    // `data` must outlive the row. Throws std::out_of_range when the row's own table of
    // offsets points outside it.
    StoredRow(const std::uint8_t* data, std::size_t size);

    // Nothing when the value is NULL (or the row was stored before the column existed).
    std::optional<StoredField> Field(const ColumnDefinition& column) const;
    const std::uint8_t* Data() const { return data_; }

  private:
    const std::uint8_t* data_;
    unsigned columns_ = 0;
    unsigned variable_ = 0;
    std::size_t mask_ = 0;     // where the null mask starts
    std::size_t offsets_ = 0;  // where the variable columns' count lies
};

// The UTF-8 or decimal text of a TEXT, BYTE, INTEGER or LONG value; nothing for another type.
std::optional<Value> DecodeValue(const StoredRow& row, const ColumnDefinition& column);

// Where a MEMO or OLE value kept outside its row lies: its first long-value row
// (page << 8 | row), and whether each of its rows starts with the next one's place.
struct LongValueStart {
    std::uint32_t row = 0;
    bool chained = false;
};
// Nothing for a NULL value, one kept in the row, or a column of another type.
std::optional<LongValueStart> LongValueOf(const StoredRow& row, const ColumnDefinition& column);

}  // namespace ado::jet
