// The properties Access keeps for a table and its columns in the LvProp value of the table's
// row of MSysObjects: "MR2\0", then blocks of a 4-byte length and a 2-byte type. A block of
// type 0x80 lists the property names; each block of another type names the table (an empty
// name) or a column, then holds its properties: size (2), a flag (1), a type (1), the name's
// number (2), the value's size (2) and the value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ado::jet {

// The columns whose property Required is true. Nothing for a value that is not such a list
// (as a file without properties has); throws std::out_of_range for a damaged one.
std::vector<std::string> RequiredColumns(const std::vector<std::uint8_t>& properties);

}  // namespace ado::jet
