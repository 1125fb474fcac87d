// A server installation on SQLite laid out below a test's directory, with no profile in any
// store: the program in app/, the company databases in data/, the global settings naming them.
#pragma once

#include <filesystem>

#include "tests/support/ScriptedToolkit.h"

namespace testing_support {

// Makes the two folders, points the toolkit's application path at app/ and sets the global
// settings afresh for the profile "Quarvelo" on server "S".
void UseSqliteInstallation(const std::filesystem::path& directory, ScriptedToolkit& toolkit);

}  // namespace testing_support
