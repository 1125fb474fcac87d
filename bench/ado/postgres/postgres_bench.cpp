// Replacement into a PostgreSQL company database: the whole run behind "OK" on a real window
// (offscreen), beside the pipeline a Linux user would reach for instead,
//   (echo 'DELETE FROM taric;'; mdb-export -I postgres SOURCE taric) | psql -X -q -1
// into the same table, for both column types a company table may have (varchar and text),
// over loopback and through a relay that delays every byte by 1 ms each way, as a link to a
// server in another building would (the pipeline goes through the same relay).
//
//   scripts/with-postgres --durable build/bench/bench_postgres SOURCE.mdb [RUNS]
//
// The server is the one of scripts/with-postgres (AGGIORNA_TARIC_PG*); with --durable it keeps
// the default durability settings (fsync on), as a user's server has. Run it on
// ../shared/bench/taric-200k.mdb (beside the repository, 200 000 rows). Each figure is the
// median of RUNS runs (3), ours and the pipeline's interleaved.
#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/DelayRelay.h"
#include "settings/InstallationSettings.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Server {
    std::string host, port, user, password, database;
};

std::optional<Server> FindServer() {
    auto get = [](const char* name) -> std::string {
        const char* value = std::getenv(name);
        return value ? value : "";
    };
    Server server{get("AGGIORNA_TARIC_PGHOST"), get("AGGIORNA_TARIC_PGPORT"),
                  get("AGGIORNA_TARIC_PGUSER"), get("AGGIORNA_TARIC_PGPASSWORD"),
                  get("AGGIORNA_TARIC_PGDATABASE")};
    if (server.host.empty() || server.port.empty() || server.user.empty()) return std::nullopt;
    return server;
}

// A session of the benchmark's own, for setting up and counting.
class Session {
  public:
    explicit Session(const Server& server) {
        const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
        const char* values[] = {server.host.c_str(),     server.port.c_str(),
                                server.user.c_str(),     server.password.c_str(),
                                server.database.c_str(), nullptr};
        connection_ = PQconnectdbParams(keys, values, 0);
        PQsetNoticeProcessor(
            connection_, [](void*, const char*) {}, nullptr);
    }
    ~Session() { PQfinish(connection_); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    bool Ok() const { return PQstatus(connection_) == CONNECTION_OK; }
    std::string Error() const { return PQerrorMessage(connection_); }
    void Exec(const std::string& sql) { PQclear(PQexec(connection_, sql.c_str())); }
    std::string Value(const std::string& query) {
        PGresult* result = PQexec(connection_, query.c_str());
        std::string value = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0
                                ? PQgetvalue(result, 0, 0)
                                : "";
        PQclear(result);
        return value;
    }
    long Count() { return std::atol(Value("SELECT count(*) FROM taric").c_str()); }

  private:
    PGconn* connection_;
};

struct Table {
    const char* name;
    const char* columns;
};

constexpr Table kTables[] = {
    {"varchar", "ta_codnomc varchar(10), ta_desnomc varchar(255), ta_um2 varchar(20)"},
    {"text", "ta_codnomc text, ta_desnomc text, ta_um2 text"},
};

void CreateCompanyTables(Session& session, const Table& table) {
    session.Exec(
        "DROP TABLE IF EXISTS release, taric;"
        "CREATE TABLE release (rel_maior integer, rel_minor integer, rel_pers varchar(20));"
        "INSERT INTO release VALUES (10, 2, '');"
        "CREATE TABLE taric (" +
        std::string(table.columns) + ");");
}

// The whole replacement behind "OK", into the server at host:port; seconds, or nothing when it
// did not complete.
std::optional<double> Replace(const fs::path& appDir, const Server& server, const std::string& host,
                              const std::string& port) {
    auto& settings = settings::VarGlobali;
    settings = {};
    settings.PrcSubDataType = "PostgreSQL";
    settings.PrcAdoProvider = "PostgreSQL";
    settings.PrcAdoConnect = "Data Source=" + host + ":" + port +
                             ";Initial Catalog=" + server.database + ";User ID=" + server.user +
                             ";Password=" + server.password + ";";
    settings.Server = "S";
    settings.ProfiloCorrente = "Quarvelo";
    const auto replacement = bench::TimeReplacement(appDir);
    if (!replacement.completed) return std::nullopt;
    return replacement.seconds;
}

// The pipeline into the server at host:port, into the same table; seconds, or nothing when it
// failed.
std::optional<double> Pipeline(const fs::path& source, const Server& server,
                               const std::string& host, const std::string& port) {
    // The password goes to psql through its environment, never on a command line.
    ::setenv("PGPASSWORD", server.password.c_str(), 1);
    const std::string command =
        "(echo 'DELETE FROM taric;'; mdb-export -I postgres " + bench::Quoted(source.string()) +
        " taric) | psql -X -q -1 -v ON_ERROR_STOP=1 -h " + host + " -p " + port + " -U " +
        server.user + " -d " + server.database + " >/dev/null";
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return seconds;
}

struct Link {
    const char* name;
    std::string host, port;
    double target;  // the most our run may take, as a share of the pipeline's
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SOURCE.mdb [RUNS]\n", argv[0]);
        return 2;
    }
    const std::optional<Server> server = FindServer();
    if (!server) {
        std::fprintf(stderr, "no server: run under scripts/with-postgres --durable\n");
        return 2;
    }
    const fs::path source = fs::absolute(argv[1]);
    if (!fs::is_regular_file(source)) {
        std::fprintf(stderr, "no source file %s\n", source.c_str());
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    bench::UseOffscreenQt();
    QApplication application(argc, argv);
    const fs::path work =
        fs::temp_directory_path() / ("bench-postgres-" + std::to_string(getpid()));
    const fs::path appDir = work / "app";
    bench::PlaceSource(source, appDir);
    ::setenv("WINEPREFIX", (work / "no-prefix").c_str(), 1);

    Session session(*server);
    if (!session.Ok()) {
        std::fprintf(stderr, "cannot connect: %s\n", session.Error().c_str());
        return 1;
    }
    const std::string fsync = session.Value("SHOW fsync");
    const std::string synchronous = session.Value("SHOW synchronous_commit");
    std::printf(
        "server: fsync %s, synchronous_commit %s%s\n", fsync.c_str(), synchronous.c_str(),
        fsync == "on" ? "" : "  (not a user's server: run under scripts/with-postgres --durable)");

    bench::DelayRelay relay(server->host, std::stoi(server->port), std::chrono::milliseconds(1));
    const Link links[] = {
        {"loopback", server->host, server->port, 0.6},
        {"relay 1 ms", "127.0.0.1", std::to_string(relay.Port()), 0.8},
    };

    std::printf("%s, median of %d runs each\n", source.filename().c_str(), runs);
    std::printf("%-11s %-8s %9s %10s %8s %11s %7s %7s\n", "link", "columns", "rows", "rows/s",
                "ours s", "pipeline s", "ratio", "target");
    for (const Link& link : links) {
        for (const Table& table : kTables) {
            CreateCompanyTables(session, table);
            std::vector<double> ours, theirs;
            long rows = 0;
            for (int run = 0; run < runs; ++run) {
                const auto seconds = Replace(appDir, *server, link.host, link.port);
                if (!seconds) {
                    std::printf("replacement (%s, %s) failed\n", link.name, table.name);
                    fs::remove_all(work);
                    return 1;
                }
                ours.push_back(*seconds);
                rows = session.Count();
                const auto pipeline = Pipeline(source, *server, link.host, link.port);
                if (!pipeline || session.Count() != rows) {
                    std::printf("pipeline (%s, %s) failed\n", link.name, table.name);
                    fs::remove_all(work);
                    return 1;
                }
                theirs.push_back(*pipeline);
            }
            const double mine = bench::Median(ours), pipeline = bench::Median(theirs);
            const double ratio = mine / pipeline;
            std::printf("%-11s %-8s %9ld %10.0f %8.3f %11.3f %7.2f %6.1fx%s\n", link.name,
                        table.name, rows, rows / mine, mine, pipeline, ratio, link.target,
                        ratio <= link.target ? "" : "  over");
            std::fflush(stdout);
        }
    }
    fs::remove_all(work);
    return 0;
}
