#include "platform/ado/jet/rows/AutoNumbers.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "platform/ado/ErrorNumbers.h"
#include "platform/ado/jet/file/Bytes.h"
#include "platform/ado/jet/rows/RowPlace.h"

namespace ado::jet {
namespace {

constexpr std::size_t kGuidBytes = 16;
// Where each of the 16 bytes of the stored form goes in the text's 32 hexadecimal digits:
// the first three groups are kept little-endian, the last two as they read.
constexpr std::size_t kTextOrder[kGuidBytes] = {3, 2, 1,  0,  5,  4,  7,  6,
                                                8, 9, 10, 11, 12, 13, 14, 15};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string GuidText(const std::uint8_t* stored) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::uint8_t bytes[kGuidBytes];
    for (std::size_t i = 0; i < kGuidBytes; ++i) bytes[kTextOrder[i]] = stored[i];
    std::string text = "{";
    for (std::size_t i = 0; i < kGuidBytes; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text + "}";
}

bool StoredGuid(std::string_view text, std::uint8_t* stored) {
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    if (text.size() != 36) return false;
    std::uint8_t bytes[kGuidBytes];
    std::size_t at = 0;
    for (std::size_t i = 0; i < kGuidBytes; ++i) {
        if (at == 8 || at == 13 || at == 18 || at == 23) {
            if (text[at] != '-') return false;
            ++at;
        }
        const int high = HexDigit(text[at]);
        const int low = HexDigit(text[at + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
        at += 2;
    }
    for (std::size_t i = 0; i < kGuidBytes; ++i) stored[i] = bytes[kTextOrder[i]];
    return true;
}

AutoNumbers::AutoNumbers(TableDefinition& definition, std::string provider)
    : definition_(definition), provider_(std::move(provider)) {
    code_ = CodeColumn(definition);
    for (std::size_t i = 0; i < definition.columns.size(); ++i)
        if (definition.columns[i].autoNumber != AutoNumber::None) columns_.push_back(i);
}

void AutoNumbers::Refuse(const std::vector<Value>& values, std::size_t column,
                         const std::string& why) const {
    const Value& code =
        code_ ? values[static_cast<std::size_t>(code_ - definition_.columns.data())] : Value();
    errors::Raise(errors::kIntegrity, provider_,
                  RowPlace(code_, code, {definition_.columns[column].name}) + ": " + why);
}

void AutoNumbers::Fill(std::vector<Value>& values, const std::vector<char>& given,
                       std::vector<FixedValue>& fixed) {
    for (std::size_t column : columns_) {
        // Jet numbers a NULL as it numbers a column left out.
        const bool generated = !given[column] || values[column].IsNull();
        const bool counter = definition_.columns[column].autoNumber == AutoNumber::Counter;
        try {
            fixed.push_back(counter ? Counter(column, values[column], generated)
                                    : Guid(column, values[column], generated));
        } catch (const std::invalid_argument& error) {
            Refuse(values, column, error.what());
        }
    }
}

FixedValue AutoNumbers::Counter(std::size_t column, Value& value, bool generated) {
    std::int32_t number = 0;
    if (generated) {
        if (definition_.lastAutoNumber == std::numeric_limits<std::int32_t>::max())
            throw std::invalid_argument(
                "la numerazione automatica della colonna è arrivata al numero più alto che "
                "una colonna Intero lungo può contenere (2147483647)");
        number = definition_.lastAutoNumber + 1;
        value.ResetText() = std::to_string(number);
    } else {
        const std::string& text = value.Text();
        const char* first = text.data();
        const char* last = first + text.size();
        if (first != last && *first == '+') ++first;
        const auto [end, error] = std::from_chars(first, last, number);
        if (error != std::errc() || end != last || first == last)
            throw std::invalid_argument("il valore '" + text +
                                        "' non è un numero intero che la colonna a "
                                        "numerazione automatica possa contenere");
        value.ResetText() = std::to_string(number);
    }
    // A number beyond the counter moves it on; one below leaves it where it is, as in Access.
    if (number > definition_.lastAutoNumber) SetLastAutoNumber(definition_, number);
    FixedValue stored{column, {}};
    Put32(stored.bytes.data(), static_cast<std::uint32_t>(number));
    return stored;
}

FixedValue AutoNumbers::Guid(std::size_t column, Value& value, bool generated) {
    FixedValue stored{column, {}};
    if (generated) {
        for (std::size_t i = 0; i < kGuidBytes; i += 4) Put32(stored.bytes.data() + i, random_());
        // A random GUID of version 4, of the standard variant, as the system gives Jet.
        stored.bytes[7] = static_cast<std::uint8_t>((stored.bytes[7] & 0x0F) | 0x40);
        stored.bytes[8] = static_cast<std::uint8_t>((stored.bytes[8] & 0x3F) | 0x80);
    } else if (!StoredGuid(value.Text(), stored.bytes.data())) {
        throw std::invalid_argument("il valore '" + value.Text() +
                                    "' non è un GUID ({xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx})");
    }
    value.ResetText() = GuidText(stored.bytes.data());
    return stored;
}

}  // namespace ado::jet
