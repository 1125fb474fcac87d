// What the ODBC tests share: driver definitions in a temporary ODBCSYSINI, and the text that
// reaches a database on the test run's PostgreSQL server (tests/support/PostgresTestServer.h).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/HiveWriter.h"
#include "tests/support/PostgresTestServer.h"

namespace testing_support {

// The names the tests give the drivers in their own odbcinst.ini: PostgreSQL's Unicode build,
// and its ANSI build beside it.
inline constexpr const char* kSqliteOdbcDriver = "Quarvelo SQLite";
inline constexpr const char* kPostgresOdbcDriver = "Quarvelo PostgreSQL";
inline constexpr const char* kPostgresAnsiOdbcDriver = "Quarvelo PostgreSQL ANSI";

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
    bool HasPostgresAnsi() const { return !postgresAnsiLibrary_.empty(); }
    // Writes odbc.ini anew with one DSN of the given entries ("Database=..." ...).
    void DefineDsn(const std::string& name, const std::string& driver,
                   const std::vector<std::string>& entries) const;

  private:
    OdbcDriverDefinitions();
    TemporaryDirectory directory_;
    std::string sqliteLibrary_;
    std::string postgresLibrary_;
    std::string postgresAnsiLibrary_;
};

using Row = PgRow;

// The connection text of the tests' PostgreSQL driver (or `driver`) for a database on the test
// server.
std::string PostgresOdbcText(const PostgresServer& server, const std::string& database,
                             const std::string& password,
                             const std::string& driver = kPostgresOdbcDriver);

}  // namespace testing_support
