#include "tests/support/OdbcTesting.h"

#include <libpq-fe.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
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
    : sqliteLibrary_(QUARVELO_SQLITE_ODBC_DRIVER), postgresLibrary_(QUARVELO_POSTGRES_ODBC_DRIVER) {
    std::ofstream ini(directory_.Path() / "odbcinst.ini");
    ini << "[ODBC]\nTrace=No\n\n";
    if (HasSqlite()) ini << "[" << kSqliteOdbcDriver << "]\nDriver=" << sqliteLibrary_ << "\n\n";
    if (HasPostgres())
        ini << "[" << kPostgresOdbcDriver << "]\nDriver=" << postgresLibrary_ << "\n\n";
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

std::optional<PostgresServer> PostgresFromEnvironment() {
    PostgresServer server{
        Environment("AGGIORNA_TARIC_PGHOST"), Environment("AGGIORNA_TARIC_PGPORT"),
        Environment("AGGIORNA_TARIC_PGUSER"), Environment("AGGIORNA_TARIC_PGPASSWORD"),
        Environment("AGGIORNA_TARIC_PGDATABASE")};
    if (server.host.empty() || server.user.empty() || server.database.empty()) return std::nullopt;
    if (server.port.empty()) server.port = "5432";
    return server;
}

struct PostgresScratch::Connection {
    PGconn* pg = nullptr;
    ~Connection() {
        if (pg) PQfinish(pg);
    }
};

PostgresScratch::PostgresScratch(PostgresServer server)
    : server_(std::move(server)), connection_(std::make_unique<Connection>()) {
    static std::atomic<int> counter{0};
    schema_ = "odbc_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
    const char* values[] = {server_.host.c_str(),     server_.port.c_str(),
                            server_.user.c_str(),     server_.password.c_str(),
                            server_.database.c_str(), nullptr};
    connection_->pg = PQconnectdbParams(keys, values, 0);
    if (PQstatus(connection_->pg) != CONNECTION_OK) {
        ADD_FAILURE() << "cannot reach the test server: " << PQerrorMessage(connection_->pg);
        return;
    }
    Exec("SET client_min_messages TO warning; CREATE SCHEMA " + schema_ + "; SET search_path TO " +
         schema_);
}

PostgresScratch::~PostgresScratch() {
    if (connection_->pg && PQstatus(connection_->pg) == CONNECTION_OK) {
        PQclear(PQexec(connection_->pg, ("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE").c_str()));
    }
}

void PostgresScratch::Exec(const std::string& sql) const {
    PGresult* result = PQexec(connection_->pg, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        ADD_FAILURE() << sql << ": " << PQerrorMessage(connection_->pg);
    PQclear(result);
}

std::vector<Row> PostgresScratch::Rows(const std::string& query) const {
    std::vector<Row> rows;
    PGresult* result = PQexec(connection_->pg, query.c_str());
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        ADD_FAILURE() << query << ": " << PQerrorMessage(connection_->pg);
    } else {
        for (int r = 0; r < PQntuples(result); ++r) {
            Row row;
            for (int c = 0; c < PQnfields(result); ++c) {
                if (PQgetisnull(result, r, c))
                    row.push_back(std::nullopt);
                else
                    row.push_back(std::string(PQgetvalue(result, r, c),
                                              static_cast<std::size_t>(PQgetlength(result, r, c))));
            }
            rows.push_back(std::move(row));
        }
    }
    PQclear(result);
    return rows;
}

std::string PostgresScratch::OdbcText(const std::string& password) const {
    return std::string("Driver={") + kPostgresOdbcDriver + "};Server=" + server_.host +
           ";Port=" + server_.port + ";Database=" + server_.database + ";UID=" + server_.user +
           ";PWD=" + password + ";ConnSettings=SET search_path TO " + schema_ + ";";
}

}  // namespace testing_support
