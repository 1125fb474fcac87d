// Replacement into a PostgreSQL company database: the whole run behind "OK" on a real window
// (offscreen), over loopback beside the plain pipeline a Linux user would reach for instead
// (mdb-export -I postgres into psql -1), and through a relay that delays every byte by 1 ms
// each way, as a link to a server in another building would.
//
//   scripts/with-postgres build/bench/bench_postgres LARGE.mdb [SMALL.mdb]
//
// The server is the one of scripts/with-postgres (AGGIORNA_TARIC_PG*). LARGE is replaced over
// loopback (e.g. ../shared/bench/taric-200k.mdb, beside the repository); SMALL (default
// tests/data/mdb/taric-20k.mdb) through the relay.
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
    explicit Session(const Server& server) : Session(server, server.host, server.port) {}
    Session(const Server& server, const std::string& host, const std::string& port) {
        const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
        const char* values[] = {host.c_str(),
                                port.c_str(),
                                server.user.c_str(),
                                server.password.c_str(),
                                server.database.c_str(),
                                nullptr};
        connection_ = PQconnectdbParams(keys, values, 0);
        PQsetNoticeProcessor(
            connection_, [](void*, const char*) {}, nullptr);
    }
    ~Session() { PQfinish(connection_); }
    bool Ok() const { return PQstatus(connection_) == CONNECTION_OK; }
    std::string Error() const { return PQerrorMessage(connection_); }
    void Exec(const std::string& sql) { PQclear(PQexec(connection_, sql.c_str())); }
    long Count(const std::string& table) {
        PGresult* result = PQexec(connection_, ("SELECT count(*) FROM " + table).c_str());
        const long count =
            PQresultStatus(result) == PGRES_TUPLES_OK ? std::atol(PQgetvalue(result, 0, 0)) : -1;
        PQclear(result);
        return count;
    }

  private:
    PGconn* connection_;
};

const char* kCompanyTables =
    "DROP TABLE IF EXISTS release, taric;"
    "CREATE TABLE release (rel_maior integer, rel_minor integer, rel_pers varchar(20));"
    "INSERT INTO release VALUES (10, 2, '');"
    "CREATE TABLE taric (ta_codnomc varchar(10), ta_desnomc varchar(255), ta_um2 varchar(20));";

// The whole replacement behind "OK", into the server at host:port; seconds, or nothing when it
// did not complete.
std::optional<double> Replace(const fs::path& source, const Server& server, const std::string& host,
                              const std::string& port, const fs::path& work) {
    const fs::path appDir = work / "app";
    bench::PlaceSource(source, appDir);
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

// mdb-export -I postgres | psql -1 over the same loopback, into the same table.
double Pipeline(const fs::path& source, const Server& server) {
    // The password goes to psql through its environment, never on a command line.
    ::setenv("PGPASSWORD", server.password.c_str(), 1);
    const std::string command =
        "(echo 'DELETE FROM taric;'; mdb-export -I postgres " + bench::Quoted(source.string()) +
        " taric) | psql -X -q -1 -v ON_ERROR_STOP=1 -h " + server.host + " -p " + server.port +
        " -U " + server.user + " -d " + server.database + " >/dev/null";
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "pipeline failed\n");
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LARGE.mdb [SMALL.mdb]\n", argv[0]);
        return 2;
    }
    const std::optional<Server> server = FindServer();
    if (!server) {
        std::fprintf(stderr, "no server: run under scripts/with-postgres\n");
        return 2;
    }
    const fs::path large = argv[1];
    const fs::path small = argc > 2 ? fs::path(argv[2]) : fs::path("tests/data/mdb/taric-20k.mdb");

    bench::UseOffscreenQt();
    QApplication application(argc, argv);
    const fs::path work =
        fs::temp_directory_path() / ("bench-postgres-" + std::to_string(getpid()));
    ::setenv("WINEPREFIX", (work / "no-prefix").c_str(), 1);

    Session session(*server);
    if (!session.Ok()) {
        std::fprintf(stderr, "cannot connect: %s\n", session.Error().c_str());
        return 1;
    }
    session.Exec(kCompanyTables);

    constexpr int kRuns = 3;
    std::vector<double> ours, theirs;
    long rows = 0;
    for (int run = 0; run < kRuns; ++run) {
        const auto seconds = Replace(large, *server, server->host, server->port, work);
        if (!seconds) {
            std::printf("replacement over loopback failed\n");
            return 1;
        }
        ours.push_back(*seconds);
        rows = session.Count("taric");
        theirs.push_back(Pipeline(large, *server));
    }
    const double loopback = bench::Median(ours), pipeline = bench::Median(theirs);
    std::printf("loopback, median of %d runs each\n", kRuns);
    std::printf("%-22s %9s %10s %10s %12s %9s\n", "source", "rows", "rows/s", "wall s",
                "pipeline s", "ratio");
    std::printf("%-22s %9ld %10.0f %10.3f %12.3f %9.2f\n", large.filename().c_str(), rows,
                rows / loopback, loopback, pipeline, loopback / pipeline);

    bench::DelayRelay relay(server->host, std::stoi(server->port), std::chrono::milliseconds(1));
    const auto relayed = Replace(small, *server, "127.0.0.1", std::to_string(relay.Port()), work);
    if (!relayed) {
        std::printf("replacement through the relay failed\n");
        return 1;
    }
    // What one statement waiting for its answer costs through the relay: the trap that
    // pipelining avoids.
    double roundTrip = 0;
    {
        Session relayed(*server, "127.0.0.1", std::to_string(relay.Port()));
        constexpr int kTrips = 50;
        const auto start = Clock::now();
        for (int i = 0; i < kTrips; ++i) relayed.Exec("SELECT 1");
        roundTrip = std::chrono::duration<double>(Clock::now() - start).count() / kTrips;
    }
    std::printf(
        "through a relay delaying each direction by 1 ms (one round trip: %.2f ms, so "
        "%.1f s for the rows one answer at a time)\n",
        roundTrip * 1000, roundTrip * static_cast<double>(session.Count("taric")));
    std::printf("%-22s %9ld %10.0f %10.3f %12s\n", small.filename().c_str(), session.Count("taric"),
                session.Count("taric") / *relayed, *relayed, "(target < 3 s)");
    fs::remove_all(work);
    return 0;
}
