/*
 * Resolves the Wine prefix from the environment, asking the password database for the home
 * directory only when HOME is missing or empty.
 */
#include "platform/wine/Prefix.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace wine {

std::filesystem::path PrefixDirectory() {
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix && *prefix) return prefix;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        if (const passwd* entry = getpwuid(getuid())) home = entry->pw_dir;
    }
    return std::filesystem::path(home ? home : "/") / ".wine";
}

}  // namespace wine
