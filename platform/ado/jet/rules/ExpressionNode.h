// The tree an Expression is read into, shared by its reading and its evaluation only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ado/jet/rules/Expression.h"

namespace ado::jet {

// What a part of an expression gives, known when it is read.
enum class ValueType : std::uint8_t { Null, Number, Text, Date, Logic };

struct ExpressionNode {
    enum class Op : std::uint8_t {
        Literal,
        Column,
        Call,        // `name` the function, upper-case
        Negate,      // unary minus
        Arithmetic,  // `name` one of ^ * / \ MOD + -
        Join,        // &
        Compare,     // `name` one of = <> < <= > >=
        IsNull,
        Like,
        In,
        Between,
        And,
        Or,
        Not
    };
    Op op = Op::Literal;
    ValueType type = ValueType::Null;
    std::string name;
    bool negate = false;  // Is Not Null, Not Like, Not In, Not Between
    ExpressionResult literal;
    std::size_t column = 0;
    std::vector<expression::PatternItem> pattern;
    std::vector<std::unique_ptr<ExpressionNode>> children;
};

ExpressionResult EvaluateNode(const ExpressionNode& node,
                              const std::vector<ExpressionValue>& values);

}  // namespace ado::jet
