// A box takes every input while it is up, offscreen: the controls of the window behind it that
// take input are disabled (looking as they did), as Windows disables a box's owner, so not even an
// accessibility action (what a screen reader or an automation tool sends, straight to a widget)
// presses its buttons; once the box is answered, the window takes input again with its focus where
// it was.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>

#include "platform/qt/QtToolkit.h"
#include "platform/qt/QtUpdateWindow.h"
#include "tests/app/CountingEvents.h"

namespace {

using testing_support::CountingEvents;

// A button's accessible press is an animated click, which clicks a moment later: the events
// of a while are handled.
void HandleEventsFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// What a screen reader's "press" does: the button's accessible default action.
void AccessibilityPress(QWidget& button) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->actionInterface(), nullptr);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

void Press(QWidget& widget, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(&widget, &release);
}

void ClickItsButton(QDialog& box) {
    auto* message = qobject_cast<QMessageBox*>(&box);
    ASSERT_NE(message, nullptr);
    message->buttons().front()->click();
}

class ModalBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window_->ShowModeless();
        form_ = &dynamic_cast<qtui::QtUpdateWindow&>(*window_).Form();
        ok_ = form_->findChild<QPushButton*>(QStringLiteral("cmdOK"));
        ASSERT_NE(ok_, nullptr);
        form_->activateWindow();
        QApplication::setActiveWindow(form_);
        ok_->setFocus(Qt::TabFocusReason);
    }
    void TearDown() override { window_->Unload(); }

    // Runs `box` with every input tried on the window behind it once it is up; `answer` then
    // closes it.
    void TryTheWindowBehind(const std::function<void()>& box,
                            const std::function<void(QDialog&)>& answer) {
        bool tried = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr) << "no box is up";
            EXPECT_FALSE(ok_->isEnabled());
            EXPECT_TRUE(dialog->isEnabled());
            // The window looks as it did: its labels as they were, its buttons in their colours.
            EXPECT_TRUE(form_->findChild<QWidget*>(QStringLiteral("lbProgr"))->isEnabled());
            auto* profilo = form_->findChild<QPushButton*>(QStringLiteral("cmdProfilo"));
            EXPECT_FALSE(profilo->isEnabled());
            EXPECT_EQ(profilo->palette().color(QPalette::Disabled, QPalette::ButtonText),
                      form_->palette().color(QPalette::Inactive, QPalette::ButtonText));
            for (QPushButton* button : form_->findChildren<QPushButton*>()) {
                AccessibilityPress(*button);
                Press(*button, Qt::Key_Return);
                Press(*button, Qt::Key_Space);
            }
            HandleEventsFor(300);  // the box is still up
            tried = true;
            answer(*dialog);
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the answer did not close the box";
                dialog->reject();
            }
        });
        box();
        EXPECT_TRUE(tried);
    }

    qtui::QtToolkit toolkit_;
    CountingEvents events_;
    std::unique_ptr<ui::UpdateWindow> window_ = toolkit_.CreateUpdateWindow(events_);
    QWidget* form_ = nullptr;
    QPushButton* ok_ = nullptr;
};

TEST_F(ModalBoxTest, TheWindowBehindAMessageBoxTakesNoInputAtAll) {
    TryTheWindowBehind([&] { toolkit_.MsgBox("Profilo inesistente.", 48, ui::kTitle); },
                       ClickItsButton);
    EXPECT_EQ(events_.clicks, "");
    EXPECT_TRUE(ok_->isEnabled());
    EXPECT_EQ(form_->focusWidget(), ok_) << "the focus is back where it was";
    EXPECT_FALSE(ok_->testAttribute(Qt::WA_SetPalette)) << "its colours are its parent's again";
    AccessibilityPress(*ok_);
    HandleEventsFor(300);
    EXPECT_EQ(events_.clicks, "OK ") << "answered, the window takes input again";
}

TEST_F(ModalBoxTest, TheWindowBehindTheInputBoxTakesNoInputAtAll) {
    std::string answer;
    TryTheWindowBehind([&] { answer = toolkit_.InputBox("Profilo:", ui::kTitle, "Sede"); },
                       [](QDialog& box) { box.accept(); });
    EXPECT_EQ(answer, "Sede");
    EXPECT_EQ(events_.clicks, "");
    EXPECT_TRUE(ok_->isEnabled());
    EXPECT_EQ(form_->focusWidget(), ok_);
}

TEST_F(ModalBoxTest, AButtonTheProgramDisabledStaysDisabledAfterTheBox) {
    window_->cmdOK().SetEnabled(false);
    TryTheWindowBehind([&] { toolkit_.MsgBox("Fatto.", 64, ui::kTitle); }, ClickItsButton);
    EXPECT_FALSE(ok_->isEnabled());
    EXPECT_TRUE(form_->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->isEnabled());
    EXPECT_EQ(events_.clicks, "");
}

}  // namespace
