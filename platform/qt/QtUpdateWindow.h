// The update window over Qt 6 Widgets: a fixed top-level window with a group box holding the
// two labels and the progress bar, and three push buttons at its right.
//
// "Loaded" is the window's life as the program sees it: loading runs Form_Load, unloading asks
// Form_QueryUnload, hides the window and puts every control back to its starting state, so a
// later load starts afresh. The widgets themselves live as long as this object.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/qt/QtControls.h"
#include "platform/qt/RefreshThrottle.h"
#include "ui/Toolkit.h"

class QEventLoop;
class QWidget;

namespace qtui {

class HeldKeyFilter;
class UpdateForm;

class QtUpdateWindow final : public ui::UpdateWindow {
  public:
    static constexpr const char* kCaption =
        "Quarvelo NET - Aggiornamento codici nomenclature combinate";

    QtUpdateWindow(ui::UpdateWindowEvents& events, std::shared_ptr<RefreshThrottle> throttle);
    ~QtUpdateWindow() override;
    QtUpdateWindow(const QtUpdateWindow&) = delete;
    QtUpdateWindow& operator=(const QtUpdateWindow&) = delete;

    ui::CaptionControl& Frame1() override { return *frame1_; }
    ui::CaptionControl& Label1() override { return *label1_; }
    ui::CaptionControl& lbProgr() override { return *lbProgr_; }
    ui::ProgressBarControl& pbProgr() override { return *pbProgr_; }
    ui::ButtonControl& cmdOK() override { return *cmdOK_; }
    ui::ButtonControl& cmdCancel() override { return *cmdCancel_; }
    ui::ButtonControl& cmdProfilo() override { return *cmdProfilo_; }

    void ShowModeless() override;
    void ShowModal() override;
    void Unload() override;
    bool Loaded() const override { return loaded_; }

    // The top-level widget; its children carry the controls' names as object names.
    QWidget& Form();

  private:
    friend class UpdateForm;

    void Load();
    void Show();
    // Asks Form_QueryUnload for reason; unloads unless it cancels. True when unloaded.
    bool RequestUnload(std::int16_t reason);
    void FinishUnload();
    // Runs a click handler from a Qt signal, where no exception may pass.
    void Dispatch(void (ui::UpdateWindowEvents::*handler)());

    ui::UpdateWindowEvents& events_;
    std::shared_ptr<RefreshThrottle> throttle_;
    std::unique_ptr<UpdateForm> form_;  // before the controls, which refer to its widgets
    std::unique_ptr<HeldKeyFilter> heldKeys_;
    std::unique_ptr<FrameCaption> frame1_;
    std::unique_ptr<LabelCaption> label1_;
    std::unique_ptr<LabelCaption> lbProgr_;
    std::unique_ptr<ProgressBar> pbProgr_;
    std::unique_ptr<PushButton> cmdOK_;
    std::unique_ptr<PushButton> cmdCancel_;
    std::unique_ptr<PushButton> cmdProfilo_;
    bool loaded_ = false;
    bool placed_ = false;              // centred on the screen once, at its first show
    QEventLoop* modalLoop_ = nullptr;  // the loop of a running ShowModal
};

}  // namespace qtui
