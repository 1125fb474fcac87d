#include "app/fmAgtr.h"

#include "settings/ProfileSelection.h"
#include "ui/ErrorReport.h"
#include "update/CopiaTaric.h"

namespace app {
namespace {

// Both profile prompts ask with the same box, always offering the default profile.
const std::string kProfilePrompt = "Inserire il nome del profilo in cui è intallato Quarvelo:";
const std::string kDefaultProfile = "Quarvelo";

}  // namespace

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
        routine.Step(40);
        std::string profilo = kDefaultProfile;
        for (;;) {
            routine.Step(50);
            if (settings::SelezionaProfilo(toolkit_, window_->Frame1(), profilo)) return;
            routine.Step(60);
            profilo = toolkit_.InputBox(kProfilePrompt, ui::kTitle, kDefaultProfile);
            routine.Step(70);
            if (profilo.empty()) break;
        }
        // An empty answer, or a cancel: the window goes, and with it the program.
        routine.Step(80);
        window_->Unload();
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
    GuardedRoutine routine("Routine fmAgtr:cmdOK_Click, linea ");
    try {
        routine.Step(20);
        update::CopiaTaric(toolkit_, {*window_, bInAggiornamento, connections});
    } catch (...) {
        routine.Report(toolkit_);  // 40; the window stays open
    }
}

void fmAgtr::cmdCancel_Click() { window_->Unload(); }

void fmAgtr::cmdProfilo_Click() {
    GuardedRoutine routine("Routine fmAgtr:cmdProfilo_Click, linea ");
    try {
        routine.Step(20);
        bool repeat = true;
        for (;;) {
            routine.Step(30);
            if (!repeat) break;
            routine.Step(40);
            repeat = false;
            routine.Step(50);
            const std::string profilo =
                toolkit_.InputBox(kProfilePrompt, ui::kTitle, kDefaultProfile);
            // 60: an empty answer ends this pass, and with it the loop; the profile selected
            // before stays in force.
            routine.Step(60);
            if (profilo.empty()) continue;
            routine.Step(70);
            if (!settings::SelezionaProfilo(toolkit_, window_->Frame1(), profilo)) repeat = true;
        }
    } catch (...) {
        routine.Report(toolkit_);  // 110
    }
}

}  // namespace app
