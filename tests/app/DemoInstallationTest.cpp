// The whole program on the demo installation, as a person would use it: the window opens ready
// on the default profile, "OK" and "Sì" replace the company database's codes, "Termina" closes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "app/fmAgtr.h"
#include "platform/qt/QtToolkit.h"
#include "settings/InstallationSettings.h"
#include "tests/support/DemoInstallation.h"
#include "tests/support/HiveWriter.h"
#include "tests/support/ScriptedToolkit.h"

namespace fs = std::filesystem;

namespace {

long CodeCount(const fs::path& database) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    long count = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM taric", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        count = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return count;
}

TEST(DemoInstallation, OpensReadyAndReplacesTheCodesOnOkAndSi) {
    testing_support::TemporaryDirectory directory;
    const auto demo = testing_support::MakeDemoInstallation(directory.Path() / "demo");
    testing_support::ScopedWinePrefix prefix(demo.prefix);
    const fs::path program = directory.Path() / "program";
    fs::create_directories(program);
    fs::copy_file(fs::path(QUARVELO_TEST_DATA) / "mdb" / "taric-sample.mdb", program / "Taric.mdb");
    settings::VarGlobali = {};

    testing_support::ScriptedToolkit toolkit(std::make_unique<qtui::QtToolkit>());
    toolkit.SetAppPath(program.string());
    app::fmAgtr form(toolkit);
    form.Window().ShowModeless();
    EXPECT_TRUE(toolkit.Boxes().empty());
    EXPECT_EQ(form.Window().Frame1().Caption(), "Aggiornamento installazione profilo: QUARVELO");
    EXPECT_EQ(CodeCount(demo.database), 3);

    toolkit.AnswerMessage(ui::vbYes).AnswerMessage(ui::vbOK);
    form.cmdOK_Click();
    EXPECT_EQ(toolkit.Boxes().back().text,
              "Aggiornamento codici di nomenclatura combinata completato.");
    EXPECT_EQ(CodeCount(demo.database), 25);
    EXPECT_EQ(form.Window().cmdCancel().Caption(), "Termina");

    form.cmdCancel_Click();
    EXPECT_FALSE(form.Window().Loaded());
    settings::VarGlobali = {};
}

// The real toolkit, boxes and all, with the program in the folder the test made.
class RealBoxes final : public ui::Toolkit {
  public:
    explicit RealBoxes(std::string appPath) : appPath_(std::move(appPath)) {}
    int MsgBox(const std::string& text, int style, const std::string& title) override {
        return real_.MsgBox(text, style, title);
    }
    std::string InputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultText) override {
        return real_.InputBox(prompt, title, defaultText);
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

// The repeats of Enter held down, as X sends them to whatever has the focus: every 40 ms a
// release and a press of the same moment, which Qt marks as a repeat only when it has read
// both at once (here two pairs in three).
void EnterRepeats(int count, quint64& clockMs) {
    for (int i = 0; i < count; ++i) {
        clockMs += 40;
        for (QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress}) {
            QKeyEvent repeat(type, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"),
                             i % 3 != 0);
            repeat.setTimestamp(clockMs);
            if (QWidget* focus = QApplication::focusWidget())
                QApplication::sendEvent(focus, &repeat);
        }
    }
}

TEST(DemoInstallation, EnterHeldOnOkShowsTheQuestionAndAnswersNothing) {
    testing_support::TemporaryDirectory directory;
    const auto demo = testing_support::MakeDemoInstallation(directory.Path() / "demo");
    testing_support::ScopedWinePrefix prefix(demo.prefix);
    const fs::path program = directory.Path() / "program";
    fs::create_directories(program);
    fs::copy_file(fs::path(QUARVELO_TEST_DATA) / "mdb" / "taric-sample.mdb", program / "Taric.mdb");
    settings::VarGlobali = {};

    RealBoxes toolkit(program.string());
    app::fmAgtr form(toolkit);
    form.Window().ShowModeless();
    QWidget* ok = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "fmAgtr" && top->isVisible())
            ok = top->findChild<QPushButton*>(QStringLiteral("cmdOK"));
    ASSERT_NE(ok, nullptr);
    ok->window()->activateWindow();
    QApplication::setActiveWindow(ok->window());
    ok->setFocus(Qt::TabFocusReason);

    // Every box that comes up is recorded; the question is closed once the repeats are over,
    // any other box at once (it should never come).
    std::vector<std::string> boxes;
    bool repeated = false;
    quint64 clockMs = 1000;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        boxes.push_back(box->text().toStdString());
        if (boxes.size() == 1) {
            box->activateWindow();
            QApplication::setActiveWindow(box);
            EnterRepeats(40, clockMs);
            repeated = true;
            if (!box->isVisible()) return;  // answered by a repeat: the failure shows below
        }
        box->reject();
    });
    closer.start(0);

    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    press.setTimestamp(clockMs);
    QApplication::sendEvent(ok, &press);  // returns once the run behind "OK" has ended
    EnterRepeats(40, clockMs);            // and the key is still held on the window
    closer.stop();

    EXPECT_TRUE(repeated);
    ASSERT_EQ(boxes.size(), 1u) << boxes.back();
    EXPECT_EQ(boxes[0].rfind("Questo aggiornamento sostituisce completamente", 0), 0u) << boxes[0];
    EXPECT_EQ(CodeCount(demo.database), 3);
    EXPECT_EQ(form.Window().cmdCancel().Caption(), "Annulla");
    form.Window().Unload();
    settings::VarGlobali = {};
}

}  // namespace
