#include "settings/SettingsReader.h"

#include "platform/registry/Constants.h"
#include "platform/registry/GetSetting.h"
#include "platform/runtime/Conversions.h"
#include "settings/RegistryKeys.h"

namespace settings {
namespace {

// An open key, closed when it goes out of scope: also when a read fails with an error.
class ChiaveAperta {
  public:
    explicit ChiaveAperta(std::int32_t hChiave) : hChiave_(hChiave) {}
    ~ChiaveAperta() { RegChiudiChiave(hChiave_); }  // the result of the close is not looked at
    ChiaveAperta(const ChiaveAperta&) = delete;
    ChiaveAperta& operator=(const ChiaveAperta&) = delete;
    std::int32_t Handle() const { return hChiave_; }

  private:
    std::int32_t hChiave_;
};

// Opens the key below HKEY_LOCAL_MACHINE, reads the value and closes the key again, so no key
// stays open once a read returns. "" when the key or the value cannot be read.
std::string LeggiValoreMacchina(const std::string& percorso, const std::string& nome) {
    std::string testo;
    std::int32_t hChiave = 0;
    if (RegApriChiave(winreg::HKEY_LOCAL_MACHINE, percorso, hChiave)) {
        const ChiaveAperta chiave(hChiave);
        RegLeggiValore(chiave.Handle(), nome, testo);
    }
    return testo;
}

}  // namespace

bool GetSystemInst() {
    const std::string testo = LeggiValoreMacchina("SOFTWARE\\ZAF\\QUARVELO", "SystemInst");
    if (testo.empty()) return false;
    return runtime::CLng(runtime::Val(testo)) == -1;
}

std::string LeggiImpostazione(const std::string& applicazione, const std::string& sezione,
                              const std::string& chiave, const std::string& predefinito) {
    if (!GetSystemInst()) return winreg::GetSetting(applicazione, sezione, chiave, predefinito);
    const std::string testo =
        LeggiValoreMacchina("SOFTWARE\\ZAF\\" + applicazione + "\\" + sezione, chiave);
    return testo.empty() ? predefinito : testo;
}

}  // namespace settings
