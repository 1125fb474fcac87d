// The texts of the two database connections of a replacement run: the source Taric.mdb beside
// the program, and the company database of the selected profile. The steps belong to the
// replacement routine and carry its step numbers.
#pragma once

#include <memory>
#include <string>

#include "platform/ado/Ado.h"
#include "ui/ErrorReport.h"

namespace update {

// The window's two connections; every run creates them anew.
struct Connections {
    std::unique_ptr<ado::Connection> cnOrigine;
    std::unique_ptr<ado::Connection> cnDestinazione;
};

// "Data Source=<program directory>\Taric.mdb;" (step 130).
std::string SourceDataSource(const std::string& appPath);

// "Provider=Microsoft.Jet.OLEDB.4.0;" + data source + ";" (opened at step 150).
std::string SourceConnectionText(const std::string& dataSource);

// Steps 180 to 220: for a profile whose sub data type is "(Nessuno)", PrcAdoConnect is rebuilt
// from the directory, database name, extension and password of the current profile.
void RebuildDestinationDataSource(app::GuardedRoutine& routine);

// "Provider=" + PrcAdoProvider + ";" + PrcAdoConnect + ";" (opened at step 260).
std::string DestinationConnectionText();

}  // namespace update
