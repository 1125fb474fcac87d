#include "platform/ado/jet/rules/ExpressionText.h"

#include <glib.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/ado/Ado.h"
#include "platform/ado/jet/index/GeneralTextKey.h"

namespace ado::jet::expression {
namespace {

bool IsWordStart(char c) { return g_ascii_isalpha(c) || c == '_'; }
bool IsWordPart(char c) { return g_ascii_isalnum(c) || c == '_'; }

std::string Utf8(char16_t unit) {
    char buffer[8];
    const int size = g_unichar_to_utf8(unit, buffer);
    return std::string(buffer, static_cast<std::size_t>(size));
}

bool SameCharacter(char16_t a, char16_t b) {
    if (a == b) return true;
    if (a < 0x80 && b < 0x80)
        return g_ascii_tolower(static_cast<char>(a)) == g_ascii_tolower(static_cast<char>(b));
    if ((a >= 0xD800 && a <= 0xDFFF) || (b >= 0xD800 && b <= 0xDFFF))
        throw UncertainComparison("contiene caratteri il cui ordinamento non è noto con certezza");
    return SameText(Utf8(a), Utf8(b));
}

}  // namespace

void Unsupported(const std::string& why) { throw UnsupportedExpression(why); }

std::vector<Token> Tokens(std::string_view text) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        Token token;
        if (c == '"' || c == '\'') {
            // A quote inside is written twice.
            token.kind = Token::Kind::Text;
            for (++i;; ++i) {
                if (i >= text.size()) Unsupported("un testo tra virgolette non è chiuso");
                if (text[i] == c) {
                    if (i + 1 < text.size() && text[i + 1] == c) {
                        token.text += c;
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                token.text += text[i];
            }
        } else if (c == '[') {
            const std::size_t end = text.find(']', i);
            if (end == std::string_view::npos)
                Unsupported("un nome tra parentesi quadre non è chiuso");
            token.kind = Token::Kind::Name;
            token.text = std::string(text.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (g_ascii_isdigit(c) ||
                   (c == '.' && i + 1 < text.size() && g_ascii_isdigit(text[i + 1]))) {
            token.kind = Token::Kind::Number;
            const std::size_t start = i;
            while (i < text.size() && g_ascii_isdigit(text[i])) ++i;
            if (i < text.size() && text[i] == '.') {
                ++i;
                while (i < text.size() && g_ascii_isdigit(text[i])) ++i;
            }
            if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
                std::size_t at = i + 1;
                if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
                if (at < text.size() && g_ascii_isdigit(text[at])) {
                    i = at;
                    while (i < text.size() && g_ascii_isdigit(text[i])) ++i;
                }
            }
            token.text = std::string(text.substr(start, i - start));
            if (i < text.size() && IsWordPart(text[i]))
                Unsupported("un numero di forma sconosciuta");
        } else if (IsWordStart(c)) {
            // A bare word: its upper-case form, a zero, then its spelling, which may be the
            // name of a column.
            const std::size_t start = i;
            while (i < text.size() && IsWordPart(text[i])) ++i;
            const std::string_view spelling = text.substr(start, i - start);
            token.kind = Token::Kind::Word;
            for (char letter : spelling) token.text += g_ascii_toupper(letter);
            token.text += '\0';
            token.text += spelling;
        } else {
            token.kind = Token::Kind::Symbol;
            const std::string_view two = text.substr(i, 2);
            if (two == "<>" || two == "<=" || two == ">=") {
                token.text = std::string(two);
                i += 2;
            } else if (std::strchr("=<>(),-", c)) {
                token.text = std::string(1, c);
                ++i;
            } else {
                Unsupported(std::string("contiene l'operatore '") + c + "'");
            }
        }
        tokens.push_back(std::move(token));
    }
    tokens.push_back(Token{});
    return tokens;
}

std::string_view WordOf(const Token& token) {
    return std::string_view(token.text).substr(0, token.text.find('\0'));
}
std::string_view SpellingOf(const Token& token) {
    const std::size_t zero = token.text.find('\0');
    return zero == std::string::npos ? std::string_view(token.text)
                                     : std::string_view(token.text).substr(zero + 1);
}

// A number exactly as written, with '.' for the decimal point (as Access keeps expressions).
double NumberOf(const std::string& digits) {
    errno = 0;
    char* end = nullptr;
    const double value = g_ascii_strtod(digits.c_str(), &end);
    if (errno != 0 || end != digits.c_str() + digits.size() || !std::isfinite(value))
        Unsupported("un numero fuori misura");
    return value;
}

std::vector<char16_t> Utf16(std::string_view utf8) {
    std::vector<char16_t> units;
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    while (p < end) {
        const gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            units.push_back(u'\uFFFD');
            ++p;
            continue;
        }
        if (c >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
        p = g_utf8_next_char(p);
    }
    return units;
}

std::size_t Utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

// Jet compares texts as its General sort order ranks them: without regard to case or to
// trailing blanks. Two texts are equal when their sort keys are.
bool SameText(std::string_view a, std::string_view b) {
    if (a == b) return true;
    const auto keyA = GeneralTextKey(ado::Value(std::string(a)), false);
    const auto keyB = GeneralTextKey(ado::Value(std::string(b)), false);
    if (!keyA || !keyB)
        throw UncertainComparison("contiene caratteri il cui ordinamento non è noto con certezza");
    return *keyA == *keyB;
}

bool Matches(const std::vector<char16_t>& text, const std::vector<char16_t>& pattern) {
    // Each * takes as little as it can, and one more character each time what follows it
    // fails: the last * met is the only one worth widening, so this stays in the order of
    // the text's length by the pattern's.
    const auto one = [](char16_t value, char16_t wanted) {
        if (wanted == u'?') return true;
        if (wanted == u'#') return value >= u'0' && value <= u'9';
        return SameCharacter(value, wanted);
    };
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t t = 0, p = 0, afterStar = kNone, starFrom = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            afterStar = ++p;
            starFrom = t;
        } else if (p < pattern.size() && one(text[t], pattern[p])) {
            ++t;
            ++p;
        } else if (afterStar != kNone) {
            p = afterStar;
            t = ++starFrom;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

}  // namespace ado::jet::expression
