// The window toolkit over Qt 6 Widgets. Needs a QApplication for everything but AppPath.
// Making it readies the application as the program shows itself: Qt's own texts in Italian,
// the Windows dialog font and a style drawn as Windows draws its dialogs.
#pragma once

#include <memory>
#include <string>

#include "platform/qt/BusyPointer.h"
#include "platform/qt/RefreshThrottle.h"
#include "ui/Toolkit.h"

class QTranslator;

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
    std::unique_ptr<QTranslator> italian_;  // null where the translation is missing
};

}  // namespace qtui
