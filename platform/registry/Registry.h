// The three registry calls of the Windows interface that the program makes, in their
// narrow-character form: names and string data are Windows-1252 bytes. They are served from
// the hive files of the Wine prefix (system.reg for HKEY_LOCAL_MACHINE, user.reg for
// HKEY_CURRENT_USER) and never write to them. The result is a Windows status code.
#pragma once

#include <cstdint>

#include "platform/registry/Constants.h"

namespace winreg {

// Opens subKey below parent (an open handle or a predefined key). A null or empty subKey
// gives parent itself back. On failure *result is 0.
std::int32_t RegOpenKeyA(HKEY parent, const char* subKey, HKEY* result);

// Without data: the value's type and its size in bytes. With data: the value, when *size is
// large enough (ERROR_MORE_DATA and the needed size otherwise). String types come as
// Windows-1252, with their terminating NUL when it is stored. reserved must be null.
std::int32_t RegQueryValueExA(HKEY key, const char* valueName, std::uint32_t* reserved,
                              std::uint32_t* type, std::uint8_t* data, std::uint32_t* size);

// Closing a predefined key succeeds and does nothing.
std::int32_t RegCloseKey(HKEY key);

}  // namespace winreg
