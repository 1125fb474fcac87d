/*
 * Switches VarGlobali to another profile by loading over it and rolling back by hand: six fields
 * are copied aside, GetVarGlobali overwrites them, and each later refusal writes the copy back
 * before returning false. ProfiloCorrente is not part of the copy, because it changes only after
 * the last refusal. The step numbers handed along let the error report tell where a failure
 * happened.
 */
#include "settings/ProfileSelection.h"

#include <array>

#include "platform/runtime/Conversions.h"
#include "settings/InstallationSettings.h"
#include "settings/SettingsReader.h"
#include "ui/ErrorReport.h"

namespace settings {
namespace {

// The six settings fields, in the order they are saved and put back.
constexpr std::array kFields = {
    &InstallationSettings::PrcSubDataType, &InstallationSettings::PrcAdoConnect,
    &InstallationSettings::PrcAdoProvider, &InstallationSettings::PrcExt,
    &InstallationSettings::PrcDir,         &InstallationSettings::Server,
};
using SavedFields = std::array<std::string, kFields.size()>;

// Saving and putting back take one step per field: firstStep, firstStep + 10, ...
SavedFields Save(app::GuardedRoutine& routine, int firstStep) {
    SavedFields saved;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        routine.Step(firstStep + 10 * static_cast<int>(i));
        // The member pointer picks the field, so Save and PutBack share one order, and a field
        // added to kFields is covered by both; the step ranges at the callers then grow by 10.
        saved[i] = VarGlobali.*kFields[i];
    }
    return saved;
}

void PutBack(const SavedFields& saved, app::GuardedRoutine& routine, int firstStep) {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        routine.Step(firstStep + 10 * static_cast<int>(i));
        VarGlobali.*kFields[i] = saved[i];
    }
}

}  // namespace

bool SelezionaProfilo(ui::Toolkit& toolkit, ui::CaptionControl& frame1,
                      const std::string& profilo) {
    app::GuardedRoutine routine("Routine fmAgtr:SelezionaProfilo, linea ");
    bool result = false;
    try {
        routine.Step(20);
        result = false;
        routine.Step(30);
        // Leaves before anything is copied or loaded, so there is nothing to put back.
        if (profilo.empty()) return result;

        // Must come before GetVarGlobali, which overwrites the fields in place.
        const SavedFields saved = Save(routine, 60);  // steps 60 to 110

        routine.Step(120);
        // GetVarGlobali has already shown its own report, so no second message follows. It may
        // have stopped halfway: an error at its step 60 leaves the first three fields new and the
        // other three old.
        if (!GetVarGlobali(toolkit, profilo)) {
            PutBack(saved, routine, 130);  // steps 130 to 180
            return result;
        }

        routine.Step(210);
        if (VarGlobali.PrcSubDataType == "?") {
            routine.Step(220);
            // The load has already succeeded here; the flag only chooses the message, so that it
            // names the registry path of the store in force.
            if (GetSystemInst()) {
                routine.Step(230);
                toolkit.MsgBox(
                    "Nessuna installazione di Quarvelo rilevata nel profilo "
                    "'HKEY_LOCAL_MACHINE\\Software\\Zaf\\Quarvelo\\" +
                        profilo + "'.",
                    ui::kStyleExclamation, "Messaggio di Quarvelo NEt");
            } else {
                routine.Step(250);
                toolkit.MsgBox(
                    "Nessuna installazione di Quarvelo rilevata nel profilo "
                    "'HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Quarvelo\\" +
                        profilo + "'.",
                    ui::kStyleExclamation, ui::kTitle);
            }
            PutBack(saved, routine, 270);  // steps 270 to 320
            return result;
        }

        routine.Step(350);
        // Nothing is trimmed, so whatever is not exactly "S" or "s" brings the question, the empty
        // default for a missing value included.
        if (runtime::UCase(VarGlobali.Server) != "S") {
            routine.Step(360);
            const int answer = toolkit.MsgBox(
                "L'installazione di Quarvelo, nel profilo '" + runtime::UCase(profilo) +
                    "', su questa macchina risulta essere di tipo Client e non Server, "
                    "procedere ugualmente?",
                ui::kStyleQuestionDefaultNo, ui::kTitle);
            // Only No restores the old settings; another answer accepts the client installation.
            if (answer == ui::vbNo) {
                PutBack(saved, routine, 370);  // steps 370 to 420
                return result;
            }
        }

        routine.Step(460);
        VarGlobali.ProfiloCorrente = profilo;
        routine.Step(470);
        frame1.SetCaption("Aggiornamento installazione profilo: " +
                          runtime::UCase(VarGlobali.ProfiloCorrente));
        routine.Step(480);
        // Reached only once the caption is set too; an error before this line leaves the result
        // false.
        result = true;
    } catch (...) {
        routine.Report(toolkit);  // step 500: nothing is put back
    }
    return result;
}

}  // namespace settings
