/*
 * Reads the text of a Wine registry file into a map from canonical key path to values, each value
 * held as a type and raw bytes. Hive::Parse walks the text line by line: a bracketed line selects
 * the current key, and the named or '@' lines after it fill that key through ParseData. ParseData
 * draws further lines from the same reader when a hex list continues. Malformed lines are skipped
 * rather than failing the load. Paths and names are stored in upper case, so lookups must pass
 * them in that form.
 */
#include "platform/registry/Hive.h"

#include <optional>

#include "platform/registry/Codepage.h"
#include "platform/registry/Constants.h"

namespace winreg {
namespace {

constexpr std::string_view kHeader = "WINE REGISTRY Version 2";

// Gives -1 for a character that is no hex digit; callers use this to find the end of a run of
// digits or to refuse the text.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads one character of the file's raw text at pos: UTF-8 when the bytes form it, otherwise
// the byte as Latin-1, so no byte sequence is ever refused.
void AppendRaw(std::string_view text, std::size_t& pos, std::u16string& out) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead >= 0x80) {
        const int length = (lead >> 5) == 0x6    ? 2
                           : (lead >> 4) == 0xE  ? 3
                           : (lead >> 3) == 0x1E ? 4
                                                 : 0;
        if (length > 0 && pos + length <= text.size()) {
            // Utf8ToUtf16 marks bad bytes with U+FFFD, so its absence shows that the sequence was
            // well formed. C3 A8 becomes the one unit 0xE8, while a lone E8 falls through to
            // Latin-1 and gives the same unit.
            const std::u16string decoded = Utf8ToUtf16(text.substr(pos, length));
            if (decoded.find(u'\uFFFD') == std::u16string::npos) {
                out += decoded;
                pos += length;
                return;
            }
        }
    }
    out.push_back(lead);
    ++pos;
}

// A quoted or bracketed text with Wine's escapes, starting after its opening character and
// ending at the unescaped `end`; pos is left after `end`. nullopt when `end` never comes.
std::optional<std::u16string> ParseEscaped(std::string_view line, std::size_t& pos, char end) {
    std::u16string out;
    while (pos < line.size()) {
        const char c = line[pos];
        if (c == end) {
            ++pos;
            return out;
        }
        if (c != '\\') {
            AppendRaw(line, pos, out);
            continue;
        }
        // A backslash with nothing after it leaves the text unterminated.
        if (++pos >= line.size()) return std::nullopt;
        const char e = line[pos++];
        switch (e) {
            case 'a':
                out.push_back(u'\a');
                break;
            case 'b':
                out.push_back(u'\b');
                break;
            case 'e':
                out.push_back(0x1B);
                break;
            case 'f':
                out.push_back(u'\f');
                break;
            case 'n':
                out.push_back(u'\n');
                break;
            case 'r':
                out.push_back(u'\r');
                break;
            case 't':
                out.push_back(u'\t');
                break;
            case 'v':
                out.push_back(u'\v');
                break;
            case 'x': {
                // Up to four hex digits: one UTF-16 unit.
                unsigned value = 0;
                int digits = 0;
                // Digits are taken greedily up to four, so \x00e8a is U+00E8 followed by the
                // letter 'a', whereas \xe8a is the single unit 0x0E8A.
                while (digits < 4 && pos < line.size() && HexDigit(line[pos]) >= 0) {
                    value = value * 16 + static_cast<unsigned>(HexDigit(line[pos++]));
                    ++digits;
                }
                if (digits == 0) {
                    out.push_back(u'x');
                } else {
                    out.push_back(static_cast<char16_t>(value));
                }
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    // Up to three octal digits; "\0" is the embedded NUL.
                    unsigned value = static_cast<unsigned>(e - '0');
                    // The first digit is already in value: \101 goes through 1 and 8 to 65, which
                    // is 'A'.
                    for (int k = 0;
                         k < 2 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7'; ++k)
                        value = value * 8 + static_cast<unsigned>(line[pos++] - '0');
                    out.push_back(static_cast<char16_t>(value));
                } else {
                    out.push_back(static_cast<unsigned char>(e));  // \\, \" and any other
                }
        }
    }
    return std::nullopt;
}

// Stores each unit low byte first and adds a terminating NUL that the quoted text does not carry:
// "A" becomes 41 00 00 00, and an empty text still gives two bytes.
std::vector<std::uint8_t> StringData(const std::u16string& text) {
    std::vector<std::uint8_t> data;
    data.reserve((text.size() + 1) * 2);
    for (char16_t unit : text) {
        data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    return data;
}

// "41,42,\" style byte lists; the caller has joined continuation lines. Blanks are allowed
// around the bytes; anything else makes the value malformed.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
    auto skipBlanks = [&] {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    };
    skipBlanks();
    while (pos < text.size()) {
        int value = 0;
        int digits = 0;
        // One or two digits make a byte, so 414 is refused: after 0x41 a comma must follow.
        while (digits < 2 && pos < text.size() && HexDigit(text[pos]) >= 0) {
            value = value * 16 + HexDigit(text[pos++]);
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(value));
        skipBlanks();
        if (pos == text.size()) break;
        if (text[pos] != ',') return std::nullopt;
        // A trailing comma is accepted, because the loop ends when nothing follows it: 41,42,
        // gives two bytes.
        ++pos;
        skipBlanks();
    }
    return bytes;
}

// Refuses empty text as well as non-digits. The callers pass 8 for maxDigits, the most hex digits
// that fit the 32-bit result.
std::optional<std::uint32_t> ParseHexNumber(std::string_view text, std::size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        const int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(d);
    }
    return value;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The data after "name=". `more` gives the next line for a hex list that continues.
template <typename NextLine>
std::optional<HiveValue> ParseData(std::string_view data, NextLine&& more) {
    HiveValue value;
    if (!data.empty() && data.front() == '"') {
        std::size_t pos = 1;
        auto text = ParseEscaped(data, pos, '"');
        // Only blanks may follow the closing quote; other trailing text makes the value malformed.
        if (!text || !TrimBlanks(data.substr(pos)).empty()) return std::nullopt;
        value.type = REG_SZ;
        value.data = StringData(*text);
        return value;
    }
    if (data.starts_with("str(")) {
        // The form is str(2):"text", with the value type in hex between the parentheses. The
        // search includes the opening quote, so the text starts three characters after the match.
        const std::size_t close = data.find("):\"");
        if (close == std::string_view::npos) return std::nullopt;
        auto type = ParseHexNumber(data.substr(4, close - 4), 8);
        std::size_t pos = close + 3;
        auto text = ParseEscaped(data, pos, '"');
        if (!type || !text || !TrimBlanks(data.substr(pos)).empty()) return std::nullopt;
        value.type = *type;
        value.data = StringData(*text);
        return value;
    }
    if (data.starts_with("dword:")) {
        auto number = ParseHexNumber(TrimBlanks(data.substr(6)), 8);
        if (!number) return std::nullopt;
        value.type = REG_DWORD;
        // The number is stored low byte first: dword:00000102 becomes 02 01 00 00.
        for (int shift = 0; shift < 32; shift += 8)
            value.data.push_back(static_cast<std::uint8_t>(*number >> shift));
        return value;
    }
    std::string_view list;
    if (data.starts_with("hex:")) {
        value.type = REG_BINARY;
        list = data.substr(4);
    } else if (data.starts_with("hex(")) {
        const std::size_t close = data.find("):");
        if (close == std::string_view::npos) return std::nullopt;
        auto type = ParseHexNumber(data.substr(4, close - 4), 8);
        if (!type) return std::nullopt;
        value.type = *type;
        list = data.substr(close + 2);
    } else {
        return std::nullopt;
    }
    std::string joined;
    std::string_view piece = TrimBlanks(list);
    // Each trailing backslash is cut off and the next line fetched, which also moves Parse past
    // that line. If the text ends there, the last piece is appended below with its backslash still
    // on, ParseHexBytes refuses it and no value results.
    while (!piece.empty() && piece.back() == '\\') {
        joined.append(piece.substr(0, piece.size() - 1));
        auto next = more();
        if (!next) break;
        piece = TrimBlanks(*next);
    }
    joined.append(piece);
    auto bytes = ParseHexBytes(joined);
    if (!bytes) return std::nullopt;
    value.data = std::move(*bytes);
    return value;
}

// "[Software\\ZAF] 1234": the key's path in canonical form (upper case, single separators,
// empty components dropped).
std::optional<std::u16string> ParseKeyLine(std::string_view line) {
    std::size_t pos = 1;
    auto path = ParseEscaped(line, pos, ']');
    if (!path) return std::nullopt;
    std::u16string canonical;
    std::size_t start = 0;
    // ParseEscaped has already turned the file's doubled backslashes into single separators. With
    // empty components dropped, \Software\\ZAF becomes SOFTWARE\ZAF, and an empty path names the
    // root key.
    while (start <= path->size()) {
        std::size_t end = path->find(u'\\', start);
        if (end == std::u16string::npos) end = path->size();
        if (end > start) {
            if (!canonical.empty()) canonical.push_back(u'\\');
            canonical += UpcaseName(std::u16string_view(*path).substr(start, end - start));
        }
        start = end + 1;
    }
    return canonical;
}

}  // namespace

// The root key, under the empty path, exists even in a hive with no content.
Hive::Hive() { keys_.emplace(u"", HiveKey{}); }

// Returns the key at a canonical path, creating it if needed: for A\B\C the loop first adds A and
// then A\B. Keys that already exist keep their values.
HiveKey& Hive::KeyAt(const std::u16string& path) {
    // Wine writes only the keys that hold something; their ancestors exist all the same.
    for (std::size_t sep = path.find(u'\\'); sep != std::u16string::npos;
         sep = path.find(u'\\', sep + 1))
        keys_.try_emplace(path.substr(0, sep));
    return keys_[path];
}

// The path must already be canonical, as nothing is converted here. The pointer refers into this
// hive; null means there is no such key.
const HiveKey* Hive::FindKey(const std::u16string& path) const {
    auto it = keys_.find(path);
    return it == keys_.end() ? nullptr : &it->second;
}

Hive Hive::Parse(std::string_view text) {
    Hive hive;
    std::size_t next = 0;
    // ParseData receives this same reader, so both advance one shared position. LF and CRLF line
    // ends are accepted, and a final newline adds no extra empty line.
    auto nextLine = [&]() -> std::optional<std::string_view> {
        if (next >= text.size()) return std::nullopt;
        std::size_t end = text.find('\n', next);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(next, end - next);
        next = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    };

    auto first = nextLine();
    // Without the expected header the result is a hive holding just the root key.
    if (!first || !first->starts_with(kHeader)) return hive;

    HiveKey* current = nullptr;
    bool inHeader = true;
    while (auto line = nextLine()) {
        if (line->empty() || line->front() == ';') continue;
        if (line->front() == '[') {
            inHeader = false;
            auto path = ParseKeyLine(*line);
            // After an unreadable key line current is null, so the values below it are dropped
            // instead of landing in the previous key. A key that appears twice collects the values
            // of both sections.
            current = path ? &hive.KeyAt(*path) : nullptr;
            continue;
        }
        if (line->front() == '#') {
            // The architecture mark counts only before the first key line.
            if (inHeader && TrimBlanks(*line) == "#arch=win64") hive.win64_ = true;
            continue;  // #time=, #class=, #link and other options carry nothing we read
        }
        if (!current) continue;

        std::u16string name;
        std::size_t pos = 0;
        // An '@' line leaves name empty, and its value is stored under that empty name.
        if (line->front() == '@') {
            pos = 1;
        } else if (line->front() == '"') {
            pos = 1;
            auto parsed = ParseEscaped(*line, pos, '"');
            if (!parsed) continue;
            name = std::move(*parsed);
        } else {
            // Continuation lines of a hex list whose type was refused also end up here, since
            // ParseData returned before reading them.
            continue;
        }
        while (pos < line->size() && (*line)[pos] == ' ') ++pos;
        if (pos >= line->size() || (*line)[pos] != '=') continue;
        ++pos;
        while (pos < line->size() && (*line)[pos] == ' ') ++pos;
        auto value = ParseData(line->substr(pos), nextLine);
        if (!value) continue;
        // When a name occurs twice in a key, in whatever case, the later value replaces the
        // earlier one.
        current->values.insert_or_assign(UpcaseName(name), std::move(*value));
    }
    return hive;
}

}  // namespace winreg
