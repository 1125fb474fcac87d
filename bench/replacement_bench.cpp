// Replacement throughput: the whole run behind "OK" on a real window (offscreen), from an Access
// source into a SQLite company database, beside the plain pipeline a Linux user would reach for
// instead (mdb-export -I sqlite, in one transaction, piped into sqlite3).
//
//   bench_replacement SOURCE.mdb [SOURCE.mdb ...]
//
// Each replacement runs in a process of its own, so its peak resident memory is its own.
#include <sys/resource.h>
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
#include "settings/InstallationSettings.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void CreateCompanyDatabase(const fs::path& db) {
    fs::remove(db);
    Shell("sqlite3 " + bench::Quoted(db) +
          " 'CREATE TABLE release (rel_maior INTEGER, rel_minor INTEGER, rel_pers TEXT);"
          " INSERT INTO release VALUES (10, 2, \"\");"
          " CREATE TABLE taric (ta_codnomc TEXT(10), ta_desnomc TEXT(255), ta_um2 TEXT(20));'");
}

long CountRows(const fs::path& db) {
    const std::string command = "sqlite3 " + bench::Quoted(db) + " 'SELECT count(*) FROM taric'";
    FILE* pipe = popen(command.c_str(), "r");
    long rows = -1;
    if (pipe) {
        if (std::fscanf(pipe, "%ld", &rows) != 1) rows = -1;
        pclose(pipe);
    }
    return rows;
}

// One replacement, in this process: prints "rows seconds peak-KiB".
int RunOne(int argc, char** argv, const fs::path& source, const fs::path& work) {
    bench::UseOffscreenQt();
    QApplication application(argc, argv);

    const fs::path appDir = work / "app";
    bench::PlaceSource(source, appDir);
    CreateCompanyDatabase(work / "TORVADE.sqlite");
    ::setenv("WINEPREFIX", (work / "no-prefix").c_str(), 1);

    auto& settings = settings::VarGlobali;
    settings.PrcSubDataType = "(Nessuno)";
    settings.PrcAdoProvider = "SQLite";
    settings.PrcDir = work.string();
    settings.PrcExt = ".sqlite";
    settings.Server = "S";
    settings.ProfiloCorrente = "Quarvelo";

    const auto [completed, seconds] = bench::TimeReplacement(appDir);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long rows = CountRows(work / "TORVADE.sqlite");
    std::printf("%d %ld %.3f %ld\n", completed ? 1 : 0, rows, seconds, usage.ru_maxrss);
    return completed ? 0 : 1;
}

double RunPipeline(const fs::path& source, const fs::path& work) {
    const fs::path db = work / "pipeline.sqlite";
    CreateCompanyDatabase(db);
    const auto start = Clock::now();
    Shell("(echo 'BEGIN;'; mdb-export -I sqlite " + bench::Quoted(source) +
          " taric; echo 'COMMIT;') | sqlite3 " + bench::Quoted(db));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    fs::remove(db);
    return seconds;
}

struct Replacement {
    long rows = 0;
    double seconds = 0;
    long peakKiB = 0;
};

// One replacement in a process of its own; nothing when it did not complete.
std::optional<Replacement> RunReplacement(const char* self, const fs::path& source,
                                          const fs::path& work) {
    const std::string command =
        std::string("'") + self + "' --one " + bench::Quoted(source) + " " + bench::Quoted(work);
    FILE* pipe = popen(command.c_str(), "r");
    int completed = 0;
    Replacement run;
    const bool parsed = pipe && std::fscanf(pipe, "%d %ld %lf %ld", &completed, &run.rows,
                                            &run.seconds, &run.peakKiB) == 4;
    if (pipe) pclose(pipe);
    if (!parsed || !completed) return std::nullopt;
    return run;
}

}  // namespace

// Each figure is the median of a few runs, taken in turn with the pipeline's, so a burst of
// load on a shared machine does not decide the comparison.
int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--one") return RunOne(1, argv, argv[2], argv[3]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SOURCE.mdb [SOURCE.mdb ...]\n", argv[0]);
        return 2;
    }
    constexpr int kRuns = 5;
    const fs::path work =
        fs::temp_directory_path() / ("bench-replacement-" + std::to_string(getpid()));
    std::printf("median of %d runs each\n", kRuns);
    std::printf("%-28s %9s %10s %10s %10s %12s %9s\n", "source", "rows", "rows/s", "wall s",
                "peak MiB", "pipeline s", "ratio");
    for (int i = 1; i < argc; ++i) {
        const fs::path source = argv[i];
        std::vector<double> ours, theirs;
        long rows = 0, peakKiB = 0;
        for (int run = 0; run < kRuns; ++run) {
            fs::create_directories(work);
            const auto replacement = RunReplacement(argv[0], source, work);
            if (!replacement) break;
            ours.push_back(replacement->seconds);
            rows = replacement->rows;
            peakKiB = std::max(peakKiB, replacement->peakKiB);
            theirs.push_back(RunPipeline(source, work));
            fs::remove_all(work);
        }
        if (ours.size() < kRuns) {
            std::printf("%-28s replacement failed\n", source.filename().c_str());
            continue;
        }
        const double seconds = bench::Median(ours);
        const double pipeline = bench::Median(theirs);
        std::printf("%-28s %9ld %10.0f %10.3f %10.1f %12.3f %9.2f\n", source.filename().c_str(),
                    rows, rows / seconds, seconds, peakKiB / 1024.0, pipeline, seconds / pipeline);
        std::fflush(stdout);
    }
    return 0;
}
