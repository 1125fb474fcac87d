// A key held down answers nothing by itself. While a key is held the window system repeats it
// (after 0.66 s under X), and Qt's push buttons and dialogs take every repeated press of Enter
// as a new one: Enter held on "OK" would open the confirmation, answer its "Sì" and close the
// completion box, with nobody having answered anything.
//
// The filter guards one top-level window (a message box, the input box, the update window).
// Of the keys that answer there (Enter, Return and Escape anywhere, Space on a push button, the
// underlined letter of a button)
// it drops, before any widget of that window sees them:
//  - a repeat, press or release, as Qt marks it;
//  - a repeat Qt left unmarked: X sends each repeat as a release and a press of the same
//    moment, and Qt marks the pair only when it has both at hand; a press with the time of
//    the release just before it is a repeat;
//  - a second press with no release between;
//  - a release whose press this window did not take: a press that began before the window
//    was up, or in another window, does not act in it.
// A button takes Space at its release, so a release of Space is held back until it is clear
// that no press of the same moment follows it: a few milliseconds, which nobody notices.
// The filter watches the whole application, so that it also sees the widgets a box makes only
// when it is shown; every other window's keys pass untouched.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <vector>

class QKeyEvent;
class QWidget;

namespace qtui {

class HeldKeyFilter final : public QObject {
  public:
    // How long a release of Space waits for a press of the same moment.
    static constexpr int kPairWaitMs = 30;

    // Guards `window` from now on, until destroyed; it must go before the window.
    explicit HeldKeyFilter(QWidget& window);
    ~HeldKeyFilter() override;
    HeldKeyFilter(const HeldKeyFilter&) = delete;
    HeldKeyFilter& operator=(const HeldKeyFilter&) = delete;

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

  private:
    // True when the key event must not reach `receiver`.
    bool Drops(QObject* receiver, const QKeyEvent& key);
    // The held-back release of Space was a real one: it goes to its button now.
    void DeliverHeldRelease();

    QWidget& window_;
    std::vector<int> pressed_;  // answering keys pressed in the window and not yet released
    int lastReleasedKey_ = 0;   // the last release that reached the window, and its time
    quint64 lastReleaseTime_ = 0;
    std::unique_ptr<QKeyEvent> heldRelease_;  // a release of Space, held back
    QPointer<QObject> heldReleaseReceiver_;
    const QKeyEvent* delivering_ = nullptr;  // the held-back release on its way
    QTimer pairWait_;
};

}  // namespace qtui
