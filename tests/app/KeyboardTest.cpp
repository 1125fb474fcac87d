// Keys as a Windows user presses them, offscreen: Enter and Space on the focused push button
// of the update window and of the message and input boxes press that button, and only that;
// a key held down presses nothing more until it is pressed anew.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>

#include "platform/qt/QtToolkit.h"
#include "platform/qt/QtUpdateWindow.h"
#include "tests/support/NoEvents.h"

namespace {

// Sends a key the way the window system does: a press, then a release, to the widget that
// has the keyboard focus.
void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "no widget has the focus";
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(focus, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(focus, &release);
}

// A key held down, as the window system repeats it once its delay is over: pairs of a release
// and a press, each marked as a repeat, then (for a key whose press went elsewhere) its
// release, with no press before it.
void HoldKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
    for (int i = 0; i < 25; ++i) {
        for (QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress}) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr) << "no widget has the focus";
            QKeyEvent repeat(type, key, modifiers, text, true);
            QApplication::sendEvent(focus, &repeat);
        }
    }
}

void ReleaseKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "no widget has the focus";
    QKeyEvent release(QEvent::KeyRelease, key, modifiers,
                      key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r"));
    QApplication::sendEvent(focus, &release);
}

void Focus(QWidget& widget) {
    widget.window()->activateWindow();
    QApplication::setActiveWindow(widget.window());
    widget.setFocus(Qt::TabFocusReason);
}

struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* name;
};
const Key kPressKeys[] = {
    {Qt::Key_Return, Qt::NoModifier, "Return"},
    {Qt::Key_Enter, Qt::KeypadModifier, "keypad Enter"},
    {Qt::Key_Space, Qt::NoModifier, "Space"},
};

class CountingEvents final : public testing_support::NoEvents {
  public:
    void cmdOK_Click() override { clicks += "OK "; }
    void cmdCancel_Click() override { clicks += "Annulla "; }
    void cmdProfilo_Click() override { clicks += "Profilo "; }
    std::string clicks;
};

TEST(Keyboard, EnterOrSpaceOnAFocusedWindowButtonPressesThatButtonOnce) {
    qtui::QtToolkit toolkit;
    CountingEvents events;
    auto window = toolkit.CreateUpdateWindow(events);
    window->ShowModeless();
    QWidget& form = dynamic_cast<qtui::QtUpdateWindow&>(*window).Form();
    const std::pair<const char*, const char*> buttons[] = {
        {"cmdOK", "OK "}, {"cmdCancel", "Annulla "}, {"cmdProfilo", "Profilo "}};
    for (const auto& [name, click] : buttons) {
        auto* button = form.findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr);
        for (const Key& key : kPressKeys) {
            SCOPED_TRACE(std::string(name) + ", " + key.name);
            events.clicks.clear();
            Focus(*button);
            ASSERT_TRUE(button->hasFocus());
            PressKey(key.key, key.modifiers);
            EXPECT_EQ(events.clicks, click);
        }
    }

    // Enter with a modifier is not a press, a held Enter presses once, and no button ever
    // becomes the default one.
    auto* ok = form.findChild<QPushButton*>(QStringLiteral("cmdOK"));
    events.clicks.clear();
    Focus(*ok);
    PressKey(Qt::Key_Return, Qt::ControlModifier);
    PressKey(Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(events.clicks, "");
    for (const Key& key : kPressKeys) {
        SCOPED_TRACE(std::string("held ") + key.name);
        HoldKey(key.key, key.modifiers);
        ReleaseKey(key.key, key.modifiers);
        EXPECT_EQ(events.clicks, "");
    }
    for (QPushButton* button : form.findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
        EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
    }

    window->Unload();
}

// Runs `act` on the box once its modal loop is running.
void WhenTheBoxIsUp(std::function<void(QDialog&)> act) {
    QTimer::singleShot(0, [act] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            ADD_FAILURE() << "no box is up";
            return;
        }
        // Offscreen, a window becomes active only when asked.
        box->activateWindow();
        QApplication::setActiveWindow(box);
        act(*box);
        if (box->isVisible()) {
            ADD_FAILURE() << "the key did not close the box";
            box->reject();
        }
    });
}

QPushButton* ButtonCalled(QDialog& box, const QString& text) {
    for (QPushButton* button : box.findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

TEST(Keyboard, EnterOrSpaceOnAFocusedMessageBoxButtonAnswersWithIt) {
    struct Case {
        int style;
        const char* focused;  // nullptr: the focus the box starts with
        int answer;
    };
    const Case cases[] = {
        {36, nullptr, ui::vbYes}, {36, "Sì", ui::vbYes},  {36, "No", ui::vbNo},
        {292, nullptr, ui::vbNo}, {292, "Sì", ui::vbYes}, {292, "No", ui::vbNo},
        {16, nullptr, ui::vbOK},  {64, "OK", ui::vbOK},
    };
    qtui::QtToolkit toolkit;
    for (const Case& c : cases) {
        for (const Key& key : kPressKeys) {
            SCOPED_TRACE(std::to_string(c.style) + ", " + (c.focused ? c.focused : "start") + ", " +
                         key.name);
            WhenTheBoxIsUp([&c, &key](QDialog& box) {
                if (c.focused != nullptr) {
                    QPushButton* button = ButtonCalled(box, QString::fromUtf8(c.focused));
                    ASSERT_NE(button, nullptr);
                    Focus(*button);
                }
                PressKey(key.key, key.modifiers);
            });
            EXPECT_EQ(toolkit.MsgBox("Procedere?", c.style, "Messaggio di Quarvelo NET"), c.answer);
        }
    }
}

TEST(Keyboard, EnterInTheInputBoxConfirmsOrPressesTheFocusedButton) {
    struct Case {
        const char* focused;  // nullptr: the edit field, where the focus starts
        Qt::Key key;
        std::string answer;
    };
    const Case cases[] = {
        {nullptr, Qt::Key_Return, "Sede"}, {nullptr, Qt::Key_Enter, "Sede"},
        {"OK", Qt::Key_Return, "Sede"},    {"OK", Qt::Key_Space, "Sede"},
        {"Annulla", Qt::Key_Return, ""},   {"Annulla", Qt::Key_Space, ""},
    };
    qtui::QtToolkit toolkit;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.focused ? c.focused : "edit field") + ", " +
                     std::to_string(c.key));
        WhenTheBoxIsUp([&c](QDialog& box) {
            if (c.focused != nullptr) {
                QPushButton* button = ButtonCalled(box, QString::fromLatin1(c.focused));
                ASSERT_NE(button, nullptr);
                Focus(*button);
            } else {
                ASSERT_NE(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr);
            }
            PressKey(c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        });
        EXPECT_EQ(toolkit.InputBox("Inserire il nome del profilo:", "Quarvelo", "Sede"), c.answer);
    }
}

// The answer of a box of `style` to a press at the focus it starts with: its default button.
int StartAnswer(int style) {
    if (style == ui::kStyleQuestion) return ui::vbYes;
    if (style == ui::kStyleQuestionDefaultNo) return ui::vbNo;
    return ui::vbOK;
}

TEST(Keyboard, AKeyHeldDownAnswersNoBoxUntilItIsPressedAnew) {
    qtui::QtToolkit toolkit;
    for (int style : {ui::kStyleStop, ui::kStyleQuestion, ui::kStyleExclamation,
                      ui::kStyleInformation, ui::kStyleQuestionDefaultNo}) {
        for (const Key& key : kPressKeys) {
            SCOPED_TRACE(std::to_string(style) + ", " + key.name);
            WhenTheBoxIsUp([&key](QDialog& box) {
                HoldKey(key.key, key.modifiers);
                ReleaseKey(key.key, key.modifiers);
                EXPECT_TRUE(box.isVisible()) << "the held key answered";
                PressKey(key.key, key.modifiers);
            });
            EXPECT_EQ(toolkit.MsgBox("Procedere?", style, "Messaggio di Quarvelo NET"),
                      StartAnswer(style));
        }
    }

    struct Case {
        const char* focused;  // nullptr: the edit field, where the focus starts
        Qt::Key key;
        std::string answer;
    };
    const Case cases[] = {
        {nullptr, Qt::Key_Return, "Sede"}, {nullptr, Qt::Key_Enter, "Sede"},
        {"OK", Qt::Key_Return, "Sede"},    {"OK", Qt::Key_Space, "Sede"},
        {"Annulla", Qt::Key_Return, ""},   {"Annulla", Qt::Key_Space, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.focused ? c.focused : "edit field") + ", " +
                     std::to_string(c.key));
        const Qt::KeyboardModifiers modifiers =
            c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        WhenTheBoxIsUp([&c, modifiers](QDialog& box) {
            if (c.focused != nullptr) {
                QPushButton* button = ButtonCalled(box, QString::fromLatin1(c.focused));
                ASSERT_NE(button, nullptr);
                Focus(*button);
            }
            HoldKey(c.key, modifiers);
            ReleaseKey(c.key, modifiers);
            EXPECT_TRUE(box.isVisible()) << "the held key answered";
            PressKey(c.key, modifiers);
        });
        EXPECT_EQ(toolkit.InputBox("Inserire il nome del profilo:", "Quarvelo", "Sede"), c.answer);
    }
}

}  // namespace
