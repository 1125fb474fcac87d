// The server engines: PostgreSQL (libpq) and any ODBC driver (unixODBC). Their client
// libraries, with TLS, Kerberos and LDAP behind libpq, take longer to load than the rest of the
// program's start-up, and only the profiles that name them need them. So the program loads
// each as a module of its own, beside the executable, when a connection first names it
// (ServerEngineModules.cpp); every other executable (tests, benchmarks) has them linked in
// (LinkedServerEngines.cpp).
#pragma once

#include <filesystem>

#include "platform/ado/EngineEntry.h"

namespace ado::detail {

enum class ServerEngine { kPostgres, kOdbc };

// The engine's entry point; raises "provider not found" (3706) when it cannot be had.
const EngineEntry& ServerEngineEntry(ServerEngine engine);

// The module of an engine: its file name, and its entry point's name.
struct EngineModule {
    const char* file;
    const char* entry;
};
EngineModule ModuleOf(ServerEngine engine);

// The entry point of the engine's module in `folder`, loaded once and kept for the life of the
// process; raises 3706, naming the file, when it is missing or does not load.
const EngineEntry& LoadEngineModule(const std::filesystem::path& folder, ServerEngine engine);

}  // namespace ado::detail
