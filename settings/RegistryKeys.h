// Registry key access: opening a subkey, reading a string value and closing a key, with a
// process-wide table of the keys opened here so that any of them can be named by its path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry/Constants.h"

namespace settings {

// One key opened by RegApriChiave: its handle and its full path when it was opened.
struct VoceChiave {
    std::int32_t hChiave = 0;
    std::string sPercorso;
};

// Every key handle RegApriChiave received, in the order first seen. Entries are never
// removed; a handle value handed out again overwrites its own entry. Empty means the table has
// no storage yet (once allocated it always has an entry). At most 32 768 entries: indices are
// 16-bit.
extern std::vector<VoceChiave> TabellaChiavi;

// True when the subkey was opened; the new handle is recorded with the path
// parent's name + "\" + subKey.
bool RegApriChiave(std::int32_t hChiave, const std::string& subKey, std::int32_t& hNuova);

// True when a REG_SZ value was read; testo is written only then, cut at its first NUL.
bool RegLeggiValore(std::int32_t hChiave, const std::string& nome, std::string& testo);

bool RegChiudiChiave(std::int32_t hChiave);

// The root's name, or the path recorded for the handle, or "".
std::string RegNomeChiave(std::int32_t hChiave);

// "HKEY_CLASSES_ROOT" .. "HKEY_USERS" for the four roots, "" for any other value.
std::string RegNomeRadice(std::int32_t hChiave);

// The handle's index in TabellaChiavi, or -1. With the table full, looking for a handle that
// is not in it raises the overflow error (6), as the 16-bit counter runs past its range.
std::int16_t RegIndiceChiave(std::int32_t hChiave);

// Records the handle with its path: its own entry when it has one, a new last entry otherwise.
void RegRegistraChiave(std::int32_t hChiave, const std::string& percorso);

// The text up to its first NUL character.
std::string TroncaAlNull(const std::string& testo);

}  // namespace settings
