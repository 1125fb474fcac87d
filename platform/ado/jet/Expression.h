// The expressions Access keeps in a table's properties, in the shapes that are evaluated here
// exactly as Jet evaluates them: the validation rules of a column or of the table (comparisons
// with numbers and texts, Len(), Is [Not] Null, [Not] In (...), [Not] Like with * ? and #,
// [Not] Between, And, Or, Not), and the default values Jet computes at each insert (literal
// numbers, quoted texts, True/False, Date(), Now(), Time()). Anything else is refused when the
// expression is read, before the file is touched, rather than guessed.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/jet/TableDefinition.h"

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

struct RuleNode;

class ValidationRule {
  public:
    // `self` is the column of a column's rule, whose comparisons may leave it out (">0 And
    // <10"); nullptr for the table's rule. Throws UnsupportedExpression.
    ValidationRule(std::string_view text, const TableDefinition& definition,
                   const ColumnDefinition* self);
    ~ValidationRule();
    ValidationRule(ValidationRule&&) noexcept;
    ValidationRule& operator=(ValidationRule&&) noexcept;

    // The columns it reads, as indexes into definition.columns.
    const std::vector<std::size_t>& Columns() const { return columns_; }
    // False only when the rule comes out False: as in Access, True and Null let the row in.
    // `values[i]` is the value of definition.columns[i]; only Columns() are read. Throws
    // UncertainComparison.
    bool Holds(const std::vector<ExpressionValue>& values) const;

  private:
    std::unique_ptr<RuleNode> root_;
    std::vector<std::size_t> columns_;
};

// What a column left out of an INSERT receives.
struct ColumnDefault {
    enum class Kind : std::uint8_t {
        None,   // NULL
        Text,   // `text`, for a TEXT or MEMO column
        Fixed,  // `bytes`, the stored value of a fixed-size column
        True,   // a Yes/No column set
        Today,  // Date(): the date of the insert
        Now,    // Now(): its date and time, to the second
        Time,   // Time(): its time of day
    };
    Kind kind = Kind::None;
    std::string text;
    std::vector<std::uint8_t> bytes;
};

// The default of `column` from the text of its DefaultValue. Throws UnsupportedExpression.
ColumnDefault ReadColumnDefault(std::string_view text, const ColumnDefinition& column);

// A date and time as a Date/Time column stores it: days since 30 December 1899, the time of
// day as the fraction. Local time, as Jet takes it.
double LocalDateTimeNow(ColumnDefault::Kind kind);

}  // namespace ado::jet
