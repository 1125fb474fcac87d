#include "platform/ado/jet/rules/ValidationRule.h"

namespace ado::jet {

ValidationRule::ValidationRule(std::string_view text, const TableDefinition& definition,
                               const ColumnDefinition* self)
    : expression_(text, definition, self) {
    if (!expression_.IsCondition())
        expression::Unsupported("usa un testo o una data dove serve una condizione");
}

bool ValidationRule::Holds(const std::vector<ExpressionValue>& values) const {
    const ExpressionResult result = expression_.Evaluate(values);
    // A number stands for a condition: zero is False, anything else True.
    return result.kind == ExpressionValue::Kind::Null || result.number != 0;
}

}  // namespace ado::jet
