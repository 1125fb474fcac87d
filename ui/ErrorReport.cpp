#include "ui/ErrorReport.h"

namespace app {

std::string ErrorReportText(std::string_view label, int step, const runtime::ErrorInfo& error) {
    std::string text(label);
    text += std::to_string(step);
    text += ", errore ";
    text += std::to_string(error.number);
    text += ", descrizione: ";
    text += error.description;
    return text;
}

void ShowErrorReport(ui::Toolkit& toolkit, std::string_view label, int step,
                     const runtime::ErrorInfo& error) {
    toolkit.MsgBox(ErrorReportText(label, step, error), ui::kStyleStop, ui::kTitle);
}

void GuardedRoutine::Report(ui::Toolkit& toolkit) const noexcept {
    const int failingStep = step_;
    try {
        ShowErrorReport(toolkit, label_, failingStep, runtime::CurrentError());
    } catch (...) {
        // Memory ran out for the text, or the toolkit itself failed to show the box: there is
        // nowhere left to report to.
    }
}

}  // namespace app
