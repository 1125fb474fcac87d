// What the ODBC tests share: driver definitions in a temporary ODBCSYSINI, the PostgreSQL
// server the test run started (scripts/with-postgres), and a scratch schema on it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/HiveWriter.h"

namespace testing_support {

// The names the tests give the two drivers in their own odbcinst.ini.
inline constexpr const char* kSqliteOdbcDriver = "Quarvelo SQLite";
inline constexpr const char* kPostgresOdbcDriver = "Quarvelo PostgreSQL";

// Whether the run is CI's, where no test may be skipped.
bool InCi();

// A test that cannot run here is skipped, except in CI, where it fails.
#define QUARVELO_SKIP_UNLESS(condition, why)                \
    do {                                                    \
        if (!(condition)) {                                 \
            if (::testing_support::InCi()) FAIL() << (why); \
            GTEST_SKIP() << (why);                          \
        }                                                   \
    } while (false)

// The driver manager reads ODBCSYSINI once per process, so the definitions are written once,
// to a directory that lives as long as the process: odbcinst.ini names each driver found on
// the machine, odbc.ini (also the user's file, through ODBCINI) holds the tests' DSNs.
class OdbcDriverDefinitions {
  public:
    static OdbcDriverDefinitions& ForThisProcess();

    bool HasSqlite() const { return !sqliteLibrary_.empty(); }
    bool HasPostgres() const { return !postgresLibrary_.empty(); }
    // Writes odbc.ini anew with one DSN of the given entries ("Database=..." ...).
    void DefineDsn(const std::string& name, const std::string& driver,
                   const std::vector<std::string>& entries) const;

  private:
    OdbcDriverDefinitions();
    TemporaryDirectory directory_;
    std::string sqliteLibrary_;
    std::string postgresLibrary_;
};

using Row = std::vector<std::optional<std::string>>;

// The server of the test run, from the AGGIORNA_TARIC_PG* variables.
struct PostgresServer {
    std::string host;  // an address, or the socket directory
    std::string port;
    std::string user;
    std::string password;
    std::string database;
};
std::optional<PostgresServer> PostgresFromEnvironment();

// A schema of its own on the server for one test, dropped with everything in it at the end.
// Statements run through libpq, not through the code under test.
class PostgresScratch {
  public:
    explicit PostgresScratch(PostgresServer server);
    ~PostgresScratch();
    PostgresScratch(const PostgresScratch&) = delete;
    PostgresScratch& operator=(const PostgresScratch&) = delete;

    // Runs statements in the schema; a failure fails the test.
    void Exec(const std::string& sql) const;
    std::vector<Row> Rows(const std::string& query) const;
    const std::string& Schema() const { return schema_; }
    // The ODBC text for the tests' PostgreSQL driver, the schema first on the search path.
    std::string OdbcText(const std::string& password) const;
    std::string OdbcText() const { return OdbcText(server_.password); }
    const PostgresServer& Server() const { return server_; }

  private:
    struct Connection;
    PostgresServer server_;
    std::string schema_;
    std::unique_ptr<Connection> connection_;
};

}  // namespace testing_support
