/*
 * Lays out a complete installation on disk: a SQLite database with old data, and a Wine prefix
 * whose machine hive points to it. Directories come first, then the database, then the hives.
 * Running it again over the same directory replaces the database, the drive link and the hives.
 */
#include "tests/support/DemoInstallation.h"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

#include "tests/support/HiveWriter.h"

namespace fs = std::filesystem;

namespace testing_support {
namespace {

const char* kCompanyDatabase = R"sql(
CREATE TABLE release (rel_maior INTEGER, rel_minor INTEGER, rel_pers TEXT);
INSERT INTO release VALUES (10, 2, '');
CREATE TABLE taric (ta_codnomc TEXT(10), ta_desnomc TEXT(255), ta_um2 TEXT(20));
INSERT INTO taric VALUES ('01012100', 'Vecchio codice: cavalli riproduttori', 'p/st');
INSERT INTO taric VALUES ('01012990', 'Vecchio codice: altri cavalli', NULL);
INSERT INTO taric VALUES ('99999999', 'Codice soppresso', NULL);
)sql";

void CreateCompanyDatabase(const fs::path& path) {
    // The script creates its tables unconditionally and would fail on a database left by an
    // earlier run.
    fs::remove(path);
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open(path.c_str(), &raw);
    // SQLite normally hands out a connection even when opening fails. It is owned before the
    // result is checked, so it gets closed on both paths and can still supply the message.
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, sqlite3_close);
    char* error = nullptr;
    if (opened != SQLITE_OK ||
        sqlite3_exec(db.get(), kCompanyDatabase, nullptr, nullptr, &error) != SQLITE_OK) {
        // After a failed open no script has run and error is null, so the text comes from the
        // connection. It is copied before SQLite's buffer is freed.
        const std::string message = error ? error : sqlite3_errmsg(db.get());
        sqlite3_free(error);
        throw std::runtime_error("cannot create " + path.string() + ": " + message);
    }
}

// The directory as a Windows program in the prefix sees it: through the Z: drive, which Wine
// links to the root of the file system.
std::string ThroughDriveZ(const fs::path& directory) {
    // The directory must be absolute: /tmp/demo/data becomes Z:\tmp\demo\data.
    std::string windows = "Z:" + directory.string();
    for (char& c : windows)
        if (c == '/') c = '\\';
    return windows;
}

}  // namespace

DemoInstallation MakeDemoInstallation(const fs::path& directory) {
    const fs::path root = fs::absolute(directory);
    DemoInstallation demo{root / "prefix", root / "data" / "TORVADE.sqlite"};
    fs::create_directories(demo.prefix / "dosdevices");
    fs::create_directories(demo.database.parent_path());
    const fs::path driveZ = demo.prefix / "dosdevices" / "z:";
    // Removes the link itself, not what it points to; creating a link over an existing one would
    // fail.
    fs::remove(driveZ);
    fs::create_directory_symlink("/", driveZ);
    CreateCompanyDatabase(demo.database);

    HivePrefix hives(demo.prefix);
    // The value -1 selects the machine-wide store, so the profile has to be written below Machine
    // too.
    hives.Machine("Software\\ZAF\\QUARVELO").String("SystemInst", "-1");
    hives.Machine("Software\\ZAF\\QUARVELO\\Quarvelo")
        .String("PrcSubDataType", "(Nessuno)")
        .String("PrcAdoConnect", "")
        .String("PrcAdoProvider", "SQLite")
        .String("PrcDir", ThroughDriveZ(demo.database.parent_path()))
        .String("PrcExt", ".sqlite")
        .String("Server", "S")
        .String("PrcName", "Torvade");
    hives.Write();
    return demo;
}

}  // namespace testing_support
