// The entry point of a database engine that can be loaded as a module of its own: the server
// engines, whose client libraries (and TLS, Kerberos and LDAP behind them) take longer to load
// than the rest of the program's start-up, while only their profiles need them. Each such
// engine defines one EngineEntry with C linkage, under a name its folder declares, so that the
// table of providers finds it by that name in the module as well as linked in.
#pragma once

#include <memory>
#include <string>

#include "platform/ado/ConnectionString.h"
#include "platform/ado/Provider.h"

namespace ado::detail {

struct EngineEntry {
    // Connects as the connection text says; returns only with a usable provider.
    std::unique_ptr<Provider> (*open)(const ConnectionString& settings, const std::string& userId,
                                      const std::string& password);
};

}  // namespace ado::detail
