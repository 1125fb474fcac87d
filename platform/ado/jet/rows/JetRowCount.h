// The number of live rows of an Access table, counted on its data pages.
#pragma once

#include <cstdint>

#include "platform/ado/jet/file/JetFile.h"

namespace ado::detail {

// A row's place on its data page: the offset in the low bits, then two flags. A deleted row
// keeps its place with the deleted flag set; a row moved elsewhere leaves a pointer flagged
// as an overflow. Neither is a row of the table.
constexpr unsigned kDeletedRowFlag = 0x8000;
constexpr unsigned kOverflowRowFlag = 0x4000;
constexpr bool IsLiveRow(unsigned rowOffset) {
    return (rowOffset & (kDeletedRowFlag | kOverflowRowFlag)) == 0;
}

// Counts the live rows of `table` from the row tables of the data pages its page map names,
// without decoding a value. The count kept in the table definition is not used: a writer may
// leave it stale. Throws when a page cannot be read.
std::uint32_t CountLiveRows(const JetFile& file, MdbTableDef& table);

}  // namespace ado::detail
