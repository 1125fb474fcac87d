#include "platform/ado/jet/rows/StoredRow.h"

#include <stdexcept>
#include <string>

#include "platform/ado/jet/file/Bytes.h"
#include "platform/ado/jet/file/JetText.h"
#include "platform/ado/jet/pages/DataPage.h"

namespace ado::jet {
namespace {

constexpr std::uint8_t kByte = 0x02;
constexpr std::uint8_t kInteger = 0x03;
constexpr std::uint8_t kLong = 0x04;
constexpr std::uint8_t kOle = 0x0B;
constexpr std::size_t kLongValueField = 12;
constexpr std::uint8_t kLongValueInRow = 0x80;

}  // namespace

StoredRow::StoredRow(const std::uint8_t* data, std::size_t size) : data_(data) {
    if (size < 2) throw std::out_of_range("row too short");
    columns_ = Get16(data);
    const std::size_t maskBytes = (columns_ + 7u) / 8;
    if (size < 2 + maskBytes + 2) throw std::out_of_range("row too short");
    mask_ = size - maskBytes;
    offsets_ = mask_ - 2;
    variable_ = Get16(data + offsets_);
    if (offsets_ < 2 + 2 * (variable_ + 1u)) throw std::out_of_range("row too short");
}

std::optional<StoredField> StoredRow::Field(const ColumnDefinition& column) const {
    if (column.number >= columns_) return std::nullopt;
    if ((data_[mask_ + column.number / 8] >> (column.number % 8) & 1) == 0) return std::nullopt;
    if (column.fixed) {
        if (2 + std::size_t{column.fixedOffset} + column.length > offsets_)
            throw std::out_of_range("fixed value outside the row");
        return StoredField{2 + std::size_t{column.fixedOffset}, column.length};
    }
    if (column.variableIndex >= variable_) return std::nullopt;
    const auto offset = [&](unsigned i) {
        return std::size_t{Get16(data_ + offsets_ - 2 * (i + 1))};
    };
    const std::size_t start = offset(column.variableIndex);
    const std::size_t end = offset(column.variableIndex + 1u);
    if (start > end || end > offsets_ - 2 * (variable_ + 1u))
        throw std::out_of_range("variable value outside the row");
    return StoredField{start, end - start};
}

std::optional<Value> DecodeValue(const StoredRow& row, const ColumnDefinition& column) {
    if (column.type != kText && column.type != kByte && column.type != kInteger &&
        column.type != kLong)
        return std::nullopt;
    const auto field = row.Field(column);
    if (!field) return Value();
    const std::uint8_t* at = row.Data() + field->start;
    std::string text;
    switch (column.type) {
        case kText:
            AppendJetText(at, field->size, text);
            break;
        case kByte:
            text = std::to_string(at[0]);
            break;
        case kInteger:
            text = std::to_string(static_cast<std::int16_t>(Get16(at)));
            break;
        default:
            text = std::to_string(static_cast<std::int32_t>(Get32(at)));
            break;
    }
    return Value(std::move(text));
}

std::optional<LongValueStart> LongValueOf(const StoredRow& row, const ColumnDefinition& column) {
    if (column.type != kMemo && column.type != kOle) return std::nullopt;
    const auto field = row.Field(column);
    if (!field || field->size < kLongValueField) return std::nullopt;
    const std::uint8_t* at = row.Data() + field->start;
    if (at[3] & kLongValueInRow) return std::nullopt;
    return LongValueStart{Get32(at + 4), (at[3] & kLongValueOnePage) == 0};
}

}  // namespace ado::jet
