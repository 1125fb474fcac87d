#include "update/Connections.h"

#include "settings/InstallationSettings.h"

namespace update {

using settings::VarGlobali;

std::string SourceDataSource(const std::string& appPath) {
    return "Data Source=" + appPath + "\\Taric.mdb;";
}

std::string SourceConnectionText(const std::string& dataSource) {
    return "Provider=Microsoft.Jet.OLEDB.4.0;" + dataSource + ";";
}

void RebuildDestinationDataSource(app::GuardedRoutine& routine) {
    routine.Step(180);
    if (VarGlobali.PrcSubDataType != "(Nessuno)") return;
    routine.Step(190);
    const bool hasPassword = !settings::GetPasswordArchivio(VarGlobali.ProfiloCorrente).empty();
    if (hasPassword) {
        routine.Step(200);
        // The password is asked for again rather than kept: it lives only in the text.
        VarGlobali.PrcAdoConnect = "Data Source=" + VarGlobali.PrcDir + "\\" +
                                   settings::GetNomeArchivio(VarGlobali.ProfiloCorrente) +
                                   VarGlobali.PrcExt + ";Jet OLEDB:Database Password=" +
                                   settings::GetPasswordArchivio(VarGlobali.ProfiloCorrente) + ";";
    } else {
        routine.Step(220);
        VarGlobali.PrcAdoConnect = "Data Source=" + VarGlobali.PrcDir + "\\" +
                                   settings::GetNomeArchivio(VarGlobali.ProfiloCorrente) +
                                   VarGlobali.PrcExt + ";";
    }
}

std::string DestinationConnectionText() {
    return "Provider=" + VarGlobali.PrcAdoProvider + ";" + VarGlobali.PrcAdoConnect + ";";
}

}  // namespace update
