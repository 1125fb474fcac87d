#include "app/fmAgtr.h"

#include "app/ErrorReport.h"

namespace app {

fmAgtr::fmAgtr(ui::Toolkit& toolkit)
    : toolkit_(toolkit), window_(toolkit.CreateUpdateWindow(*this)) {}

fmAgtr::~fmAgtr() = default;

void fmAgtr::Show() { window_->ShowModal(); }

void fmAgtr::Form_Load() {
    GuardedRoutine routine("Routine fmAgtr:Form_Load, linea ");
    try {
        routine.Step(10);
        routine.Step(20);
        bInAggiornamento = false;
        routine.Step(30);
        window_->ShowModeless();
    } catch (...) {
        // 130: the report names the step that failed. 140: the window unloads itself, which
        // ends the program; a failure here has no handler left and goes to the caller.
        routine.Report(toolkit_);
        window_->Unload();
    }
}

void fmAgtr::Form_QueryUnload(bool& cancel, std::int16_t reason) {
    // Only the user's own close is refused, and only while the replacement runs.
    if (reason == ui::vbFormControlMenu && bInAggiornamento) cancel = true;
}

void fmAgtr::cmdOK_Click() {
    // The replacement of the codes goes here.
}

void fmAgtr::cmdCancel_Click() { window_->Unload(); }

void fmAgtr::cmdProfilo_Click() {
    // The prompt for another profile goes here.
}

}  // namespace app
