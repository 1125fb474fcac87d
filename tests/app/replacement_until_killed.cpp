// A whole program for the test of a killed run: opens the update window on the installation of
// $WINEPREFIX, answers "Sì", and after the given number of inserted rows prints "inserting" on
// standard output and waits there to be killed.
//
//     replacement_until_killed PROGRAM_DIRECTORY ROWS
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/fmAgtr.h"
#include "platform/qt/QtToolkit.h"

namespace {

// The real window toolkit, with every box answered "Sì" and the pumps counted.
class StallingToolkit : public ui::Toolkit {
  public:
    StallingToolkit(std::string appPath, int rows) : appPath_(std::move(appPath)), rows_(rows) {}

    int MsgBox(const std::string& text, int, const std::string&) override {
        std::fprintf(stderr, "box: %s\n", text.c_str());
        return ui::vbYes;
    }
    std::string InputBox(const std::string&, const std::string&, const std::string&) override {
        return "";
    }
    void DoEvents() override {
        windows_.DoEvents();
        // Five pumps come before the first row, then one after every tenth.
        if (++pumps_ == 5 + rows_ / 10) {
            std::printf("inserting\n");
            std::fflush(stdout);
            for (;;) pause();
        }
    }
    void SetMousePointer(int pointer) override { windows_.SetMousePointer(pointer); }
    std::string AppPath() const override { return appPath_; }
    std::unique_ptr<ui::UpdateWindow> CreateUpdateWindow(ui::UpdateWindowEvents& events) override {
        return windows_.CreateUpdateWindow(events);
    }

  private:
    qtui::QtToolkit windows_;
    std::string appPath_;
    int rows_;
    int pumps_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    StallingToolkit toolkit(argv[1], std::atoi(argv[2]));
    app::fmAgtr form(toolkit);
    form.Window().ShowModeless();
    form.cmdOK_Click();
    return 3;  // the run ended before the given row
}
