// Reading one setting of the product from whichever store is in force: machine-wide below
// HKEY_LOCAL_MACHINE\SOFTWARE\ZAF, or the per-user application settings store. The flag
// "SystemInst" of HKEY_LOCAL_MACHINE\SOFTWARE\ZAF\QUARVELO decides, at every call.
#pragma once

#include <string>

namespace settings {

// True when the flag's text reads as a number that rounds to -1. A missing flag, one that is
// no string value and an empty one mean per user. Raises the overflow error (6) when the
// number lies outside the 32-bit range.
bool GetSystemInst();

// The setting's text, or `predefinito` when it is missing (and, machine-wide, when it is
// empty). Nothing is trimmed and no case is changed.
std::string LeggiImpostazione(const std::string& applicazione, const std::string& sezione,
                              const std::string& chiave, const std::string& predefinito);

}  // namespace settings
