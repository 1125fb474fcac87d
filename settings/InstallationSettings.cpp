/*
 * Fills the shared VarGlobali one field at a time, and looks up a profile's database name and
 * password on demand without keeping them there. Each read goes through LeggiImpostazione, which
 * picks the store anew at every call. An error report names the step last set, so each step number
 * must be set before the read it covers.
 */
#include "settings/InstallationSettings.h"

#include "platform/runtime/Conversions.h"
#include "settings/SettingsReader.h"
#include "ui/ErrorReport.h"

namespace settings {

InstallationSettings VarGlobali;

bool GetVarGlobali(ui::Toolkit& toolkit, const std::string& profilo) {
    app::GuardedRoutine routine("Routine Vendalisco:GetVarGlobali, linea ");
    bool result = false;
    try {
        routine.Step(20);
        result = false;
        routine.Step(30);
        // The "?" default is the mark SelezionaProfilo tests to refuse the profile.
        VarGlobali.PrcSubDataType = LeggiImpostazione("QUARVELO", profilo, "PrcSubDataType", "?");
        routine.Step(40);
        VarGlobali.PrcAdoConnect = LeggiImpostazione("QUARVELO", profilo, "PrcAdoConnect", "");
        routine.Step(50);
        VarGlobali.PrcAdoProvider = LeggiImpostazione("QUARVELO", profilo, "PrcAdoProvider", "");
        routine.Step(60);
        VarGlobali.PrcExt = LeggiImpostazione("QUARVELO", profilo, "PrcExt", "");
        routine.Step(70);
        VarGlobali.PrcDir = LeggiImpostazione("QUARVELO", profilo, "PrcDir", "");
        routine.Step(80);
        VarGlobali.Server = LeggiImpostazione("QUARVELO", profilo, "Server", "");
        routine.Step(90);
        result = true;
    } catch (...) {
        routine.Report(toolkit);  // step 110: nothing is undone
    }
    return result;
}

std::string GetNomeArchivio(const std::string& profilo) {
    return runtime::UCase(LeggiImpostazione("Quarvelo", profilo, "PrcName", "TORVADE"));
}

std::string GetPasswordArchivio(const std::string& profilo) {
    // Profile "Sede" reads the value "StyleSede"; "quarvelo", in whatever case, reads plain
    // "Style".
    const std::string parte = runtime::UCase(profilo) == "QUARVELO" ? std::string() : profilo;
    return LeggiImpostazione("TrueType", "Arial", "Style" + parte, "");
}

}  // namespace settings
