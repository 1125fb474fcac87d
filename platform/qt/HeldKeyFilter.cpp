#include "platform/qt/HeldKeyFilter.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>

#include "platform/qt/QtMessageBox.h"

namespace qtui {

namespace {

// Whether a button of the receiver's window answers the letter `key` (its underlined one).
bool IsButtonLetter(int key, const QObject* receiver) {
    const auto* widget = qobject_cast<const QWidget*>(receiver);
    const QChar letter = LetterOfKey(key);
    if (widget == nullptr || !letter.isLetter()) return false;
    for (const QAbstractButton* button : widget->window()->findChildren<QAbstractButton*>())
        if (MnemonicOf(button->text()) == letter) return true;
    return false;
}

// Whether `key` answers at `receiver`: Enter and Escape press a dialog's buttons wherever the
// focus is, and so does a button's letter; Space presses only the button that has it, and
// elsewhere types a space.
bool Answers(int key, const QObject* receiver) {
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            return true;
        case Qt::Key_Space:
            return qobject_cast<const QAbstractButton*>(receiver) != nullptr;
        default:
            return IsButtonLetter(key, receiver);
    }
}

}  // namespace

HeldKeyFilter::HeldKeyFilter(QWidget& window) : window_(window) {
    pairWait_.setSingleShot(true);
    pairWait_.setInterval(kPairWaitMs);
    connect(&pairWait_, &QTimer::timeout, this, [this] { DeliverHeldRelease(); });
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

HeldKeyFilter::~HeldKeyFilter() {
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool HeldKeyFilter::eventFilter(QObject* receiver, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::WindowActivate || type == QEvent::WindowDeactivate ||
         type == QEvent::WindowBlocked || type == QEvent::WindowUnblocked) &&
        receiver == &window_) {
        // The releases of the keys held while another window has the keyboard go there (a
        // window behind a box gets none); a button that loses the focus lets go of its Space
        // by itself.
        pressed_.clear();
        heldRelease_.reset();
        pairWait_.stop();
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    if (event == delivering_) return false;
    const auto* widget = qobject_cast<const QWidget*>(receiver);
    if (widget == nullptr || widget->window() != &window_) return false;
    return Drops(receiver, static_cast<const QKeyEvent&>(*event));
}

bool HeldKeyFilter::Drops(QObject* receiver, const QKeyEvent& key) {
    if (!Answers(key.key(), receiver)) return false;
    // Times are those of the window system; a key event made in code has none.
    const quint64 time = key.timestamp();
    if (key.type() == QEvent::KeyRelease) {
        lastReleasedKey_ = key.key();
        lastReleaseTime_ = time;
    }
    if (key.isAutoRepeat()) return true;

    // A key the focus widget leaves alone goes on to its parents: that is the same key event,
    // already let through where it arrived.
    const QWidget* focus = window_.focusWidget();
    if (receiver != (focus != nullptr ? focus : &window_)) return false;

    if (key.type() == QEvent::KeyPress) {
        if (time != 0 && key.key() == lastReleasedKey_ && time == lastReleaseTime_) {
            // The press of a repeat: the release before it was one too, and a release held
            // back for it is dropped with it; the button stays down.
            heldRelease_.reset();
            pairWait_.stop();
            return true;
        }
        if (heldRelease_) DeliverHeldRelease();
        if (std::find(pressed_.begin(), pressed_.end(), key.key()) != pressed_.end()) return true;
        pressed_.push_back(key.key());
        return false;
    }

    const auto held = std::find(pressed_.begin(), pressed_.end(), key.key());
    if (held == pressed_.end()) return true;
    if (key.key() == Qt::Key_Space && time != 0) {
        if (heldRelease_) DeliverHeldRelease();
        heldRelease_.reset(key.clone());
        heldReleaseReceiver_ = receiver;
        pairWait_.start();
        return true;
    }
    pressed_.erase(held);
    return false;
}

void HeldKeyFilter::DeliverHeldRelease() {
    pairWait_.stop();
    const std::unique_ptr<QKeyEvent> release = std::move(heldRelease_);
    if (!release) return;
    const auto held = std::find(pressed_.begin(), pressed_.end(), release->key());
    if (held != pressed_.end()) pressed_.erase(held);
    if (heldReleaseReceiver_ == nullptr) return;
    delivering_ = release.get();
    QCoreApplication::sendEvent(heldReleaseReceiver_, release.get());
    delivering_ = nullptr;
}

}  // namespace qtui
