// The update window's code: its handlers, its busy flag and the window it drives.
#pragma once

#include <cstdint>
#include <memory>

#include "app/Toolkit.h"

namespace app {

class fmAgtr : public ui::UpdateWindowEvents {
  public:
    explicit fmAgtr(ui::Toolkit& toolkit);
    ~fmAgtr() override;
    fmAgtr(const fmAgtr&) = delete;
    fmAgtr& operator=(const fmAgtr&) = delete;

    // Shows the window modally (loading it first) and returns once it has been unloaded.
    void Show();
    ui::UpdateWindow& Window() { return *window_; }

    void Form_Load() override;
    void Form_QueryUnload(bool& cancel, std::int16_t reason) override;
    void cmdOK_Click() override;
    void cmdCancel_Click() override;
    void cmdProfilo_Click() override;

    // True while the replacement runs; the close guard reads it.
    bool bInAggiornamento = false;

  protected:
    ui::Toolkit& toolkit_;

  private:
    std::unique_ptr<ui::UpdateWindow> window_;
};

}  // namespace app
