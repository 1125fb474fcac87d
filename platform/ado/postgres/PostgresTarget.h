// Where a PostgreSQL connection goes, read from the connection text's entries:
//
//   Data Source (or Host, Server)   a host name, an address ([...] for IPv6) or a socket
//                                   directory (an absolute path), optionally followed by :port
//   Port                            the port, when Data Source does not give it
//   Initial Catalog (or Database)   the database
//   User ID (or UID, User)          the role
//   Password (or PWD)               its password
//
// Keys are compared without regard to case; Provider may stand in the text too. Any other key
// is refused, so that a misspelt entry is never silently ignored.
#pragma once

#include <string>

#include "platform/ado/ConnectionSecrets.h"
#include "platform/ado/ConnectionString.h"

namespace ado::detail {

struct PostgresTarget {
    std::string host;      // host name, address or socket directory
    std::string port;      // digits, or empty for the server's default
    std::string database;  // empty: the server takes the role's name
    std::string user;      // empty: libpq's own default (the system user)
    std::string password;  // empty: none given (libpq may still find one in ~/.pgpass)
    // The host, the database and the user, each with the word that stands for it in messages.
    ConnectionDetails details;
};

// The target of a connection text; userId and password are the arguments of Open, used when
// the text has no entry of its own. Throws runtime::Error (bad connection text) with an
// Italian description that never quotes a value; so does a host that carries a URI or a user
// and password.
PostgresTarget ReadPostgresTarget(const ConnectionString& text, const std::string& userId,
                                  const std::string& password);

}  // namespace ado::detail
