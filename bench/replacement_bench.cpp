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

#include "platform/qt/QtToolkit.h"
#include "settings/InstallationSettings.h"
#include "tests/support/NoEvents.h"
#include "update/CopiaTaric.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The real toolkit, with the two questions of a run answered at once.
class AnsweringToolkit : public ui::Toolkit {
  public:
    explicit AnsweringToolkit(std::string appPath) : appPath_(std::move(appPath)) {}
    int MsgBox(const std::string& text, int style, const std::string&) override {
        if (style != ui::kStyleQuestion && style != ui::kStyleInformation)
            std::fprintf(stderr, "unexpected message: %s\n", text.c_str());
        return style == ui::kStyleQuestion ? ui::vbYes : ui::vbOK;
    }
    std::string InputBox(const std::string&, const std::string&, const std::string&) override {
        return {};
    }
    void DoEvents() override { real_.DoEvents(); }
    void SetMousePointer(int pointer) override { real_.SetMousePointer(pointer); }
    std::string AppPath() const override { return appPath_; }
    std::unique_ptr<ui::UpdateWindow> CreateUpdateWindow(ui::UpdateWindowEvents& events) override {
        return real_.CreateUpdateWindow(events);
    }

  private:
    qtui::QtToolkit real_;
    std::string appPath_;
};

int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

void CreateCompanyDatabase(const fs::path& db) {
    fs::remove(db);
    Shell("sqlite3 " + Quoted(db) +
          " 'CREATE TABLE release (rel_maior INTEGER, rel_minor INTEGER, rel_pers TEXT);"
          " INSERT INTO release VALUES (10, 2, \"\");"
          " CREATE TABLE taric (ta_codnomc TEXT(10), ta_desnomc TEXT(255), ta_um2 TEXT(20));'");
}

long CountRows(const fs::path& db) {
    const std::string command = "sqlite3 " + Quoted(db) + " 'SELECT count(*) FROM taric'";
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
    qputenv("QT_ACCESSIBILITY", "0");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    const fs::path appDir = work / "app";
    fs::create_directories(appDir);
    fs::remove(appDir / "Taric.mdb");
    fs::create_symlink(fs::absolute(source), appDir / "Taric.mdb");
    CreateCompanyDatabase(work / "TORVADE.sqlite");
    ::setenv("WINEPREFIX", (work / "no-prefix").c_str(), 1);

    auto& settings = settings::VarGlobali;
    settings.PrcSubDataType = "(Nessuno)";
    settings.PrcAdoProvider = "SQLite";
    settings.PrcDir = work.string();
    settings.PrcExt = ".sqlite";
    settings.Server = "S";
    settings.ProfiloCorrente = "Quarvelo";

    AnsweringToolkit toolkit(appDir.string());
    testing_support::NoEvents handlers;
    auto window = toolkit.CreateUpdateWindow(handlers);
    window->ShowModeless();
    // The window is on the screen, painted, before anyone can press "OK".
    for (int i = 0; i < 3; ++i) toolkit.DoEvents();
    bool busy = false;
    update::Connections connections;

    const auto start = Clock::now();
    const bool completed = update::CopiaTaric(toolkit, {*window, busy, connections});
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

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
    Shell("(echo 'BEGIN;'; mdb-export -I sqlite " + Quoted(source) +
          " taric; echo 'COMMIT;') | sqlite3 " + Quoted(db));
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
        std::string("'") + self + "' --one " + Quoted(source) + " " + Quoted(work);
    FILE* pipe = popen(command.c_str(), "r");
    int completed = 0;
    Replacement run;
    const bool parsed = pipe && std::fscanf(pipe, "%d %ld %lf %ld", &completed, &run.rows,
                                            &run.seconds, &run.peakKiB) == 4;
    if (pipe) pclose(pipe);
    if (!parsed || !completed) return std::nullopt;
    return run;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
        const double seconds = Median(ours);
        const double pipeline = Median(theirs);
        std::printf("%-28s %9ld %10.0f %10.3f %10.1f %12.3f %9.2f\n", source.filename().c_str(),
                    rows, rows / seconds, seconds, peakKiB / 1024.0, pipeline, seconds / pipeline);
        std::fflush(stdout);
    }
    return 0;
}
