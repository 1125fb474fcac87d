// The server engines as the program loads them: from their modules in a folder (the program's
// own), with the engine's own client library, its errors reaching the caller as any other, and
// a clear error when a module is missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ado/ConnectionString.h"
#include "platform/ado/ErrorNumbers.h"
#include "platform/ado/providers/ServerEngines.h"
#include "tests/platform/ado/AdoTestSupport.h"
#include "tests/support/PostgresTestServer.h"

namespace {

namespace fs = std::filesystem;
using ado::detail::LoadEngineModule;
using ado::detail::ServerEngine;
using adotest::ErrorOf;

const fs::path kModules = ENGINE_MODULES_DIR;

TEST(EngineModules, ThePostgresModuleConnectsAndQueriesTheServer) {
    REQUIRE_POSTGRES(server);
    testing_support::ScratchDatabase db(server);
    const auto provider = LoadEngineModule(kModules, ServerEngine::kPostgres)
                              .open(ado::ConnectionString::Parse(db.ConnectionText()), "", "");
    EXPECT_EQ(provider->Name(), "PostgreSQL");
    const auto cursor = provider->OpenCursor("SELECT 12 AS rel_maior");
    ASSERT_FALSE(cursor->Eof());
    EXPECT_EQ(cursor->Field("rel_maior").Text(), "12");

    // An error the module raises is caught as the program catches any other.
    const auto refused = ErrorOf([&] { provider->Execute("SELECT * FROM nessuna_tabella"); });
    EXPECT_NE(refused.Number(), 0);
    EXPECT_EQ(refused.Description().rfind("PostgreSQL: ", 0), 0u) << refused.Description();
}

TEST(EngineModules, TheOdbcModuleReachesTheDriverManager) {
    const auto error = ErrorOf([&] {
        LoadEngineModule(kModules, ServerEngine::kOdbc)
            .open(ado::ConnectionString::Parse("DSN=Nessuno;PWD=segreto;"), "", "");
    });
    EXPECT_EQ(error.Description().rfind("MSDASQL: connessione al database ODBC non riuscita: ", 0),
              0u)
        << error.Description();
    EXPECT_NE(error.Description().find("IM002"), std::string::npos) << error.Description();
    EXPECT_EQ(error.Description().find("segreto"), std::string::npos);
}

// A folder without the module, or with a file that is no module: "provider not found", naming
// the file and not the system's words.
TEST(EngineModules, AMissingOrBrokenModuleIsProviderNotFoundNamingTheFile) {
    adotest::TempDir folder;
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "not a module" : "missing");
        for (const ServerEngine engine : {ServerEngine::kPostgres, ServerEngine::kOdbc}) {
            const fs::path file = folder.Path() / ado::detail::ModuleOf(engine).file;
            if (present) std::ofstream(file) << "nessun modulo";
            const auto error = ErrorOf([&] { LoadEngineModule(folder.Path(), engine); });
            EXPECT_EQ(error.Number(), ado::errors::kProviderNotFound);
            EXPECT_EQ(error.Description(),
                      "ADODB.Connection: Impossibile trovare il provider specificato. È possibile "
                      "che non sia installato correttamente: manca o non si può caricare il "
                      "modulo " +
                          file.string() + ". Reinstallare il programma.");
        }
    }
}

}  // namespace
