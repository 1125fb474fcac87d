#include "platform/ado/jet/rules/ValidationRule.h"

#include <optional>
#include <string>

namespace ado::jet {

using namespace expression;

enum class Type : std::uint8_t { Null, Number, Text, Logic };
enum class Truth : std::uint8_t { False, True, Null };

struct RuleNode {
    enum class Op : std::uint8_t {
        Literal,
        Column,
        Len,
        Equal,
        NotEqual,
        Less,
        LessEqual,
        Greater,
        GreaterEqual,
        IsNull,
        Like,
        In,
        Between,
        And,
        Or,
        Not
    };
    Op op = Op::Literal;
    Type type = Type::Null;
    bool negate = false;  // Is Not Null, Not Like, Not In, Not Between
    ExpressionValue literal;
    std::string literalText;  // the storage of a text literal
    std::size_t column = 0;
    std::vector<char16_t> pattern;
    std::vector<std::unique_ptr<RuleNode>> children;
};

namespace {

using Node = std::unique_ptr<RuleNode>;

class Parser {
  public:
    Parser(std::string_view text, const TableDefinition& definition, const ColumnDefinition* self,
           std::vector<std::size_t>& columns)
        : tokens_(Tokens(text)), definition_(definition), self_(self), columns_(columns) {}

    Node Whole() {
        Node root = Or();
        if (Peek().kind != Token::Kind::End) Unsupported("ha una parte che non si sa leggere");
        Logical(*root);
        return root;
    }

  private:
    const Token& Peek(std::size_t ahead = 0) const {
        return tokens_[std::min(at_ + ahead, tokens_.size() - 1)];
    }
    bool IsWord(std::string_view word, std::size_t ahead = 0) const {
        const Token& token = Peek(ahead);
        return token.kind == Token::Kind::Word && WordOf(token) == word;
    }
    bool IsSymbol(std::string_view symbol) const {
        return Peek().kind == Token::Kind::Symbol && Peek().text == symbol;
    }
    void Expect(std::string_view symbol) {
        if (!IsSymbol(symbol)) Unsupported("manca '" + std::string(symbol) + "'");
        ++at_;
    }

    static Node Make(RuleNode::Op op, Type type) {
        auto node = std::make_unique<RuleNode>();
        node->op = op;
        node->type = type;
        return node;
    }
    static void Logical(const RuleNode& node) {
        if (node.type == Type::Text) Unsupported("usa un testo dove serve una condizione");
    }

    // Parentheses and Not within each other, no deeper than any real rule goes: the reading
    // and the evaluation recurse.
    class Deeper {
      public:
        explicit Deeper(int& depth) : depth_(depth) {
            if (++depth_ > kMostDepth) Unsupported("ha parentesi o Not annidati troppo a fondo");
        }
        ~Deeper() { --depth_; }
        Deeper(const Deeper&) = delete;
        Deeper& operator=(const Deeper&) = delete;

      private:
        static constexpr int kMostDepth = 64;
        int& depth_;
    };

    Node Or() {
        const Deeper deeper(depth_);
        Node left = And();
        while (IsWord("OR")) {
            ++at_;
            Node right = And();
            Logical(*left);
            Logical(*right);
            Node both = Make(RuleNode::Op::Or, Type::Logic);
            both->children.push_back(std::move(left));
            both->children.push_back(std::move(right));
            left = std::move(both);
        }
        return left;
    }
    Node And() {
        Node left = Not();
        while (IsWord("AND")) {
            ++at_;
            Node right = Not();
            Logical(*left);
            Logical(*right);
            Node both = Make(RuleNode::Op::And, Type::Logic);
            both->children.push_back(std::move(left));
            both->children.push_back(std::move(right));
            left = std::move(both);
        }
        return left;
    }
    Node Not() {
        if (IsWord("NOT")) {
            const Deeper deeper(depth_);
            ++at_;
            Node inner = Not();
            Logical(*inner);
            Node node = Make(RuleNode::Op::Not, Type::Logic);
            node->children.push_back(std::move(inner));
            return node;
        }
        return Predicate();
    }

    bool StartsTail() const {
        if (Peek().kind == Token::Kind::Symbol)
            return Peek().text == "=" || Peek().text == "<>" || Peek().text == "<" ||
                   Peek().text == "<=" || Peek().text == ">" || Peek().text == ">=";
        return IsWord("IS") || IsWord("LIKE") || IsWord("IN") || IsWord("BETWEEN");
    }

    Node Predicate() {
        Node left;
        if (self_ && StartsTail()) {
            // A column's rule may leave its column out: ">0" is "[column]>0".
            left = ColumnNode(static_cast<std::size_t>(self_ - definition_.columns.data()));
        } else {
            left = Operand();
        }
        bool negate = false;
        if (IsWord("NOT") && (IsWord("LIKE", 1) || IsWord("IN", 1) || IsWord("BETWEEN", 1))) {
            negate = true;
            ++at_;
        }
        if (Peek().kind == Token::Kind::Symbol && StartsTail() && !negate)
            return Compare(std::move(left));
        if (IsWord("IS")) {
            ++at_;
            Node node = Make(RuleNode::Op::IsNull, Type::Logic);
            if (IsWord("NOT")) {
                node->negate = true;
                ++at_;
            }
            if (!IsWord("NULL")) Unsupported("dopo Is serve Null");
            ++at_;
            // Whether a condition is Null is a question the evaluation here does not answer.
            if (left->type == Type::Logic)
                Unsupported("chiede se il risultato di una condizione è Null");
            node->children.push_back(std::move(left));
            return node;
        }
        if (IsWord("LIKE")) return Like(std::move(left), negate);
        if (IsWord("IN")) return In(std::move(left), negate);
        if (IsWord("BETWEEN")) return Between(std::move(left), negate);
        if (negate) Unsupported("ha un Not che non si sa leggere");
        return left;
    }

    Node Compare(Node left) {
        const std::string symbol = Peek().text;
        ++at_;
        Node right = Operand();
        const RuleNode::Op op = symbol == "="    ? RuleNode::Op::Equal
                                : symbol == "<>" ? RuleNode::Op::NotEqual
                                : symbol == "<"  ? RuleNode::Op::Less
                                : symbol == "<=" ? RuleNode::Op::LessEqual
                                : symbol == ">"  ? RuleNode::Op::Greater
                                                 : RuleNode::Op::GreaterEqual;
        Comparable(*left, *right, op == RuleNode::Op::Equal || op == RuleNode::Op::NotEqual);
        Node node = Make(op, Type::Logic);
        node->children.push_back(std::move(left));
        node->children.push_back(std::move(right));
        return node;
    }
    static void Comparable(const RuleNode& a, const RuleNode& b, bool equality) {
        if (a.type == Type::Logic || b.type == Type::Logic)
            Unsupported("confronta il risultato di una condizione");
        if (a.type == Type::Null || b.type == Type::Null) return;
        if (a.type != b.type) Unsupported("confronta un testo con un numero");
        if (a.type == Type::Text && !equality)
            Unsupported("ordina dei testi, e l'ordine dei testi di Access non è valutato qui");
    }

    Node Like(Node left, bool negate) {
        ++at_;
        if (left->type != Type::Text && left->type != Type::Null)
            Unsupported("usa Like su un valore che non è un testo");
        if (Peek().kind != Token::Kind::Text)
            Unsupported("dopo Like serve un testo tra virgolette");
        Node node = Make(RuleNode::Op::Like, Type::Logic);
        node->negate = negate;
        node->pattern = Utf16(Peek().text);
        for (char16_t c : node->pattern)
            if (c == u'[' || c == u']' || c == u'!')
                Unsupported("usa in Like un modello con parentesi quadre o '!'");
        ++at_;
        node->children.push_back(std::move(left));
        return node;
    }

    Node In(Node left, bool negate) {
        ++at_;
        Expect("(");
        Node node = Make(RuleNode::Op::In, Type::Logic);
        node->negate = negate;
        node->children.push_back(std::move(left));
        while (true) {
            Node item = Literal();
            if (!item) Unsupported("in In ammette solo numeri e testi");
            Comparable(*node->children.front(), *item, true);
            node->children.push_back(std::move(item));
            if (IsSymbol(",")) {
                ++at_;
                continue;
            }
            Expect(")");
            break;
        }
        return node;
    }

    Node Between(Node left, bool negate) {
        ++at_;
        Node low = Operand();
        if (!IsWord("AND")) Unsupported("Between senza And");
        ++at_;
        Node high = Operand();
        for (const RuleNode* side : {left.get(), low.get(), high.get()})
            if (side->type != Type::Number && side->type != Type::Null)
                Unsupported("usa Between su valori che non sono numeri");
        Node node = Make(RuleNode::Op::Between, Type::Logic);
        node->negate = negate;
        node->children.push_back(std::move(left));
        node->children.push_back(std::move(low));
        node->children.push_back(std::move(high));
        return node;
    }

    // A number, a text, True/False or Null; nullptr when the next token is none of them.
    Node Literal() {
        const Token& token = Peek();
        bool minus = false;
        if (IsSymbol("-") && Peek(1).kind == Token::Kind::Number) {
            minus = true;
            ++at_;
        }
        const Token& value = Peek();
        if (value.kind == Token::Kind::Number) {
            Node node = Make(RuleNode::Op::Literal, Type::Number);
            node->literal.kind = ExpressionValue::Kind::Number;
            node->literal.number = (minus ? -1 : 1) * NumberOf(value.text);
            ++at_;
            return node;
        }
        if (minus) Unsupported("ha un segno meno che non si sa leggere");
        if (token.kind == Token::Kind::Text) {
            Node node = Make(RuleNode::Op::Literal, Type::Text);
            node->literalText = token.text;
            node->literal.kind = ExpressionValue::Kind::Text;
            ++at_;
            return node;
        }
        if (IsWord("TRUE") || IsWord("YES") || IsWord("ON") || IsWord("FALSE") || IsWord("NO") ||
            IsWord("OFF")) {
            const bool yes = IsWord("TRUE") || IsWord("YES") || IsWord("ON");
            Node node = Make(RuleNode::Op::Literal, Type::Number);
            node->literal.kind = ExpressionValue::Kind::Number;
            node->literal.number = yes ? -1 : 0;
            ++at_;
            return node;
        }
        if (IsWord("NULL")) {
            ++at_;
            return Make(RuleNode::Op::Literal, Type::Null);
        }
        return nullptr;
    }

    Node ColumnNode(std::size_t index) {
        const ColumnDefinition& column = definition_.columns[index];
        Type type = Type::Null;
        switch (column.type) {
            case kText:
            case kMemo:
                type = Type::Text;
                break;
            case kBoolean:
            case kByte:
            case kInteger:
            case kLong:
            case kCurrency:
            case kSingle:
            case kDouble:
                type = Type::Number;
                break;
            default:
                Unsupported("legge la colonna '" + column.name +
                            "', di un tipo che le regole valutate qui non confrontano");
        }
        if (self_ && &column != self_)
            Unsupported("la regola di una colonna legge un'altra colonna");
        Node node = Make(RuleNode::Op::Column, type);
        node->column = index;
        bool known = false;
        for (std::size_t seen : columns_) known = known || seen == index;
        if (!known) columns_.push_back(index);
        return node;
    }

    Node Operand() {
        if (Node literal = Literal()) return literal;
        const Token& token = Peek();
        if (token.kind == Token::Kind::Symbol && token.text == "(") {
            ++at_;
            Node inner = Or();
            Expect(")");
            return inner;
        }
        if (token.kind == Token::Kind::Word && Peek(1).kind == Token::Kind::Symbol &&
            Peek(1).text == "(") {
            if (WordOf(token) != "LEN")
                Unsupported("usa la funzione " + std::string(SpellingOf(token)) + "()");
            at_ += 2;
            Node inner = Or();
            Expect(")");
            if (inner->type != Type::Text && inner->type != Type::Null)
                Unsupported("usa Len() su un valore che non è un testo");
            Node node = Make(RuleNode::Op::Len, Type::Number);
            node->children.push_back(std::move(inner));
            return node;
        }
        if (token.kind == Token::Kind::Name || token.kind == Token::Kind::Word) {
            const std::string name(token.kind == Token::Kind::Name ? std::string_view(token.text)
                                                                   : SpellingOf(token));
            if (token.kind == Token::Kind::Word &&
                (WordOf(token) == "AND" || WordOf(token) == "OR" || WordOf(token) == "NOT" ||
                 WordOf(token) == "IS" || WordOf(token) == "LIKE" || WordOf(token) == "IN" ||
                 WordOf(token) == "BETWEEN"))
                Unsupported("ha un " + name + " fuori posto");
            const ColumnDefinition* column = definition_.Column(name);
            if (!column) Unsupported("nomina '" + name + "', che non è una colonna della tabella");
            ++at_;
            return ColumnNode(static_cast<std::size_t>(column - definition_.columns.data()));
        }
        if (token.kind == Token::Kind::End) Unsupported("finisce prima del tempo");
        Unsupported("ha una parte che non si sa leggere");
    }

    std::vector<Token> tokens_;
    std::size_t at_ = 0;
    int depth_ = 0;
    const TableDefinition& definition_;
    const ColumnDefinition* self_;
    std::vector<std::size_t>& columns_;
};

ExpressionValue ValueOf(const RuleNode& node, const std::vector<ExpressionValue>& values) {
    switch (node.op) {
        case RuleNode::Op::Literal: {
            ExpressionValue value = node.literal;
            if (value.kind == ExpressionValue::Kind::Text) value.text = node.literalText;
            return value;
        }
        case RuleNode::Op::Column:
            return values[node.column];
        case RuleNode::Op::Len: {
            const ExpressionValue inner = ValueOf(*node.children[0], values);
            if (inner.kind == ExpressionValue::Kind::Null) return {};
            ExpressionValue length;
            length.kind = ExpressionValue::Kind::Number;
            length.number = static_cast<double>(Utf16Length(inner.text));
            return length;
        }
        default:
            throw std::logic_error("a condition where a value was expected");
    }
}

Truth TruthOf(const RuleNode& node, const std::vector<ExpressionValue>& values);

Truth FromBool(bool value) { return value ? Truth::True : Truth::False; }
Truth Negated(Truth truth, bool negate) {
    if (!negate || truth == Truth::Null) return truth;
    return truth == Truth::True ? Truth::False : Truth::True;
}

// -1, 0 or 1; nothing when either side is NULL.
std::optional<bool> Equal(const ExpressionValue& a, const ExpressionValue& b) {
    if (a.kind == ExpressionValue::Kind::Null || b.kind == ExpressionValue::Kind::Null)
        return std::nullopt;
    if (a.kind == ExpressionValue::Kind::Text) return SameText(a.text, b.text);
    return a.number == b.number;
}

Truth TruthOf(const RuleNode& node, const std::vector<ExpressionValue>& values) {
    using Op = RuleNode::Op;
    switch (node.op) {
        case Op::And: {
            const Truth a = TruthOf(*node.children[0], values);
            if (a == Truth::False) return Truth::False;
            const Truth b = TruthOf(*node.children[1], values);
            if (b == Truth::False) return Truth::False;
            return a == Truth::True && b == Truth::True ? Truth::True : Truth::Null;
        }
        case Op::Or: {
            const Truth a = TruthOf(*node.children[0], values);
            if (a == Truth::True) return Truth::True;
            const Truth b = TruthOf(*node.children[1], values);
            if (b == Truth::True) return Truth::True;
            return a == Truth::False && b == Truth::False ? Truth::False : Truth::Null;
        }
        case Op::Not:
            return Negated(TruthOf(*node.children[0], values), true);
        case Op::IsNull:
            return Negated(
                FromBool(ValueOf(*node.children[0], values).kind == ExpressionValue::Kind::Null),
                node.negate);
        case Op::Equal:
        case Op::NotEqual: {
            const auto equal =
                Equal(ValueOf(*node.children[0], values), ValueOf(*node.children[1], values));
            if (!equal) return Truth::Null;
            return FromBool(*equal == (node.op == Op::Equal));
        }
        case Op::Less:
        case Op::LessEqual:
        case Op::Greater:
        case Op::GreaterEqual: {
            const ExpressionValue a = ValueOf(*node.children[0], values);
            const ExpressionValue b = ValueOf(*node.children[1], values);
            if (a.kind == ExpressionValue::Kind::Null || b.kind == ExpressionValue::Kind::Null)
                return Truth::Null;
            switch (node.op) {
                case Op::Less:
                    return FromBool(a.number < b.number);
                case Op::LessEqual:
                    return FromBool(a.number <= b.number);
                case Op::Greater:
                    return FromBool(a.number > b.number);
                default:
                    return FromBool(a.number >= b.number);
            }
        }
        case Op::Like: {
            const ExpressionValue text = ValueOf(*node.children[0], values);
            if (text.kind == ExpressionValue::Kind::Null) return Truth::Null;
            return Negated(FromBool(Matches(Utf16(text.text), node.pattern)), node.negate);
        }
        case Op::In: {
            const ExpressionValue value = ValueOf(*node.children[0], values);
            if (value.kind == ExpressionValue::Kind::Null) return Truth::Null;
            bool sawNull = false;
            for (std::size_t i = 1; i < node.children.size(); ++i) {
                const auto equal = Equal(value, ValueOf(*node.children[i], values));
                if (!equal) {
                    sawNull = true;
                } else if (*equal) {
                    return Negated(Truth::True, node.negate);
                }
            }
            return sawNull ? Truth::Null : Negated(Truth::False, node.negate);
        }
        case Op::Between: {
            const ExpressionValue value = ValueOf(*node.children[0], values);
            const ExpressionValue low = ValueOf(*node.children[1], values);
            const ExpressionValue high = ValueOf(*node.children[2], values);
            if (value.kind == ExpressionValue::Kind::Null ||
                low.kind == ExpressionValue::Kind::Null || high.kind == ExpressionValue::Kind::Null)
                return Truth::Null;
            return Negated(FromBool(value.number >= low.number && value.number <= high.number),
                           node.negate);
        }
        default: {
            // A number as a condition: zero is False, anything else True.
            const ExpressionValue value = ValueOf(node, values);
            if (value.kind == ExpressionValue::Kind::Null) return Truth::Null;
            return FromBool(value.number != 0);
        }
    }
}

}  // namespace

ValidationRule::ValidationRule(std::string_view text, const TableDefinition& definition,
                               const ColumnDefinition* self) {
    // Access keeps a rule of at most 2 048 characters; a longer one is no rule of Access, and
    // a chain of And or Or as long as the text could be would make the evaluation too deep.
    constexpr std::size_t kMostBytes = 4 * 2048;
    if (text.size() > kMostBytes) Unsupported("è più lunga di quanto Access ammette");
    root_ = Parser(text, definition, self, columns_).Whole();
}
ValidationRule::~ValidationRule() = default;
ValidationRule::ValidationRule(ValidationRule&&) noexcept = default;
ValidationRule& ValidationRule::operator=(ValidationRule&&) noexcept = default;

bool ValidationRule::Holds(const std::vector<ExpressionValue>& values) const {
    return TruthOf(*root_, values) != Truth::False;
}

}  // namespace ado::jet
