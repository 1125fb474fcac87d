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

#include "bench/DelayRelay.h"
#include "platform/ado/Ado.h"
#include "platform/qt/QtToolkit.h"
#include "platform/runtime/Error.h"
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

    qputenv("QT_ACCESSIBILITY", "0");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);

    const fs::path appDir = fs::temp_directory_path() / ("bench-odbc-" + std::to_string(getpid()));
    fs::create_directories(appDir);
    fs::create_symlink(source, appDir / "Taric.mdb");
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

            AnsweringToolkit toolkit(appDir.string());
            testing_support::NoEvents handlers;
            auto window = toolkit.CreateUpdateWindow(handlers);
            window->ShowModeless();
            for (int i = 0; i < 3; ++i) toolkit.DoEvents();
            bool busy = false;
            update::Connections connections;
            const auto start = Clock::now();
            const bool completed = update::CopiaTaric(toolkit, {*window, busy, connections});
            seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            if (!completed) {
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
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    std::printf("%-28s %9s %10s %10s\n", "source", "rows", "rows/s", "wall s");
    std::printf("%-28s %9ld %10.0f %10.3f   (median of %d runs)\n", source.filename().c_str(), rows,
                rows / median, median, runs);
    return 0;
}
