// How a refused value says where it is: the code of its row and its column, so that the
// user can find the source row that the destination did not take.
#pragma once

#include <string>
#include <string_view>

#include "platform/ado/Ado.h"
#include "platform/ado/jet/TableDefinition.h"

namespace ado::jet {

// The column whose value names a row: the nomenclature code, ta_codnomc, when the table has
// it, otherwise the table's first column. nullptr for a table without columns.
const ColumnDefinition* CodeColumn(const TableDefinition& definition);

// "riga con codice '0101000000', colonna 'ta_um2'"; "riga senza codice, ..." when the code
// is NULL. A very long code is cut short.
std::string RowPlace(const ado::Value& code, std::string_view column);

}  // namespace ado::jet
