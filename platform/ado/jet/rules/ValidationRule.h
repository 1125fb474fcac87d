// The validation rules of a column or of a table, in the shapes that are evaluated here
// exactly as Jet evaluates them: comparisons with numbers, = and <> with texts, Len(),
// Is [Not] Null, [Not] In (...), [Not] Like with * ? and #, [Not] Between, And, Or, Not.
// Anything else is refused when the rule is read, before the file is touched.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/ado/jet/catalogue/TableDefinition.h"
#include "platform/ado/jet/rules/ExpressionText.h"

namespace ado::jet {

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

}  // namespace ado::jet
