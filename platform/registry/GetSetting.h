// The per-user application settings store: settings kept below
// HKEY_CURRENT_USER\Software\VB and VBA Program Settings\<application>\<section> in user.reg.
// Only read; text is UTF-8 in and out.
#pragma once

#include <string>

namespace winreg {

// The text of the string value `key` (up to its first NUL), or defaultValue when there is no
// such key or value or the value is no string value.
std::string GetSetting(const std::string& application, const std::string& section,
                       const std::string& key, const std::string& defaultValue);

}  // namespace winreg
