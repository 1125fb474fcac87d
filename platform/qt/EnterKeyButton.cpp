#include "platform/qt/EnterKeyButton.h"

#include <QKeyEvent>

namespace qtui {

EnterKeyButton::EnterKeyButton(QWidget* parent) : QPushButton(parent) {
    // Outside a dialog Qt gives a push button nothing to do with Enter; inside one, an
    // auto-default button would turn into the default button when it takes the focus.
    setAutoDefault(false);
    setDefault(false);
}

namespace {

// Return, or the keypad's Enter, with no modifier but the keypad's own.
bool IsEnterKey(const QKeyEvent& event) {
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
    return (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

void EnterKeyButton::keyPressEvent(QKeyEvent* event) {
    if (!IsEnterKey(*event)) {
        QPushButton::keyPressEvent(event);
        return;
    }
    event->accept();
    // A held key presses once, as a held Space does.
    if (!event->isAutoRepeat() && isEnabled()) click();
}

}  // namespace qtui
