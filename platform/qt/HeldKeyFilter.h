// A key held down answers nothing by itself. While a key is held the window system repeats its
// press (after 0.8 s under X), and Qt's push buttons and dialogs take every repeat of Enter as
// a new press: Enter held on "OK" would open the confirmation, answer its "Sì" and close the
// completion box, with nobody having answered anything.
//
// The filter guards one top-level window (a message box, the input box, the update window).
// Of the keys that answer there (Enter, Return and Escape anywhere, Space on a push button)
// it drops, before any widget of that window sees them:
//  - a repeat, press or release, as the window system marks it;
//  - a second press with no release between, a repeat the window system left unmarked;
//  - a release whose press this window did not take: a press that began before the window
//    was up, or in another window, does not act in it.
// It watches the whole application, so that it also sees the widgets a box makes only when
// it is shown; every other window's keys pass untouched.
#pragma once

#include <QObject>
#include <vector>

class QWidget;

namespace qtui {

class HeldKeyFilter final : public QObject {
  public:
    // Guards `window` from now on, until destroyed; it must go before the window.
    explicit HeldKeyFilter(QWidget& window);
    ~HeldKeyFilter() override;
    HeldKeyFilter(const HeldKeyFilter&) = delete;
    HeldKeyFilter& operator=(const HeldKeyFilter&) = delete;

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

  private:
    QWidget& window_;
    std::vector<int> pressed_;  // answering keys pressed in the window and not yet released
};

}  // namespace qtui
