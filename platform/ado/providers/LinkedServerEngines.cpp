// The server engines linked into the executable. This is the library's own choice; the program
// links ServerEngineModules.cpp instead, whose ServerEngineEntry keeps this file, and with it
// the engines and their client libraries, out of the program.
#include "platform/ado/odbc/OdbcEngineEntry.h"
#include "platform/ado/postgres/PostgresEngineEntry.h"
#include "platform/ado/providers/ServerEngines.h"

namespace ado::detail {

const EngineEntry& ServerEngineEntry(ServerEngine engine) {
    return engine == ServerEngine::kPostgres ? aggiorna_taric_postgresql_engine
                                             : aggiorna_taric_odbc_engine;
}

}  // namespace ado::detail
