// Every usage map a Jet 4 table definition names: the table's own pages and those with free
// space, the pages of each index, and, for each column of long values, the pages that hold
// its values and those of them with room. Read leniently, for any table of the file: the
// indexes and columns need not be ones this writer can fill.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ado/jet/catalogue/TableDefinition.h"

namespace ado::jet {

struct LongValueMaps {
    std::uint16_t column = 0;  // the column's number
    MapLocation owned;
    MapLocation freeSpace;
};

struct DefinitionMaps {
    MapLocation owned;
    MapLocation freeSpace;
    std::vector<MapLocation> indexes;
    std::vector<LongValueMaps> longValues;

    std::vector<MapLocation> All() const;
};

// `definition`: the pages of the definition's chain, whole, one after the other. Throws
// runtime::Error (generic failure, Italian) when the definition ends before its maps do.
DefinitionMaps ReadDefinitionMaps(const std::vector<std::uint8_t>& definition);

}  // namespace ado::jet
