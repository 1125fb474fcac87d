// Reading the properties Access keeps for a table: the LvProp value of the table's row in the
// table of objects (MSysObjects, whose definition is page 2).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ado/jet/file/PageStore.h"

namespace ado::jet {

// The bytes of a MEMO or OLE value from its field in a row: in the row, on one page of long
// values or over a chain of them. Throws std::out_of_range when they are not all there.
std::vector<std::uint8_t> LongValue(PageStore& pages, std::uint32_t pageCount,
                                    const std::uint8_t* field, std::size_t size);

// The properties of the table of definition page `definitionPage`; empty when it has none,
// or when the table of objects is not of the form read here. Throws std::out_of_range (or
// the generic error for a damaged page map) when they cannot be read.
std::vector<std::uint8_t> TableProperties(PageStore& pages, std::uint32_t pageCount,
                                          std::uint32_t definitionPage,
                                          const std::string& provider);

}  // namespace ado::jet
