#include "platform/ado/jet/rules/ColumnDefault.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/ado/jet/file/Bytes.h"

namespace ado::jet {

using namespace expression;

namespace {

// A whole number written without a point or an exponent, in range of a 64-bit integer.
std::optional<std::int64_t> WholeNumber(const std::string& digits, bool minus) {
    if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(digits.c_str(), &end, 10);
    if (errno != 0 || end != digits.c_str() + digits.size()) return std::nullopt;
    return minus ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
}

// Currency keeps ten-thousandths as a whole number: exact for up to four decimals.
std::optional<std::int64_t> Currency(const std::string& digits, bool minus) {
    if (digits.find_first_of("eE") != std::string::npos) return std::nullopt;
    const std::size_t point = digits.find('.');
    const std::string whole = digits.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : digits.substr(point + 1);
    if (fraction.size() > 4 || whole.size() > 14) return std::nullopt;
    fraction.resize(4, '0');
    // ".5" is half: the whole part may be left out.
    return WholeNumber(whole + fraction, minus);
}

void Put64(std::uint8_t* at, std::uint64_t bits) {
    Put32(at, static_cast<std::uint32_t>(bits));
    Put32(at + 4, static_cast<std::uint32_t>(bits >> 32));
}

// The stored form of a number in a fixed-size column, when the column holds it exactly.
std::vector<std::uint8_t> FixedOf(double value, const ColumnDefinition& column) {
    std::vector<std::uint8_t> bytes(8, 0);
    const auto whole = [&](double low, double high) {
        if (value != std::floor(value) || value < low || value > high)
            Unsupported("dà alla colonna un numero che non può contenere esattamente");
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
    };
    switch (column.type) {
        case kByte:
            bytes[0] = static_cast<std::uint8_t>(whole(0, 255));
            break;
        case kInteger:
            Put16(bytes.data(), whole(-32768, 32767));
            break;
        case kLong:
            Put32(bytes.data(), whole(std::numeric_limits<std::int32_t>::min(),
                                      std::numeric_limits<std::int32_t>::max()));
            break;
        case kCurrency: {
            // Ten-thousandths: a computed amount must come out on one of them.
            const double scaled = value * 10000.0;
            const double rounded = std::nearbyint(scaled);
            if (std::fabs(scaled - rounded) > 1e-6 * std::max(1.0, std::fabs(rounded)) ||
                std::fabs(rounded) > 9e17)
                Unsupported("dà alla colonna un importo con più di quattro decimali");
            Put64(bytes.data(), static_cast<std::uint64_t>(static_cast<std::int64_t>(rounded)));
            break;
        }
        case kSingle: {
            const float single = static_cast<float>(value);
            std::uint32_t bits = 0;
            std::memcpy(&bits, &single, sizeof bits);
            Put32(bytes.data(), bits);
            break;
        }
        case kDouble:
        case kDateTime: {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            Put64(bytes.data(), bits);
            break;
        }
        default:
            Unsupported("dà un numero a una colonna di un tipo che qui non si scrive");
    }
    bytes.resize(column.length);
    return bytes;
}

// What a computed default gives, as the column stores it.
ColumnDefault FromResult(const ExpressionResult& value, const ColumnDefinition& column) {
    ColumnDefault result;
    using Kind = ExpressionValue::Kind;
    const bool textColumn = column.type == kText || column.type == kMemo;
    if (value.kind == Kind::Null) return result;
    if (textColumn) {
        // Jet writes a whole number as its digits; any other number, and a date, by the
        // settings of the machine, which are not known here.
        if (value.kind == Kind::Date)
            Unsupported(
                "dà una data a una colonna di testo, che Jet la scrive secondo le "
                "impostazioni del computer");
        result.kind = ColumnDefault::Kind::Text;
        if (value.kind == Kind::Text) {
            result.text = value.text;
        } else if (value.number == std::floor(value.number) && std::fabs(value.number) < 1e15) {
            result.text = std::to_string(static_cast<long long>(value.number));
        } else {
            Unsupported("dà a una colonna di testo un numero non intero");
        }
        return result;
    }
    if (value.kind == Kind::Text) Unsupported("dà un testo a una colonna che non è di testo");
    if (column.type == kBoolean) {
        if (value.kind == Kind::Date) Unsupported("dà una data a una colonna Sì/No");
        if (value.number != 0) result.kind = ColumnDefault::Kind::True;
        return result;
    }
    if (value.kind == Kind::Date && column.type != kDateTime)
        Unsupported("dà una data a una colonna che non è di tipo Data/ora");
    result.kind = ColumnDefault::Kind::Fixed;
    result.bytes = FixedOf(value.number, column);
    return result;
}

ColumnDefault Computed(std::string_view text, const ColumnDefinition& column) {
    // The form of a property sheet of Access: "=Date()+1" means "Date()+1".
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (!text.empty() && text.front() == '=') text.remove_prefix(1);
    // A default reads no column: an empty table leaves every name unknown.
    const TableDefinition none;
    auto expression = std::make_shared<Expression>(text, none, nullptr);
    if (expression->ReadsClock()) {
        if (column.type != kDateTime || expression->Kind() != ExpressionValue::Kind::Date)
            Unsupported(
                "dà un valore calcolato dall'ora del computer a una colonna che non è "
                "di tipo Data/ora");
        // What fails once (a division by zero) fails at every insert: refused now.
        try {
            expression->Evaluate({});
        } catch (const UncertainComparison& error) {
            Unsupported(error.what());
        }
        ColumnDefault result;
        result.kind = ColumnDefault::Kind::Clock;
        result.expression = std::move(expression);
        return result;
    }
    try {
        return FromResult(expression->Evaluate({}), column);
    } catch (const UncertainComparison& error) {
        Unsupported(error.what());
    }
}

}  // namespace

ColumnDefault ReadColumnDefault(std::string_view text, const ColumnDefinition& column) {
    std::vector<Token> tokens = Tokens(text);
    std::size_t at = 0;
    // The form of a property sheet of Access: "=Date()" means "Date()".
    if (tokens[at].kind == Token::Kind::Symbol && tokens[at].text == "=") ++at;
    bool minus = false;
    if (tokens[at].kind == Token::Kind::Symbol && tokens[at].text == "-") {
        minus = true;
        ++at;
        if (tokens[at].kind != Token::Kind::Number) Unsupported("ha un segno meno fuori posto");
    }
    const Token& token = tokens[at];
    if (token.kind == Token::Kind::End) Unsupported("non è un valore che Jet scrive senza calcoli");
    // Anything but one literal, or one of Date(), Now() and Time(), is computed.
    const bool clock = token.kind == Token::Kind::Word &&
                       tokens[at + 1].kind == Token::Kind::Symbol && tokens[at + 1].text == "(" &&
                       tokens[at + 2].kind == Token::Kind::Symbol && tokens[at + 2].text == ")";
    if (tokens[at + (clock ? 3 : 1)].kind != Token::Kind::End || token.kind == Token::Kind::Date ||
        (clock && WordOf(token) != "DATE" && WordOf(token) != "NOW" && WordOf(token) != "TIME"))
        return Computed(text, column);
    // What is left is one literal, or Date(), Now() or Time(), and nothing after it.
    ColumnDefault result;
    const bool textColumn = column.type == kText || column.type == kMemo;
    if (token.kind == Token::Kind::Text) {
        if (!textColumn) Unsupported("dà un testo a una colonna che non è di testo");
        result.kind = ColumnDefault::Kind::Text;
        result.text = token.text;
    } else if (token.kind == Token::Kind::Number) {
        const auto whole = WholeNumber(token.text, minus);
        if (textColumn) {
            // Jet writes a whole number as its digits; any other number by the settings of
            // the machine, which are not known here.
            if (!whole) Unsupported("dà a una colonna di testo un numero non intero");
            result.kind = ColumnDefault::Kind::Text;
            result.text = std::to_string(*whole);
        } else if (column.type == kBoolean) {
            const double value = NumberOf(token.text);
            if (value != 0) result.kind = ColumnDefault::Kind::True;
        } else {
            result.kind = ColumnDefault::Kind::Fixed;
            switch (column.type) {
                case kByte:
                case kInteger:
                case kLong:
                    // A whole column takes only a number written without a point or an exponent.
                    if (!whole)
                        Unsupported("dà alla colonna un numero che non può contenere esattamente");
                    result.bytes = FixedOf(static_cast<double>(*whole), column);
                    break;
                case kCurrency: {
                    // Read from its digits, exact where a double would round.
                    const auto value = Currency(token.text, minus);
                    if (!value)
                        Unsupported("dà alla colonna un importo con più di quattro decimali");
                    result.bytes.assign(8, 0);
                    Put64(result.bytes.data(), static_cast<std::uint64_t>(*value));
                    result.bytes.resize(column.length);
                    break;
                }
                case kSingle:
                case kDouble:
                    result.bytes = FixedOf((minus ? -1 : 1) * NumberOf(token.text), column);
                    break;
                default:
                    Unsupported("dà un numero a una colonna di un tipo che qui non si scrive");
            }
        }
    } else if (token.kind == Token::Kind::Word &&
               (WordOf(token) == "TRUE" || WordOf(token) == "YES" || WordOf(token) == "ON" ||
                WordOf(token) == "FALSE" || WordOf(token) == "NO" || WordOf(token) == "OFF")) {
        if (column.type != kBoolean)
            Unsupported("dà un valore Sì/No a una colonna che non è Sì/No");
        const std::string_view word = WordOf(token);
        if (word == "TRUE" || word == "YES" || word == "ON")
            result.kind = ColumnDefault::Kind::True;
    } else if (token.kind == Token::Kind::Word && WordOf(token) == "NULL") {
    } else if (clock) {
        // A date in a text column would be written by the settings of the machine.
        if (column.type != kDateTime)
            Unsupported("dà una data a una colonna che non è di tipo Data/ora");
        result.kind = WordOf(token) == "DATE"  ? ColumnDefault::Kind::Today
                      : WordOf(token) == "NOW" ? ColumnDefault::Kind::Now
                                               : ColumnDefault::Kind::Time;
    } else {
        Unsupported("non è un valore che Jet scrive senza calcoli");
    }
    return result;
}

double LocalDateTimeNow(ColumnDefault::Kind kind) {
    return LocalClock(kind != ColumnDefault::Kind::Time, kind != ColumnDefault::Kind::Today);
}

}  // namespace ado::jet
