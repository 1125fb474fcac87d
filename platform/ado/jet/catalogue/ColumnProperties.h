// The properties Access keeps for a table and its columns in the LvProp value of the table's
// row of MSysObjects: "MR2\0", then blocks of a 4-byte length and a 2-byte type. A block of
// type 0x80 lists the property names; a block of type 0 holds the table's own properties, one
// of another type those of the column it names: a header (its length, then the name), then
// each property: size (2), a flag (1), a type (1), the name's number (2), the value's size (2)
// and the value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ado::jet {

// The properties that decide what an INSERT may store.
struct ValueProperties {
    bool required = false;
    std::optional<std::string> defaultValue;    // as Access keeps it: an expression's text
    std::optional<std::string> validationRule;  // likewise
    std::optional<std::string> validationText;  // the message Access shows when it is broken
    std::vector<std::string> unreadable;        // those of the three above kept in another form
};

struct ObjectProperties {
    ValueProperties table;
    std::vector<std::pair<std::string, ValueProperties>> columns;  // by column name
};

// Nothing set for a value that is not such a list (as a file without properties has);
// throws std::out_of_range for a damaged one.
ObjectProperties ReadObjectProperties(const std::vector<std::uint8_t>& properties);

// The columns whose property Required is true.
std::vector<std::string> RequiredColumns(const std::vector<std::uint8_t>& properties);

}  // namespace ado::jet
