#include "tests/support/OdbcTesting.h"

#include <stdlib.h>

#include <fstream>

namespace fs = std::filesystem;

namespace testing_support {
namespace {

std::string Environment(const char* name) {
    const char* value = getenv(name);
    return value ? value : "";
}

}  // namespace

bool InCi() { return !Environment("CI").empty(); }

OdbcDriverDefinitions& OdbcDriverDefinitions::ForThisProcess() {
    static OdbcDriverDefinitions definitions;
    return definitions;
}

OdbcDriverDefinitions::OdbcDriverDefinitions()
    : sqliteLibrary_(QUARVELO_SQLITE_ODBC_DRIVER),
      postgresLibrary_(QUARVELO_POSTGRES_ODBC_DRIVER),
      postgresAnsiLibrary_(QUARVELO_POSTGRES_ANSI_ODBC_DRIVER) {
    std::ofstream ini(directory_.Path() / "odbcinst.ini");
    ini << "[ODBC]\nTrace=No\n\n";
    if (HasSqlite()) ini << "[" << kSqliteOdbcDriver << "]\nDriver=" << sqliteLibrary_ << "\n\n";
    if (HasPostgres())
        ini << "[" << kPostgresOdbcDriver << "]\nDriver=" << postgresLibrary_ << "\n\n";
    if (HasPostgresAnsi())
        ini << "[" << kPostgresAnsiOdbcDriver << "]\nDriver=" << postgresAnsiLibrary_ << "\n\n";
    ini.close();
    std::ofstream(directory_.Path() / "odbc.ini").close();
    setenv("ODBCSYSINI", directory_.Path().c_str(), 1);
    setenv("ODBCINI", (directory_.Path() / "odbc.ini").c_str(), 1);
}

void OdbcDriverDefinitions::DefineDsn(const std::string& name, const std::string& driver,
                                      const std::vector<std::string>& entries) const {
    std::ofstream ini(directory_.Path() / "odbc.ini", std::ios::trunc);
    ini << "[" << name << "]\nDriver=" << driver << "\n";
    for (const std::string& entry : entries) ini << entry << "\n";
}

std::string PostgresOdbcText(const PostgresServer& server, const std::string& database,
                             const std::string& password, const std::string& driver) {
    return "Driver={" + driver + "};Server=" + server.host + ";Port=" + server.port +
           ";Database=" + database + ";UID=" + server.user + ";PWD=" + password + ";";
}

}  // namespace testing_support
