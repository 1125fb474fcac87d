#include "platform/ado/jet/GeneralTextKey.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/ado/jet/GeneralTextCodes.h"

namespace ado::jet {
namespace {

// A key is: the flag, one or two inline bytes per character, 0x01, then (only when some
// character has an accent or sorts as unprintable) the accent weights by character position,
// 0x02 filling the positions without one, and for unprintable characters 01 01 01 followed by
// a position and a weight each; the key ends with 0x00. A descending key inverts every byte
// after the flag and ends with an extra 0x00.
constexpr char kEndOfText = 0x01;
constexpr char kNoAccent = 0x02;
constexpr char kUnprintableWeight = 0x06;
constexpr char kEnd = 0x00;

const detail::CharCodes* CodesOf(char32_t cp) {
    if (cp < detail::kLatin1Codes.size()) {
        const auto& codes = detail::kLatin1Codes[cp];
        return codes.known ? &codes : nullptr;
    }
    const auto it = std::lower_bound(detail::kWideCodes.begin(), detail::kWideCodes.end(), cp,
                                     [](const detail::WideCharCodes& entry, char32_t wanted) {
                                         return entry.codePoint < wanted;
                                     });
    if (it == detail::kWideCodes.end() || it->codePoint != cp) return nullptr;
    return &it->codes;
}

// The next code point of `text` from `at`, or nullopt on a malformed sequence.
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80) return lead;
    int more = 0;
    char32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        more = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3;
        cp = lead & 0x07;
    } else {
        return std::nullopt;
    }
    for (int i = 0; i < more; ++i) {
        if (at >= text.size()) return std::nullopt;
        const auto next = static_cast<unsigned char>(text[at++]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (next & 0x3F);
    }
    return cp;
}

}  // namespace

bool AppendGeneralTextKey(std::string& key, const ado::Value& value, bool descending) {
    if (value.IsNull()) {
        key.push_back(descending ? '\xff' : '\x00');
        return true;
    }
    std::string_view text = value.Text();
    // Trailing blanks do not take part in the key.
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);

    const std::size_t start = key.size();
    key.push_back('\x7f');
    std::string accents;
    std::string unprintables;
    // Positions count the characters that wrote inline bytes.
    std::uint32_t position = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto cp = NextCodePoint(text, at);
        const detail::CharCodes* codes = cp ? CodesOf(*cp) : nullptr;
        if (codes == nullptr) {
            key.resize(start);
            return false;
        }
        const std::uint32_t here = position;
        if (codes->inlineLength > 0) {
            key.append(reinterpret_cast<const char*>(codes->inlineBytes.data()),
                       codes->inlineLength);
            ++position;
        }
        if (codes->extra != 0) {
            if (accents.size() > here) {  // two accents for one position: never seen
                key.resize(start);
                return false;
            }
            accents.resize(here, kNoAccent);
            accents.push_back(static_cast<char>(codes->extra));
        }
        if (codes->unprintable != 0) {
            const std::uint32_t mark = 0x8000u | (7u + 4u * here);
            if (mark > 0xFFFFu) {
                key.resize(start);
                return false;
            }
            unprintables.push_back(static_cast<char>(mark >> 8));
            unprintables.push_back(static_cast<char>(mark & 0xFF));
            unprintables.push_back(kUnprintableWeight);
            unprintables.push_back(static_cast<char>(codes->unprintable));
        }
    }
    key.push_back(kEndOfText);
    key += accents;
    if (!unprintables.empty()) {
        key.append(3, kEndOfText);
        key += unprintables;
    }
    key.push_back(kEnd);
    if (descending) {
        key[start] = '\x80';
        for (std::size_t i = start + 1; i < key.size(); ++i)
            key[i] = static_cast<char>(~static_cast<unsigned char>(key[i]));
        key.push_back(kEnd);
    }
    return true;
}

std::optional<std::string> GeneralTextKey(const ado::Value& value, bool descending) {
    std::string key;
    if (!AppendGeneralTextKey(key, value, descending)) return std::nullopt;
    return key;
}

}  // namespace ado::jet
