// While a box is up, every other window of the program takes no input, as Windows disables
// the owner of a box: Qt's modality keeps the mouse and the keyboard away from them, but not
// an accessibility action (a screen reader's or an automation tool's "press"), which reaches a
// widget directly and is refused only by a disabled one. So the controls that take input (the
// buttons, anything that takes the focus) are disabled, and enabled again afterwards, each
// window with its focus where it was. Not the windows themselves: a box is a child of its
// owner, and would be disabled with it.
//
// Like a Windows owner, the window looks as it did: a control disabled here keeps the colours
// it had, and the labels are left alone.
#pragma once

#include <QPalette>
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
    struct Control {
        QPointer<QWidget> widget;
        QPalette palette;   // its own, when it had one set
        bool ownPalette{};  // else it follows its parent's
    };
    struct Window {
        QPointer<QWidget> window;
        QPointer<QWidget> focus;  // the widget that had its focus
        std::vector<Control> controls;
    };
    std::vector<Window> windows_;
};

}  // namespace qtui
