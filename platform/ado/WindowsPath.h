// Windows paths as the programs of a Wine prefix see them, turned into paths of this machine.
#pragma once

#include <filesystem>
#include <string_view>

namespace ado {

// Backslashes and slashes both separate components, and a run of them counts as one.
// "X:\..." starts at the prefix's dosdevices/x: link (wine::PrefixDirectory()); a path that
// starts with a separator is a path of this machine, anything else is relative to the current
// directory. A component that does not exist with its exact case is looked up without regard
// to case, as Windows does; one that is not found at all is kept as written, so the result
// then names a file that does not exist. "." is dropped and ".." goes up one level.
std::filesystem::path ResolveWindowsPath(std::string_view windowsPath);

}  // namespace ado
