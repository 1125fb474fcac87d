// A push button of the update window that Enter presses when it has the focus, as Space
// does, the way a Windows user expects. It never becomes the window's default button: Enter
// only ever presses the button that has the focus.
#pragma once

#include <QPushButton>

namespace qtui {

class EnterKeyButton final : public QPushButton {
  public:
    explicit EnterKeyButton(QWidget* parent);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace qtui
