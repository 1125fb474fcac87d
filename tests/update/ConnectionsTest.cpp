// The connection texts of a replacement run, built from the program's directory and from the
// current profile's settings, with the database name and password read from real hive files.
#include "update/Connections.h"

#include <gtest/gtest.h>

#include "settings/InstallationSettings.h"
#include "tests/support/HiveWriter.h"

namespace {

using settings::VarGlobali;

class ConnectionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VarGlobali = {};
        VarGlobali.PrcSubDataType = "(Nessuno)";
        VarGlobali.PrcAdoConnect = "Data Source=as loaded;";
        VarGlobali.PrcAdoProvider = "Microsoft.Jet.OLEDB.4.0";
        VarGlobali.PrcDir = "D:\\Archivi";
        VarGlobali.PrcExt = ".mdb";
        VarGlobali.ProfiloCorrente = "Quarvelo";
        prefix_.Write();  // the per-user store, holding nothing yet
    }
    void TearDown() override { VarGlobali = {}; }

    void Password(const std::string& key, const std::string& password) {
        prefix_.User("Software\\VB and VBA Program Settings\\TrueType\\Arial")
            .String(key, password);
        prefix_.Write();
    }
    // The step the rebuild ended on and the text opened at step 260.
    std::pair<int, std::string> Destination() {
        app::GuardedRoutine routine("test");
        update::RebuildDestinationDataSource(routine);
        return {routine.CurrentStep(), update::DestinationConnectionText()};
    }

    testing_support::TemporaryPrefix prefix_;
};

TEST_F(ConnectionsTest, TheSourceIsTaricMdbBesideTheProgramWithTwoFinalSemicolons) {
    const std::string dataSource = update::SourceDataSource("D:\\Dogana");
    EXPECT_EQ(dataSource, "Data Source=D:\\Dogana\\Taric.mdb;");
    EXPECT_EQ(update::SourceConnectionText(dataSource),
              "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=D:\\Dogana\\Taric.mdb;;");
}

TEST_F(ConnectionsTest, RebuildsTheDataSourceForNessunoFromTheProfile) {
    EXPECT_EQ(Destination(), (std::pair<int, std::string>{
                                 220,
                                 "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=D:\\Archivi\\"
                                 "TORVADE.mdb;;"}));
    // Rebuilt in memory, and built the same way again on the next run.
    EXPECT_EQ(VarGlobali.PrcAdoConnect, "Data Source=D:\\Archivi\\TORVADE.mdb;");
    EXPECT_EQ(Destination().second,
              "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=D:\\Archivi\\TORVADE.mdb;;");
}

TEST_F(ConnectionsTest, APasswordAddsItsEntryBeforeTheFinalSemicolons) {
    Password("Style", "segreto");
    EXPECT_EQ(Destination(), (std::pair<int, std::string>{
                                 200,
                                 "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=D:\\Archivi\\"
                                 "TORVADE.mdb;Jet OLEDB:Database Password=segreto;;"}));
}

TEST_F(ConnectionsTest, TheDataSourceTakesTheSettingsAsTheyStand) {
    prefix_.User("Software\\VB and VBA Program Settings\\Quarvelo\\Filiale")
        .String("PrcName", "ditta2");
    prefix_.Write();
    VarGlobali.ProfiloCorrente = "Filiale";
    VarGlobali.PrcDir = "D:\\Archivi\\";
    VarGlobali.PrcExt = "";
    EXPECT_EQ(Destination().second,
              "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=D:\\Archivi\\\\DITTA2;;");
}

TEST_F(ConnectionsTest, AnyOtherSubDataTypeKeepsTheConnectionAsLoaded) {
    Password("Style", "segreto");
    for (const char* subDataType : {"(nessuno)", "SQL", ""}) {
        VarGlobali.PrcSubDataType = subDataType;
        EXPECT_EQ(Destination(),
                  (std::pair<int, std::string>{
                      180, "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=as loaded;;"}))
            << subDataType;
    }
}

}  // namespace
