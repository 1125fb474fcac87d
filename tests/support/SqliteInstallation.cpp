#include "tests/support/SqliteInstallation.h"

#include "settings/InstallationSettings.h"

namespace testing_support {

void UseSqliteInstallation(const std::filesystem::path& directory, ScriptedToolkit& toolkit) {
    std::filesystem::create_directories(directory / "app");
    std::filesystem::create_directories(directory / "data");
    toolkit.SetAppPath((directory / "app").string());
    settings::VarGlobali = {};
    settings::VarGlobali.PrcSubDataType = "(Nessuno)";
    settings::VarGlobali.PrcAdoProvider = "SQLite";
    settings::VarGlobali.PrcDir = (directory / "data").string();
    settings::VarGlobali.PrcExt = ".sqlite";
    settings::VarGlobali.Server = "S";
    settings::VarGlobali.ProfiloCorrente = "Quarvelo";
}

}  // namespace testing_support
