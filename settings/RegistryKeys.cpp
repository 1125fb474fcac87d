#include "settings/RegistryKeys.h"

#include <limits>

#include "platform/registry/Codepage.h"
#include "platform/registry/Registry.h"
#include "platform/runtime/Error.h"

namespace settings {

std::vector<VoceChiave> TabellaChiavi;

bool RegApriChiave(std::int32_t hChiave, const std::string& subKey, std::int32_t& hNuova) {
    const std::string padre = RegNomeChiave(hChiave);
    const std::string ansi = winreg::Utf8ToCp1252(subKey);
    if (winreg::RegOpenKeyA(hChiave, ansi.c_str(), &hNuova) != winreg::ERROR_SUCCESS) return false;
    try {
        RegRegistraChiave(hNuova, padre + "\\" + subKey);
    } catch (...) {
        // The full table refuses the handle: close the key rather than leak it, and let the
        // error reach the caller.
        winreg::RegCloseKey(hNuova);
        throw;
    }
    return true;
}

bool RegLeggiValore(std::int32_t hChiave, const std::string& nome, std::string& testo) {
    const std::string ansiName = winreg::Utf8ToCp1252(nome);
    std::uint32_t tipo = 0;
    std::uint32_t dimensione = 0;
    if (winreg::RegQueryValueExA(hChiave, ansiName.c_str(), nullptr, &tipo, nullptr, &dimensione) !=
            winreg::ERROR_SUCCESS ||
        tipo != winreg::REG_SZ)
        return false;

    // Exactly the reported size, filled with blanks; the cut at the first NUL ends the text.
    std::string buffer(dimensione, ' ');
    if (winreg::RegQueryValueExA(hChiave, ansiName.c_str(), nullptr, &tipo,
                                 reinterpret_cast<std::uint8_t*>(buffer.data()),
                                 &dimensione) != winreg::ERROR_SUCCESS)
        return false;
    testo = TroncaAlNull(winreg::Cp1252ToUtf8(buffer));
    return true;
}

bool RegChiudiChiave(std::int32_t hChiave) {
    return winreg::RegCloseKey(hChiave) == winreg::ERROR_SUCCESS;
}

std::string RegNomeChiave(std::int32_t hChiave) {
    if (std::string radice = RegNomeRadice(hChiave); !radice.empty()) return radice;
    const std::int16_t indice = RegIndiceChiave(hChiave);
    return indice >= 0 ? TabellaChiavi[static_cast<std::size_t>(indice)].sPercorso : std::string();
}

std::string RegNomeRadice(std::int32_t hChiave) {
    switch (hChiave) {
        case winreg::HKEY_CLASSES_ROOT:
            return "HKEY_CLASSES_ROOT";
        case winreg::HKEY_CURRENT_USER:
            return "HKEY_CURRENT_USER";
        case winreg::HKEY_LOCAL_MACHINE:
            return "HKEY_LOCAL_MACHINE";
        case winreg::HKEY_USERS:
            return "HKEY_USERS";
        default:
            return "";
    }
}

std::int16_t RegIndiceChiave(std::int32_t hChiave) {
    if (TabellaChiavi.empty()) return -1;
    const std::size_t ultimo = TabellaChiavi.size() - 1;
    // The counter is 16-bit: after the entry at 32 767 its next step overflows, so with a full
    // table a handle that is not in it cannot be looked up.
    for (std::int32_t i = 0;; ++i) {
        if (TabellaChiavi[static_cast<std::size_t>(i)].hChiave == hChiave)
            return static_cast<std::int16_t>(i);
        if (i == std::numeric_limits<std::int16_t>::max()) runtime::RaiseOverflow();
        if (static_cast<std::size_t>(i) == ultimo) return -1;
    }
}

void RegRegistraChiave(std::int32_t hChiave, const std::string& percorso) {
    const std::int16_t indice = RegIndiceChiave(hChiave);
    VoceChiave* voce;
    if (indice >= 0) {
        voce = &TabellaChiavi[static_cast<std::size_t>(indice)];
    } else {
        voce = &TabellaChiavi.emplace_back();
    }
    voce->hChiave = hChiave;
    voce->sPercorso = percorso;
}

std::string TroncaAlNull(const std::string& testo) {
    const std::size_t nul = testo.find('\0');
    return nul == std::string::npos ? testo : testo.substr(0, nul);
}

}  // namespace settings
