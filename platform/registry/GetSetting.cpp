/*
 * Looks up one string setting in the current user's registry data and returns it as UTF-8, falling
 * back to the caller's default.
 */
#include "platform/registry/GetSetting.h"

#include "platform/registry/Codepage.h"
#include "platform/registry/KeyTable.h"

namespace winreg {

std::string GetSetting(const std::string& application, const std::string& section,
                       const std::string& key, const std::string& defaultValue) {
    // Names go to the hive in Unicode, so every character of them is kept.
    const std::u16string path = UpcaseName(u"Software\\VB and VBA Program Settings\\" +
                                           Utf8ToUtf16(application) + u"\\" + Utf8ToUtf16(section));
    const ResolvedKey resolved = Kernel().Resolve(KeyName{Root::CurrentUser, path});
    if (!resolved.key) return defaultValue;
    // Hive::Parse stores value names in upper case, so the key must be converted the same way to
    // match.
    const auto found = resolved.key->values.find(UpcaseName(Utf8ToUtf16(key)));
    if (found == resolved.key->values.end() || found->second.type != REG_SZ) return defaultValue;

    const std::vector<std::uint8_t>& data = found->second.data;
    std::u16string text;
    // Units are stored low byte first: 41 00 gives 'A'. An odd last byte is ignored.
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == u'\0') break;
        text.push_back(unit);
    }
    return Utf16ToUtf8(text);
}

}  // namespace winreg
