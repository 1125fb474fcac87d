// The text an ODBC driver receives, made from the entries of the system's connection text.
#pragma once

#include <string>
#include <vector>

#include "platform/ado/ConnectionString.h"

namespace ado::detail {

struct OdbcConnectionText {
    std::string text;                  // for SQLDriverConnect
    std::vector<std::string> secrets;  // the passwords in it, never to be shown
};

// Every entry but Provider goes to the driver, in the order written. The names ADO gives the
// ODBC entries become ODBC's own: "User ID" and "User" become UID, "Password" PWD and "Data
// Source" DSN. A non-empty `userId` or `password` (the arguments of Connection::Open) takes
// the place of the text's own entry. A value that holds a semicolon, a brace, or blanks at an
// end is put in braces (a Driver's name always is), so it reaches the driver whole and cannot add
// entries of its own. The text must name a DSN, a FILEDSN or a Driver; otherwise, and for a value
// with a NUL character, it throws runtime::Error.
OdbcConnectionText MakeOdbcConnectionText(const ConnectionString& settings,
                                          const std::string& userId, const std::string& password);

}  // namespace ado::detail
