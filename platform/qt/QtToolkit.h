// The window toolkit over Qt 6 Widgets. Needs a QApplication for everything but AppPath.
#pragma once

#include <memory>
#include <string>

#include "platform/qt/BusyPointer.h"
#include "platform/qt/RefreshThrottle.h"
#include "ui/Toolkit.h"

namespace qtui {

class QtToolkit final : public ui::Toolkit {
  public:
    QtToolkit();
    ~QtToolkit() override;

    int MsgBox(const std::string& text, int style, const std::string& title) override;
    std::string InputBox(const std::string& prompt, const std::string& title,
                         const std::string& defaultText) override;
    // Shows the latest values of the controls, then handles the pending events.
    void DoEvents() override;
    void SetMousePointer(int pointer) override;
    std::string AppPath() const override;
    std::unique_ptr<ui::UpdateWindow> CreateUpdateWindow(ui::UpdateWindowEvents& events) override;

  private:
    // Shared with the windows, which may outlive the toolkit.
    std::shared_ptr<RefreshThrottle> throttle_;
    BusyPointer pointer_;
};

}  // namespace qtui
