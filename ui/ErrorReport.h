// The error report: the one message a guarded routine shows when it fails.
//
// A guarded routine keeps its current step in a GuardedRoutine and wraps its body in one try
// block; its handler calls Report(). An error raised in a callee without a handler of its own
// simply propagates, so the report names the nearest guarded caller and the step of its call:
//
//     GuardedRoutine routine("Routine fmAgtr:cmdOK_Click, linea ");
//     try {
//         routine.Step(20);
//         CopiaTaric();
//     } catch (...) {
//         routine.Report(toolkit);   // names the failing step, not the handler's
//     }
#pragma once

#include <string>
#include <string_view>

#include "platform/runtime/Error.h"
#include "ui/Toolkit.h"

namespace app {

// label + step + ", errore " + number + ", descrizione: " + description.
std::string ErrorReportText(std::string_view label, int step, const runtime::ErrorInfo& error);

// Shows the report with style 16 and the product's title; the answer is not looked at.
void ShowErrorReport(ui::Toolkit& toolkit, std::string_view label, int step,
                     const runtime::ErrorInfo& error);

class GuardedRoutine {
  public:
    explicit GuardedRoutine(std::string label) : label_(std::move(label)) {}

    // Entering a step makes it the current one.
    void Step(int number) { step_ = number; }
    int CurrentStep() const { return step_; }
    const std::string& Label() const { return label_; }

    // Inside a catch block: the error report for the failing step and the error being handled.
    // The step is taken before the error, as the handler reads them. Never throws.
    void Report(ui::Toolkit& toolkit) const noexcept;

  private:
    std::string label_;
    int step_ = 0;
};

}  // namespace app
