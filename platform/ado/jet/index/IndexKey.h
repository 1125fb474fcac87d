// The bytes an index entry holds for the values of a row: one part per key column, each a
// flag byte and the value's sort bytes, all inverted for a descending column.
#pragma once

#include <string>
#include <vector>

#include "platform/ado/Ado.h"
#include "platform/ado/jet/catalogue/IndexDefinition.h"

namespace ado::jet {

// Appends the key part of `value` for `column`; false (and `key` as it was) when the value
// cannot be encoded with certainty: text with characters whose codes are not known, a number
// that is not a whole number in the column's range.
bool AppendColumnKey(std::string& key, const IndexColumn& column, const ado::Value& value);

// The whole key of a row for `index`, or false with `failed` set to the column whose value
// could not be encoded. `valuesByColumnNumber[n]` is the value of column number n; a column
// past the end of the row is NULL.
bool AppendIndexKey(std::string& key, const RealIndex& index,
                    const std::vector<ado::Value>& valuesByColumnNumber,
                    const IndexColumn** failed);

// True when every key column of `index` is NULL in the row.
bool AllKeyColumnsNull(const RealIndex& index, const std::vector<ado::Value>& valuesByColumnNumber);
// True when some key column of `index` is NULL in the row.
bool SomeKeyColumnNull(const RealIndex& index, const std::vector<ado::Value>& valuesByColumnNumber);

}  // namespace ado::jet
