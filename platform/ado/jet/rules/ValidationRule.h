// The validation rule of a column or of a table, evaluated as Jet evaluates it (the shapes of
// Expression.h). Anything else is refused when the rule is read, before the file is touched.
#pragma once

#include <string_view>
#include <vector>

#include "platform/ado/jet/catalogue/TableDefinition.h"
#include "platform/ado/jet/rules/Expression.h"

namespace ado::jet {

class ValidationRule {
  public:
    // `self` is the column of a column's rule, whose comparisons may leave it out (">0 And
    // <10"); nullptr for the table's rule. Throws UnsupportedExpression.
    ValidationRule(std::string_view text, const TableDefinition& definition,
                   const ColumnDefinition* self);

    // The columns it reads, as indexes into definition.columns.
    const std::vector<std::size_t>& Columns() const { return expression_.Columns(); }
    // False only when the rule comes out False: as in Access, True and Null let the row in.
    // `values[i]` is the value of definition.columns[i]; only Columns() are read. Throws
    // UncertainComparison.
    bool Holds(const std::vector<ExpressionValue>& values) const;

  private:
    Expression expression_;
};

}  // namespace ado::jet
