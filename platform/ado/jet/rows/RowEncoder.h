// One row of a table as Jet 4 stores it: the column count, the fixed-length values, the
// variable-length values, their offsets from the end backwards, and the mask of non-null
// columns.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/Ado.h"
#include "platform/ado/jet/catalogue/TableDefinition.h"

namespace ado::jet {

// The stored form of a text: UTF-16LE, or, when `compress` and every character is one of
// U+0001..U+00FF, the mark FF FE and one byte a character. False, with `out` unchanged, when
// the text has more than `maxCharacters` characters (UTF-16 units, as Access counts them).
bool EncodeText(std::string_view utf8, bool compress, std::size_t maxCharacters,
                std::vector<std::uint8_t>& out);

// Where a long value goes when it does not fit in its row: it is stored elsewhere and the
// 12-byte field that points to it is appended to `field`.
using LongValueWriter =
    std::function<void(const std::vector<std::uint8_t>& value, std::vector<std::uint8_t>& field)>;

// The stored value of a fixed-size column, as a default or an AutoNumber gives it: `bytes`
// hold the column's length of them (none for a Yes/No column, whose value is its bit of the
// null mask); a GUID takes all 16.
struct FixedValue {
    std::size_t column = 0;  // the index into the definition's columns
    std::array<std::uint8_t, 16> bytes{};
};

class RowEncoder {
  public:
    RowEncoder(const TableDefinition& definition, std::string provider);

    // `values[i]` is the value of `definition.columns[i]`, `fixed` the values of fixed-size
    // columns, which `values` leave NULL or give as the text the rules and indexes read. The row
    // goes into `row`. Throws the integrity error for a NULL in a required column or a text too
    // long for its column, naming the row's code and the column.
    void Encode(const std::vector<Value>& values, const LongValueWriter& longValues,
                std::vector<std::uint8_t>& row, const std::vector<FixedValue>& fixed = {});

    // The most bytes a row may have on a page.
    static constexpr std::size_t kMostRowBytes = 4060;

  private:
    const TableDefinition& definition_;
    std::string provider_;
    const ColumnDefinition* code_ = nullptr;  // the column that names a row in the messages
    std::size_t fixedBytes_ = 0;
    std::size_t variableCount_ = 0;
    std::vector<std::uint8_t> text_;
    std::vector<std::uint8_t> field_;
    // Buffers of one row, kept from one row to the next.
    std::vector<std::uint16_t> offsets_;
    std::vector<std::uint8_t> mask_;
    std::vector<const ColumnDefinition*> variable_;
    std::vector<const Value*> variableValues_;
};

}  // namespace ado::jet
