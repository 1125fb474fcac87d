/*
 * Converts text between Windows-1252, UTF-16 and UTF-8, with UTF-16 as the hub: the direct
 * conversions between the code page and UTF-8 chain two steps through it. No conversion reports an
 * error; what cannot be decoded or represented is replaced by U+FFFD or '?'. UpcaseName gives the
 * form in which key and value names are stored, so lookups must use it too.
 */
#include "platform/registry/Codepage.h"
#include "platform/runtime/Utf8.h"

#include <QChar>
#include <array>
#include <cstdint>

namespace winreg {
namespace {

// Bytes 0x80..0x9F of Windows-1252; the rest of the code page is Latin-1.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char16_t kReplacement = 0xFFFD;

// Writes one code point as one unit, or as a surrogate pair from U+10000 up: for U+1F600 the
// remainder 0xF600 splits into 0xD83D and 0xDE00. The caller must have ruled out surrogates and
// values past U+10FFFF.
void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

}  // namespace

char ToCp1252(char16_t unit) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<char>(unit);
    // The table is searched in reverse: U+20AC sits at index 0 and gives 0x80. The undefined bytes
    // stand in it as themselves, so 0x81 survives a round trip.
    for (std::size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] == unit) return static_cast<char>(0x80 + i);
    return '?';
}

std::u16string Cp1252ToUtf16(std::string_view ansi) {
    std::u16string out;
    out.reserve(ansi.size());
    for (char c : ansi) {
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte);
    }
    return out;
}

std::string Utf16ToCp1252(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t unit : text) out.push_back(ToCp1252(unit));
    return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The high bits of the lead byte give the length; 0 marks a byte that cannot start a
        // character, such as a stray continuation byte.
        int length = lead < 0x80           ? 1
                     : (lead >> 5) == 0x6  ? 2
                     : (lead >> 4) == 0xE  ? 3
                     : (lead >> 3) == 0x1E ? 4
                                           : 0;
        char32_t cp = length == 1   ? lead
                      : length == 2 ? lead & 0x1F
                      : length == 3 ? lead & 0x0F
                                    : lead & 0x07;
        bool valid = length > 0 && i + length <= utf8.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            cp = (cp << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not characters.
        constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
        // kMinimum is indexed by length: C0 80 decodes to 0, below the two-byte minimum 0x80, and
        // is refused.
        if (valid && (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            valid = false;
        if (!valid) {
            out.push_back(kReplacement);
            // Just one byte is skipped, so decoding resumes at the next possible lead: E2 82 41
            // gives two U+FFFD and then 'A'.
            ++i;
            continue;
        }
        AppendUtf16(out, cp);
        i += length;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // The low half is consumed here too; otherwise the next round would treat it as
            // unpaired.
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        runtime::AppendUtf8(out, cp);
    }
    return out;
}

std::string Cp1252ToUtf8(std::string_view ansi) { return Utf16ToUtf8(Cp1252ToUtf16(ansi)); }

std::string Utf8ToCp1252(std::string_view utf8) { return Utf16ToCp1252(Utf8ToUtf16(utf8)); }

std::u16string UpcaseName(std::u16string_view name) {
    std::u16string out(name);
    for (char16_t& unit : out) {
        if (unit < 0x80) {
            if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - 0x20);
        } else if (unit < 0xD800 || unit > 0xDFFF) {
            const char32_t upper = QChar::toUpper(static_cast<char32_t>(unit));
            // An upper case outside the 16-bit range would need two units, so the unit is then
            // left as it is.
            if (upper < 0x10000) unit = static_cast<char16_t>(upper);
        }
    }
    return out;
}

}  // namespace winreg
