// The update window's code: its handlers, its busy flag and the window it drives.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/Toolkit.h"
#include "update/Connections.h"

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
    // The source and destination connections; each run creates them anew, and after a failed
    // run they stay open until the next run or the end of the window.
    update::Connections connections;

  protected:
    ui::Toolkit& toolkit_;

  private:
    std::unique_ptr<ui::UpdateWindow> window_;
};

}  // namespace app
