// The whole program on the demo installation, as a person would use it: the window opens ready
// on the default profile, "OK" and "Sì" replace the company database's codes, "Termina" closes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "app/fmAgtr.h"
#include "platform/qt/QtToolkit.h"
#include "settings/InstallationSettings.h"
#include "tests/support/DemoInstallation.h"
#include "tests/support/HiveWriter.h"
#include "tests/support/ScriptedToolkit.h"

namespace fs = std::filesystem;

namespace {

long CodeCount(const fs::path& database) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    long count = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM taric", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        count = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return count;
}

TEST(DemoInstallation, OpensReadyAndReplacesTheCodesOnOkAndSi) {
    testing_support::TemporaryDirectory directory;
    const auto demo = testing_support::MakeDemoInstallation(directory.Path() / "demo");
    testing_support::ScopedWinePrefix prefix(demo.prefix);
    const fs::path program = directory.Path() / "program";
    fs::create_directories(program);
    fs::copy_file(fs::path(QUARVELO_TEST_DATA) / "mdb" / "taric-sample.mdb", program / "Taric.mdb");
    settings::VarGlobali = {};

    testing_support::ScriptedToolkit toolkit(std::make_unique<qtui::QtToolkit>());
    toolkit.SetAppPath(program.string());
    app::fmAgtr form(toolkit);
    form.Window().ShowModeless();
    EXPECT_TRUE(toolkit.Boxes().empty());
    EXPECT_EQ(form.Window().Frame1().Caption(), "Aggiornamento installazione profilo: QUARVELO");
    EXPECT_EQ(CodeCount(demo.database), 3);

    toolkit.AnswerMessage(ui::vbYes).AnswerMessage(ui::vbOK);
    form.cmdOK_Click();
    EXPECT_EQ(toolkit.Boxes().back().text,
              "Aggiornamento codici di nomenclatura combinata completato.");
    EXPECT_EQ(CodeCount(demo.database), 25);
    EXPECT_EQ(form.Window().cmdCancel().Caption(), "Termina");

    form.cmdCancel_Click();
    EXPECT_FALSE(form.Window().Loaded());
    settings::VarGlobali = {};
}

}  // namespace
