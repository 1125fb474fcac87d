// Where the Wine prefix lies: the registry hives and the drive letters of the Windows programs
// on this machine.
#pragma once

#include <filesystem>

namespace wine {

// $WINEPREFIX when it is set and not empty, otherwise ~/.wine. Read on every call, so a
// change of the environment takes effect at once.
std::filesystem::path PrefixDirectory();

}  // namespace wine
