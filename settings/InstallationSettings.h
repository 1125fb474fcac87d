// The installation settings of the current profile, and the name and password of a profile's
// company database.
#pragma once

#include <string>

#include "ui/Toolkit.h"

namespace settings {

struct InstallationSettings {
    std::string PrcSubDataType;  // "?" when the profile holds no installation
    std::string PrcAdoConnect;
    std::string PrcAdoProvider;
    std::string PrcExt;
    std::string PrcDir;
    std::string Server;           // "S" in either case: a server installation
    std::string ProfiloCorrente;  // the selected profile's name, as entered
};

// The settings of the current profile, for the whole run; all empty at start.
extern InstallationSettings VarGlobali;

// Loads the profile's six settings into VarGlobali, one field per step (30..80), each as soon
// as it is read. On an error shows the error report and returns false, with the fields read
// before it new and the others as they were. Never touches ProfiloCorrente.
bool GetVarGlobali(ui::Toolkit& toolkit, const std::string& profilo);

// The profile's company database name in upper case ("TORVADE" when it has none).
std::string GetNomeArchivio(const std::string& profilo);

// The profile's database password, or "". It goes only into the connection text: never show,
// log or report it.
std::string GetPasswordArchivio(const std::string& profilo);

}  // namespace settings
