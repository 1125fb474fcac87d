#include "platform/qt/HeldKeyFilter.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>

namespace qtui {

namespace {

// Whether `key` answers at `receiver`: Enter and Escape press a dialog's buttons wherever the
// focus is; Space presses only the button that has it, and elsewhere types a space.
bool Answers(int key, const QObject* receiver) {
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            return true;
        case Qt::Key_Space:
            return qobject_cast<const QAbstractButton*>(receiver) != nullptr;
        default:
            return false;
    }
}

}  // namespace

HeldKeyFilter::HeldKeyFilter(QWidget& window) : window_(window) {
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

HeldKeyFilter::~HeldKeyFilter() {
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool HeldKeyFilter::eventFilter(QObject* receiver, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowDeactivate && receiver == &window_) {
        // The releases of the keys held now go to the window that takes over.
        pressed_.clear();
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    const auto* widget = qobject_cast<const QWidget*>(receiver);
    if (widget == nullptr || widget->window() != &window_) return false;
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (!Answers(key.key(), receiver)) return false;
    if (key.isAutoRepeat()) return true;

    // A key the focus widget leaves alone goes on to its parents: that is the same key press,
    // already let through where it arrived.
    const QWidget* focus = window_.focusWidget();
    if (receiver != (focus != nullptr ? focus : &window_)) return false;

    const auto held = std::find(pressed_.begin(), pressed_.end(), key.key());
    if (type == QEvent::KeyPress) {
        if (held != pressed_.end()) return true;
        pressed_.push_back(key.key());
        return false;
    }
    if (held == pressed_.end()) return true;
    pressed_.erase(held);
    return false;
}

}  // namespace qtui
