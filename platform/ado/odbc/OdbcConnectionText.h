// The text an ODBC driver receives, made from the entries of the system's connection text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ado/ConnectionSecrets.h"
#include "platform/ado/ConnectionString.h"

namespace ado::detail {

struct OdbcConnectionText {
    std::string text;           // for SQLDriverConnect
    ConnectionDetails details;  // the server, database, user and DSN, for the driver's messages
};

// Every entry but Provider goes to the driver, in the order written. The names ADO gives the
// ODBC entries become ODBC's own: "User ID" and "User" become UID, "Password" PWD and "Data
// Source" DSN. A non-empty `userId` or `password` (the arguments of Connection::Open) takes
// the place of the text's own entry. A value that holds a semicolon, a brace, or blanks at an
// end is put in braces (a Driver's name always is), so it reaches the driver whole and cannot add
// entries of its own. A text for the PostgreSQL driver gets TCP keep-alive and a user timeout
// (KeepaliveTime, KeepaliveInterval, pqopt) unless it sets them itself. The text must name a DSN, a
// FILEDSN or a Driver; otherwise, for a value with a NUL character, and for a server (Server, Host,
// Servername, DSN) that carries a URI or a user and password, it throws runtime::Error without
// quoting any value.
// `timeout`, when given, is the value of the text's Timeout entry (the SQLite driver's wait for a
// lock, in milliseconds), written in place of the text's own or after the others.
OdbcConnectionText MakeOdbcConnectionText(const ConnectionString& settings,
                                          const std::string& userId, const std::string& password,
                                          const std::optional<std::string>& timeout = {});

}  // namespace ado::detail
