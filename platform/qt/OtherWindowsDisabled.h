// While a box is up, every other window of the program takes no input, as Windows disables
// the owner of a box: Qt's modality keeps the mouse and the keyboard away from them, but not
// an accessibility action (a screen reader's or an automation tool's "press"), which reaches a
// widget directly and is refused only by a disabled one. So the controls of those windows are
// disabled (not the windows themselves: a box is a child of its owner, and would be disabled
// with it), and enabled again afterwards, each window with its focus where it was.
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

namespace qtui {

class OtherWindowsDisabled {
  public:
    // Disables the enabled controls of every visible top-level window but `box`.
    explicit OtherWindowsDisabled(const QWidget& box);
    ~OtherWindowsDisabled();  // enables them again
    OtherWindowsDisabled(const OtherWindowsDisabled&) = delete;
    OtherWindowsDisabled& operator=(const OtherWindowsDisabled&) = delete;

  private:
    struct Window {
        QPointer<QWidget> window;
        QPointer<QWidget> focus;                  // the widget that had its focus
        std::vector<QPointer<QWidget>> controls;  // the ones disabled here
    };
    std::vector<Window> windows_;
};

}  // namespace qtui
