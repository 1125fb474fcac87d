// A demo installation: a Wine prefix whose registry holds a server installation under the
// profile "Quarvelo" (machine-wide settings, provider SQLite), and the SQLite company database
// it names, with release 10 and three old codes. Used by the demo run and by the tests.
#pragma once

#include <filesystem>

namespace testing_support {

struct DemoInstallation {
    std::filesystem::path prefix;    // the Wine prefix: WINEPREFIX
    std::filesystem::path database;  // <directory>/data/TORVADE.sqlite
};

// Makes (or makes anew) the installation below `directory`. Throws std::runtime_error when a
// file cannot be written.
DemoInstallation MakeDemoInstallation(const std::filesystem::path& directory);

}  // namespace testing_support
