// What another program holding the SQLite company database costs a replacement: the whole run
// behind "OK" alone, beside a reader that lets go after half a second, and, beside programs
// that keep the file, the time until the report shows (one busy timeout, at the step given).
//
//   bench_sqlite_busy SOURCE.mdb
//
// The tests bound the same waits by the run alone; these are the figures behind those bounds.
#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "settings/InstallationSettings.h"

namespace fs = std::filesystem;

namespace {

void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, error ? error : "?");
        std::exit(1);
    }
}

// The company database with three old codes and a small cache, so that the run writes to the
// file all along its insertions.
void CreateCompanyDatabase(const fs::path& file) {
    fs::remove(file);
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Exec(db,
         "PRAGMA default_cache_size = 50;"
         "CREATE TABLE release (rel_maior INTEGER, rel_minor INTEGER, rel_pers TEXT);"
         "INSERT INTO release VALUES (10, 2, '');"
         "CREATE TABLE taric (ta_codnomc TEXT(10), ta_desnomc TEXT(255), ta_um2 TEXT(20));"
         "INSERT INTO taric VALUES ('OLD1', 'vecchio', NULL), ('OLD2', 'antico', 'kg'),"
         " ('OLD3', 'l''ultimo', 'p/st');");
    sqlite3_close(db);
}

// Another program in a transaction on the file until released (or for `holdFor`, when given).
class OtherProgram {
  public:
    OtherProgram(const fs::path& file, const char* transaction,
                 std::chrono::milliseconds holdFor = {}) {
        sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        Exec(db_, transaction);
        if (holdFor.count() > 0)
            thread_ = std::thread([this, holdFor] {
                std::this_thread::sleep_for(holdFor);
                End();
            });
    }
    ~OtherProgram() {
        if (thread_.joinable()) thread_.join();
        End();
        sqlite3_close(db_);
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

  private:
    void End() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }
    sqlite3* db_ = nullptr;
    std::thread thread_;
};

struct Case {
    const char* name;
    const char* transaction;  // nullptr: the run alone
    std::chrono::milliseconds holdFor;
    const char* outcome;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SOURCE.mdb\n", argv[0]);
        return 2;
    }
    bench::UseOffscreenQt();
    QApplication application(argc, argv);
    const fs::path work =
        fs::temp_directory_path() / ("bench-sqlite-busy-" + std::to_string(getpid()));
    const fs::path appDir = work / "app";
    bench::PlaceSource(argv[1], appDir);
    const fs::path database = work / "TORVADE.sqlite";
    ::setenv("WINEPREFIX", (work / "no-prefix").c_str(), 1);

    const Case cases[] = {
        {"alone", nullptr, {}, "completed"},
        {"reader leaving after 0.5 s", "BEGIN; SELECT count(*) FROM taric;",
         std::chrono::milliseconds(500), "completed"},
        {"reader staying", "BEGIN; SELECT count(*) FROM taric;", {}, "report at 670"},
        {"writer staying", "BEGIN IMMEDIATE;", {}, "report at 670"},
        {"exclusive holder staying", "BEGIN EXCLUSIVE;", {}, "report at 260"},
    };
    constexpr int kRuns = 3;
    std::printf("median of %d runs each, %s\n", kRuns, fs::path(argv[1]).filename().c_str());
    std::printf("%-28s %10s  %s\n", "beside", "wall s", "outcome");
    for (const Case& c : cases) {
        std::vector<double> seconds;
        bool asExpected = true;
        for (int run = 0; run < kRuns; ++run) {
            CreateCompanyDatabase(database);
            auto& settings = settings::VarGlobali;
            settings = {};
            settings.PrcSubDataType = "(Nessuno)";
            settings.PrcAdoProvider = "SQLite";
            settings.PrcDir = work.string();
            settings.PrcExt = ".sqlite";
            settings.Server = "S";
            settings.ProfiloCorrente = "Quarvelo";
            std::optional<OtherProgram> other;
            if (c.transaction) other.emplace(database, c.transaction, c.holdFor);
            const auto replacement = bench::TimeReplacement(appDir);
            seconds.push_back(replacement.seconds);
            asExpected = asExpected && replacement.completed ==
                                           (c.transaction == nullptr || c.holdFor.count() > 0);
        }
        std::printf("%-28s %10.3f  %s%s\n", c.name, bench::Median(seconds), c.outcome,
                    asExpected ? "" : " (NOT as expected)");
        std::fflush(stdout);
    }
    fs::remove_all(work);
    return 0;
}
