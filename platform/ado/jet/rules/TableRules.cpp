#include "platform/ado/jet/rules/TableRules.h"

#include <algorithm>
#include <cstring>

#include <glib.h>

#include "platform/ado/ErrorNumbers.h"
#include "platform/ado/jet/file/Bytes.h"
#include "platform/ado/jet/rows/RowPlace.h"

namespace ado::jet {
namespace {

using expression::kByte;
using expression::kCurrency;
using expression::kDateTime;
using expression::kDouble;
using expression::kInteger;
using expression::kLong;
using expression::kSingle;

std::uint64_t Get64(const std::uint8_t* at) {
    return std::uint64_t{Get32(at)} | std::uint64_t{Get32(at + 4)} << 32;
}

// The number a fixed-size column holds.
double NumberOf(const ColumnDefinition& column, const FixedValue& value) {
    const std::uint8_t* at = value.bytes.data();
    switch (column.type) {
        case kByte:
            return at[0];
        case kInteger:
            return static_cast<std::int16_t>(Get16(at));
        case kLong:
            return static_cast<std::int32_t>(Get32(at));
        case kCurrency:
            return static_cast<double>(static_cast<std::int64_t>(Get64(at))) / 10000.0;
        case kSingle: {
            const std::uint32_t bits = Get32(at);
            float number = 0;
            std::memcpy(&number, &bits, sizeof number);
            return number;
        }
        case kDouble:
        case kDateTime: {
            const std::uint64_t bits = Get64(at);
            double number = 0;
            std::memcpy(&number, &bits, sizeof number);
            return number;
        }
        default:
            return -1;  // a Yes/No column that is set
    }
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

bool IsGenGuid(const std::string& text) {
    std::string word;
    for (char c : text)
        if (c != ' ' && c != '=') word += g_ascii_toupper(c);
    return word == "GENGUID()";
}

}  // namespace

TableRules::TableRules(const TableDefinition& definition, const std::string& table,
                       const ObjectProperties& properties, std::string provider)
    : definition_(definition), provider_(std::move(provider)) {
    code_ = CodeColumn(definition);
    const std::string ofTable = " della tabella " + Quoted(table);
    const auto refuse = [&](const std::string& what, const std::string& why) {
        errors::Raise(errors::kGeneric, provider_,
                      what + ofTable + " non si può applicare con certezza come la applica " +
                          "Access (" + why + "): il database non è stato modificato");
    };
    const auto unreadable = [&](const ValueProperties& values, const std::string& owner) {
        if (!values.unreadable.empty())
            refuse("la proprietà " + values.unreadable.front() + owner,
                   "è conservata in una forma che qui non si legge");
    };
    for (const auto& [name, values] : properties.columns) {
        const ColumnDefinition* column = definition.Column(name);
        if (!column) continue;  // the properties of a column that is no longer there
        const std::string ofColumn = " della colonna " + Quoted(column->name);
        unreadable(values, ofColumn);
        const std::size_t index = static_cast<std::size_t>(column - definition.columns.data());
        if (values.defaultValue && column->autoNumber != AutoNumber::None) {
            // A replication ID keeps GenGUID() as its default: the AutoNumber gives the GUID.
            // A LONG one has a default only when its numbers are random (GenUniqueID()).
            if (column->autoNumber != AutoNumber::Guid || !IsGenGuid(*values.defaultValue))
                refuse("il valore predefinito " + Quoted(*values.defaultValue) + ofColumn,
                       "la colonna è a numerazione automatica, e qui si danno solo i numeri "
                       "successivi del contatore della tabella o un GUID nuovo");
        } else if (values.defaultValue) {
            try {
                ColumnDefault value = ReadColumnDefault(*values.defaultValue, *column);
                if (value.kind != ColumnDefault::Kind::None)
                    defaults_.push_back({index, std::move(value)});
            } catch (const UnsupportedExpression& error) {
                refuse("il valore predefinito " + Quoted(*values.defaultValue) + ofColumn,
                       error.what());
            }
        }
        if (values.validationRule) {
            try {
                rules_.push_back({ValidationRule(*values.validationRule, definition, column),
                                  *values.validationRule, values.validationText, column});
            } catch (const UnsupportedExpression& error) {
                refuse("la regola di convalida " + Quoted(*values.validationRule) + ofColumn,
                       error.what());
            }
        }
    }
    unreadable(properties.table, "");
    if (properties.table.validationRule) {
        try {
            rules_.push_back({ValidationRule(*properties.table.validationRule, definition, nullptr),
                              *properties.table.validationRule, properties.table.validationText,
                              nullptr});
        } catch (const UnsupportedExpression& error) {
            refuse("la regola di convalida " + Quoted(*properties.table.validationRule),
                   error.what());
        }
    }
    values_.resize(definition.columns.size());
}

void TableRules::ApplyDefaults(std::vector<Value>& values, const std::vector<char>& given,
                               std::vector<FixedValue>& fixed) const {
    fixed.clear();
    for (const Default& entry : defaults_) {
        if (given[entry.column]) continue;
        const ColumnDefault& value = entry.value;
        switch (value.kind) {
            case ColumnDefault::Kind::Text:
                values[entry.column].ResetText() = value.text;
                break;
            case ColumnDefault::Kind::Fixed: {
                FixedValue set{entry.column, {}};
                std::copy_n(value.bytes.begin(), std::min(value.bytes.size(), set.bytes.size()),
                            set.bytes.begin());
                fixed.push_back(set);
                break;
            }
            case ColumnDefault::Kind::True:
                fixed.push_back({entry.column, {}});
                break;
            case ColumnDefault::Kind::Today:
            case ColumnDefault::Kind::Now:
            case ColumnDefault::Kind::Time:
            case ColumnDefault::Kind::Clock: {
                // Evaluated at each insert, as Jet does: a run over midnight dates its rows
                // as they go in.
                const double date = value.kind == ColumnDefault::Kind::Clock
                                        ? value.expression->Evaluate({}).number
                                        : LocalDateTimeNow(value.kind);
                std::uint64_t bits = 0;
                std::memcpy(&bits, &date, sizeof bits);
                FixedValue set{entry.column, {}};
                Put32(set.bytes.data(), static_cast<std::uint32_t>(bits));
                Put32(set.bytes.data() + 4, static_cast<std::uint32_t>(bits >> 32));
                fixed.push_back(set);
                break;
            }
            case ColumnDefault::Kind::None:
                break;
        }
    }
}

void TableRules::Check(const std::vector<Value>& values,
                       const std::vector<FixedValue>& fixed) const {
    for (const Rule& rule : rules_) {
        for (std::size_t index : rule.rule.Columns()) {
            const ColumnDefinition& column = definition_.columns[index];
            ExpressionValue& value = values_[index];
            value = ExpressionValue{};
            if (column.type == kText || column.type == kMemo) {
                if (!values[index].IsNull()) {
                    value.kind = ExpressionValue::Kind::Text;
                    value.text = values[index].Text();
                }
                continue;
            }
            const auto set = std::find_if(fixed.begin(), fixed.end(),
                                          [&](const FixedValue& f) { return f.column == index; });
            if (set != fixed.end()) {
                value.kind = column.type == kDateTime ? ExpressionValue::Kind::Date
                                                      : ExpressionValue::Kind::Number;
                value.number = NumberOf(column, *set);
            } else if (column.type == kBoolean) {
                value.kind = ExpressionValue::Kind::Number;  // No
            }
        }
        const auto place = [&] {
            std::vector<std::string> columns;
            if (rule.column) {
                columns.push_back(rule.column->name);
            } else {
                for (std::size_t index : rule.rule.Columns())
                    columns.push_back(definition_.columns[index].name);
            }
            const Value& code =
                code_ ? values[static_cast<std::size_t>(code_ - definition_.columns.data())]
                      : Value();
            return RowPlace(code_, code, columns) + ": ";
        };
        try {
            if (rule.rule.Holds(values_)) continue;
        } catch (const UncertainComparison& error) {
            errors::Raise(errors::kGeneric, provider_,
                          place() + "la regola di convalida " + Quoted(rule.text) +
                              " non si può valutare con certezza per questo valore (" +
                              error.what() + ")");
        }
        std::string broken = place();
        if (rule.column) {
            const std::size_t index =
                static_cast<std::size_t>(rule.column - definition_.columns.data());
            const bool text = rule.column->type == kText || rule.column->type == kMemo;
            broken += "il valore " +
                      (text && !values[index].IsNull() ? Quoted(values[index].Text())
                                                       : std::string(text ? "Null" : "dato")) +
                      " non rispetta la regola di convalida della colonna " + Quoted(rule.text);
        } else {
            broken +=
                "la riga non rispetta la regola di convalida della tabella " + Quoted(rule.text);
        }
        if (rule.message) broken += " (" + *rule.message + ")";
        errors::Raise(errors::kIntegrity, provider_, broken);
    }
}

}  // namespace ado::jet
