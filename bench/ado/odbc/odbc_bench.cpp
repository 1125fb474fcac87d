// Replacement throughput through ODBC: the whole run behind "OK" on a real window (offscreen),
// from an Access source into the company database an ODBC connection text names.
//
//   bench_odbc SOURCE.mdb 'ODBC TEXT' [RUNS [HOST PORT]]
//
// e.g. 'Driver={SQLite3};Database=/tmp/x.sqlite' or 'Driver={PostgreSQL Unicode};Server=...'.
// Each run drops and creates the tables release and taric first, through the same connection
// text. Prints the median wall time of the runs (3 unless RUNS says otherwise). With HOST and
// PORT (an IPv4 server), the connection goes through a relay that holds every byte for 1 ms in
// each direction: the text's Server and Port are replaced by the relay's.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/DelayRelay.h"
#include "platform/ado/Ado.h"
#include "platform/runtime/Error.h"
#include "settings/InstallationSettings.h"

namespace fs = std::filesystem;

namespace {

void Run(ado::Connection& cn, const std::string& sql) {
    ado::Command cmd;
    cmd.SetActiveConnection(cn);
    cmd.SetCommandText(sql);
    cmd.Execute();
}

void CreateCompanyTables(const std::string& text) {
    ado::Connection cn;
    cn.Open(text);
    Run(cn, "DROP TABLE IF EXISTS release");
    Run(cn, "DROP TABLE IF EXISTS taric");
    Run(cn, "CREATE TABLE release (rel_maior INTEGER, rel_minor INTEGER, rel_pers VARCHAR(20))");
    Run(cn, "INSERT INTO release VALUES (10, 2, '')");
    Run(cn,
        "CREATE TABLE taric (ta_codnomc VARCHAR(10), ta_desnomc VARCHAR(255), ta_um2 "
        "VARCHAR(20))");
}

long CountRows(const std::string& text) {
    ado::Connection cn;
    cn.Open(text);
    ado::Recordset rs;
    rs.Open("SELECT count(*) AS n FROM taric", cn);
    return std::atol(rs.Fields("n").Text().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SOURCE.mdb 'ODBC TEXT' [RUNS [HOST PORT]]\n", argv[0]);
        return 2;
    }
    const fs::path source = fs::absolute(argv[1]);
    std::unique_ptr<bench::DelayRelay> relay;
    std::string connect = std::string(argv[2]) + ";";
    if (argc > 5) {
        relay = std::make_unique<bench::DelayRelay>(argv[4], std::atoi(argv[5]),
                                                    std::chrono::milliseconds(1));
        connect += "Server=127.0.0.1;Port=" + std::to_string(relay->Port()) + ";";
        std::printf("through a relay that delays each direction by 1 ms\n");
    }
    const std::string text = "Provider=MSDASQL;" + connect;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;

    bench::UseOffscreenQt();
    int qtArgc = 1;
    QApplication application(qtArgc, argv);

    const fs::path appDir = fs::temp_directory_path() / ("bench-odbc-" + std::to_string(getpid()));
    bench::PlaceSource(source, appDir);
    ::setenv("WINEPREFIX", (appDir / "no-prefix").c_str(), 1);

    std::vector<double> seconds;
    long rows = 0;
    try {
        for (int run = 0; run < runs; ++run) {
            CreateCompanyTables(text);
            auto& settings = settings::VarGlobali;
            settings = {};
            settings.PrcSubDataType = "ODBC";
            settings.PrcAdoProvider = "MSDASQL";
            settings.PrcAdoConnect = connect;
            settings.Server = "S";
            settings.ProfiloCorrente = "Quarvelo";

            const auto replacement = bench::TimeReplacement(appDir);
            seconds.push_back(replacement.seconds);
            if (!replacement.completed) {
                std::fprintf(stderr, "the replacement did not complete\n");
                fs::remove_all(appDir);
                return 1;
            }
            rows = CountRows(text);
        }
    } catch (const runtime::Error& e) {
        std::fprintf(stderr, "%s\n", e.Description().c_str());
        fs::remove_all(appDir);
        return 1;
    }
    fs::remove_all(appDir);
    const double median = bench::Median(seconds);
    std::printf("%-28s %9s %10s %10s\n", "source", "rows", "rows/s", "wall s");
    std::printf("%-28s %9ld %10.0f %10.3f   (median of %d runs)\n", source.filename().c_str(), rows,
                rows / median, median, runs);
    return 0;
}
