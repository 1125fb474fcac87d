// What the expressions of a table's properties are made of: their words and literals, and
// texts compared as Jet compares them (the General sort order: without regard to case or
// to trailing blanks). Shared by the validation rules and the default values.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ado::jet {

// A value as an expression meets it: NULL, a number (a Yes/No value is -1 or 0) or a text.
struct ExpressionValue {
    enum class Kind : std::uint8_t { Null, Number, Text };
    Kind kind = Kind::Null;
    double number = 0;
    std::string_view text;  // UTF-8; it must outlive the evaluation
};

// An expression that is not one of the shapes evaluated here; what() says why, in Italian.
class UnsupportedExpression : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
// Values that the rule cannot compare with certainty (a character whose sort order is not
// known); what() says why, in Italian.
class UncertainComparison : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace expression {

// Column types the expressions read or fill, beside those of TableDefinition.h.
inline constexpr std::uint8_t kByte = 0x02;
inline constexpr std::uint8_t kInteger = 0x03;
inline constexpr std::uint8_t kLong = 0x04;
inline constexpr std::uint8_t kCurrency = 0x05;
inline constexpr std::uint8_t kSingle = 0x06;
inline constexpr std::uint8_t kDouble = 0x07;
inline constexpr std::uint8_t kDateTime = 0x08;

[[noreturn]] void Unsupported(const std::string& why);

struct Token {
    enum class Kind : std::uint8_t { End, Number, Text, Name, Word, Symbol };
    Kind kind = Kind::End;
    // The number's digits, the text, the name, the symbol; for a word, its upper-case form,
    // a zero, then its spelling.
    std::string text;
};

// The tokens of `text`, an End token last. Throws UnsupportedExpression.
std::vector<Token> Tokens(std::string_view text);
// A word: its upper-case form, and its spelling, which may be the name of a column.
std::string_view WordOf(const Token& token);
std::string_view SpellingOf(const Token& token);
// A number exactly as written, with '.' for the decimal point (as Access keeps expressions).
double NumberOf(const std::string& digits);

std::vector<char16_t> Utf16(std::string_view utf8);
// The length as Access counts it: UTF-16 units.
std::size_t Utf16Length(std::string_view utf8);
// Equal as Jet compares texts; throws UncertainComparison when the sort order of a character
// is not known.
bool SameText(std::string_view a, std::string_view b);
// Whether `text` matches `pattern` as Like matches it: * any run, ? any one character, # one
// digit, anything else itself (as SameText compares it).
bool Matches(const std::vector<char16_t>& text, const std::vector<char16_t>& pattern);

}  // namespace expression
}  // namespace ado::jet
