// The per-character codes of the General sort order (Jet 4 text index keys).
#pragma once

#include <array>
#include <cstdint>

namespace ado::jet::detail {

struct CharCodes {
    bool known = false;             // false: the key of this character is not known
    std::uint8_t inlineLength = 0;  // 0: the character sorts only through `unprintable`
    std::array<std::uint8_t, 2> inlineBytes{};
    std::uint8_t extra = 0;        // accent weight, 0 when none
    std::uint8_t unprintable = 0;  // weight after 0x06 in the trailing section, 0 when none
};

struct WideCharCodes {
    char32_t codePoint;
    CharCodes codes;
};

extern const std::array<CharCodes, 256> kLatin1Codes;
extern const std::array<WideCharCodes, 32> kWideCodes;

}  // namespace ado::jet::detail
