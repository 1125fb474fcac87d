#include "bench/BenchSupport.h"

#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "tests/support/NoEvents.h"
#include "update/CopiaTaric.h"

namespace fs = std::filesystem;

namespace bench {

int AnsweringToolkit::MsgBox(const std::string& text, int style, const std::string&) {
    if (style != ui::kStyleQuestion && style != ui::kStyleInformation)
        std::fprintf(stderr, "unexpected message: %s\n", text.c_str());
    return style == ui::kStyleQuestion ? ui::vbYes : ui::vbOK;
}

void UseOffscreenQt() {
    qputenv("QT_ACCESSIBILITY", "0");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

void PlaceSource(const fs::path& source, const fs::path& appDir) {
    fs::create_directories(appDir);
    fs::remove(appDir / "Taric.mdb");
    fs::create_symlink(fs::absolute(source), appDir / "Taric.mdb");
}

TimedReplacement TimeReplacement(const fs::path& appDir) {
    AnsweringToolkit toolkit(appDir.string());
    testing_support::NoEvents handlers;
    auto window = toolkit.CreateUpdateWindow(handlers);
    window->ShowModeless();
    // The window is on the screen, painted, before anyone can press "OK".
    for (int i = 0; i < 3; ++i) toolkit.DoEvents();
    bool busy = false;
    update::Connections connections;
    const auto start = std::chrono::steady_clock::now();
    const bool completed = update::CopiaTaric(toolkit, {*window, busy, connections});
    return {completed,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace bench
