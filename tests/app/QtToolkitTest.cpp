// The Qt toolkit's services on real Qt objects, offscreen: message boxes built but not run,
// the busy pointer, the progress bar's scale and the twips of the layout.
#include "platform/qt/QtToolkit.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

#include <QLabel>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/qt/ProgressScale.h"
#include "platform/qt/QtMessageBox.h"
#include "platform/qt/RefreshThrottle.h"
#include "platform/qt/Twips.h"

namespace {

QStringList ButtonTexts(const QMessageBox& box) {
    QStringList texts;
    for (QAbstractButton* button : box.buttons()) texts << button->text();
    texts.sort();
    return texts;
}

TEST(MessageBoxStyle, MapsEachStyleToIconButtonsAndDefault) {
    struct Case {
        int style;
        QMessageBox::Icon icon;
        QStringList buttons;  // sorted
        QString defaultButton;
        QString escapeButton;
    };
    const Case cases[] = {
        {16, QMessageBox::Critical, {"OK"}, "OK", "OK"},
        {36, QMessageBox::Question, {"No", "Sì"}, "Sì", "No"},
        {48, QMessageBox::Warning, {"OK"}, "OK", "OK"},
        {64, QMessageBox::Information, {"OK"}, "OK", "OK"},
        {292, QMessageBox::Question, {"No", "Sì"}, "No", "No"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        auto box = qtui::BuildMessageBox("Confermi l'aggiornamento dei codici? È tutto pronto.",
                                         c.style, "Messaggio di Quarvelo NET");
        EXPECT_FALSE(box->isVisible());
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(ButtonTexts(*box), c.buttons);
        ASSERT_NE(box->defaultButton(), nullptr);
        EXPECT_EQ(box->defaultButton()->text(), c.defaultButton);
        ASSERT_NE(box->escapeButton(), nullptr);
        EXPECT_EQ(box->escapeButton()->text(), c.escapeButton);
        EXPECT_EQ(box->text(),
                  QString::fromUtf8("Confermi l'aggiornamento dei codici? È tutto pronto."));
        EXPECT_EQ(box->windowTitle(), "Messaggio di Quarvelo NET");
    }
}

TEST(MessageBoxStyle, AnswersFromTheButtonPressed) {
    auto question = qtui::BuildMessageBox("?", 36, "t");
    EXPECT_EQ(qtui::MessageBoxAnswer(*question), ui::vbNo) << "closed without a button";
    question->button(QMessageBox::Yes)->click();
    EXPECT_EQ(qtui::MessageBoxAnswer(*question), ui::vbYes);
    question->button(QMessageBox::No)->click();
    EXPECT_EQ(qtui::MessageBoxAnswer(*question), ui::vbNo);

    auto stop = qtui::BuildMessageBox("!", 16, "t");
    EXPECT_EQ(qtui::MessageBoxAnswer(*stop), ui::vbOK);
    stop->button(QMessageBox::Ok)->click();
    EXPECT_EQ(qtui::MessageBoxAnswer(*stop), ui::vbOK);
}

int OverrideDepth() {
    int depth = 0;
    // Count the stack by popping it, then put it back.
    while (QGuiApplication::overrideCursor() != nullptr) {
        QGuiApplication::restoreOverrideCursor();
        ++depth;
    }
    for (int i = 0; i < depth; ++i) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    return depth;
}

TEST(BusyPointer, StaysBalancedWhateverTheSequence) {
    struct Case {
        std::vector<int> pointers;
        int depth;
    };
    const Case cases[] = {
        {{11}, 1}, {{0}, 0}, {{11, 11, 0}, 0}, {{11, 0, 0, 11}, 1}, {{11, 11, 11}, 1}, {{}, 0},
    };
    for (const Case& c : cases) {
        qtui::QtToolkit toolkit;
        for (int pointer : c.pointers) toolkit.SetMousePointer(pointer);
        EXPECT_EQ(OverrideDepth(), c.depth) << ::testing::PrintToString(c.pointers);
        if (c.depth == 1) {
            EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
    }
    EXPECT_EQ(OverrideDepth(), 0) << "a toolkit that goes takes its pointer with it";
}

TEST(QtToolkit, AppPathHasNoTrailingSeparator) {
    qtui::QtToolkit toolkit;
    const std::string path = toolkit.AppPath();
    ASSERT_FALSE(path.empty());
    EXPECT_NE(path.back(), '/');
    EXPECT_EQ(path, QCoreApplication::applicationDirPath().toStdString());
}

// Runs the program at `command` and returns the directory it prints, without the newline.
std::string AppPathOf(const std::filesystem::path& command) {
    std::string out;
    if (FILE* pipe = ::popen(("'" + command.string() + "'").c_str(), "r")) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        ::pclose(pipe);
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(QtToolkit, AppPathIsWhereTheExecutableReallyLiesWithLinksResolved) {
    namespace fs = std::filesystem;
    const fs::path program = fs::canonical(PRINT_APP_PATH);
    std::string pattern = (fs::temp_directory_path() / "app-path-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path temp = pattern;
    // As the package installs it, a relative link resolved from its own folder, not from the
    // current one: /usr/bin/aggiorna-taric -> ../lib/aggiorna-taric/aggiorna-taric.
    fs::create_directories(temp / "usr" / "bin");
    fs::create_symlink(fs::relative(program, temp / "usr" / "bin"),
                       temp / "usr" / "bin" / "aggiorna-taric");
    // A link to that link, and a linked folder on the way.
    fs::create_symlink(temp / "usr" / "bin" / "aggiorna-taric", temp / "di nuovo");
    fs::create_directory_symlink(program.parent_path(), temp / "cartella");

    EXPECT_EQ(AppPathOf(program), program.parent_path().string());
    for (const fs::path& command : {temp / "usr" / "bin" / "aggiorna-taric", temp / "di nuovo",
                                    temp / "cartella" / program.filename()}) {
        EXPECT_EQ(AppPathOf(command), program.parent_path().string()) << command;
    }
    fs::remove_all(temp);
}

TEST(ProgressScale, KeepsWholeBoundsAndTheProportion) {
    using qtui::ProgressSteps;
    EXPECT_EQ(qtui::ToProgressSteps(0, 100, 0), (ProgressSteps{0, 100, 0}));
    EXPECT_EQ(qtui::ToProgressSteps(0, 1000, 999), (ProgressSteps{0, 1000, 999}));
    EXPECT_EQ(qtui::ToProgressSteps(-50, 50, 0), (ProgressSteps{-50, 50, 0}));
    EXPECT_EQ(qtui::ToProgressSteps(0, 1000, 1500), (ProgressSteps{0, 1000, 1000}));
    EXPECT_EQ(qtui::ToProgressSteps(0, 1000, -3), (ProgressSteps{0, 1000, 0}));
    EXPECT_EQ(qtui::ToProgressSteps(0, 0.5f, 0.25f), (ProgressSteps{0, 10000, 5000}));
    EXPECT_EQ(qtui::ToProgressSteps(0, 3e9f, 1.5e9f), (ProgressSteps{0, 10000, 5000}));
    EXPECT_EQ(qtui::ToProgressSteps(10, 10, 10), (ProgressSteps{0, 1, 0})) << "empty range";
    EXPECT_EQ(qtui::ToProgressSteps(0, NAN, 1), (ProgressSteps{0, 1, 0}));
}

TEST(RefreshThrottle, HoldsChangesBackUntilTheFlushThenShowsTheLatest) {
    qtui::RefreshThrottle throttle(std::chrono::hours(1));
    QLabel label;
    int applied = 0;
    qtui::ThrottledProperty<std::string, QLabel> caption(
        throttle, label, "", [&applied](QLabel& widget, const std::string& text) {
            ++applied;
            widget.setText(QString::fromStdString(text));
        });
    caption.Set("1");  // nothing painted yet: straight through
    EXPECT_EQ(label.text(), "1");
    for (int i = 2; i <= 1000; ++i) caption.Set(std::to_string(i));
    EXPECT_EQ(caption.Get(), "1000");
    EXPECT_EQ(label.text(), "1") << "within the interval the widget is left alone";
    EXPECT_TRUE(throttle.HasPending());
    throttle.Flush();
    EXPECT_EQ(label.text(), "1000");
    EXPECT_EQ(applied, 2);
    EXPECT_FALSE(throttle.HasPending());
}

TEST(RefreshThrottle, AForgottenChangeIsNeverApplied) {
    qtui::RefreshThrottle throttle(std::chrono::hours(1));
    QLabel label;
    {
        qtui::ThrottledProperty<std::string, QLabel> caption(
            throttle, label, "", [](QLabel& widget, const std::string& text) {
                widget.setText(QString::fromStdString(text));
            });
        caption.Set("a");
        caption.Set("b");
    }
    throttle.Flush();  // would touch the destroyed property if it were still queued
    EXPECT_EQ(label.text(), "a");
}

TEST(Twips, FifteenToAPixelAt96DpiAndScaledAbove) {
    EXPECT_EQ(qtui::TwipsToPixels(7440, 96), 496);
    EXPECT_EQ(qtui::TwipsToPixels(5985, 96), 399);
    EXPECT_EQ(qtui::TwipsToPixels(7440, 192), 992);
    EXPECT_EQ(qtui::TwipsToPixels(225, 120), 19);  // 18.75
    EXPECT_EQ(qtui::TwipsToPixels(7440, 72), 496) << "never below the design size";
}

}  // namespace
