#include "platform/ado/jet/Expression.h"

#include <glib.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>

#include "platform/ado/jet/Bytes.h"
#include "platform/ado/jet/GeneralTextKey.h"

namespace ado::jet {
namespace {

// Column types of fixed size that a default may fill.
constexpr std::uint8_t kByte = 0x02;
constexpr std::uint8_t kInteger = 0x03;
constexpr std::uint8_t kLong = 0x04;
constexpr std::uint8_t kCurrency = 0x05;
constexpr std::uint8_t kSingle = 0x06;
constexpr std::uint8_t kDouble = 0x07;
constexpr std::uint8_t kDateTime = 0x08;

[[noreturn]] void Unsupported(const std::string& why) { throw UnsupportedExpression(why); }

// ---- Tokens ---------------------------------------------------------------------------------

struct Token {
    enum class Kind : std::uint8_t { End, Number, Text, Name, Word, Symbol };
    Kind kind = Kind::End;
    std::string text;  // the number's digits, the text, the name, the upper-case word, the symbol
};

bool IsWordStart(char c) { return g_ascii_isalpha(c) || c == '_'; }
bool IsWordPart(char c) { return g_ascii_isalnum(c) || c == '_'; }

std::vector<Token> Tokens(std::string_view text) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        Token token;
        if (c == '"' || c == '\'') {
            // A quote inside is written twice.
            token.kind = Token::Kind::Text;
            for (++i;; ++i) {
                if (i >= text.size()) Unsupported("un testo tra virgolette non è chiuso");
                if (text[i] == c) {
                    if (i + 1 < text.size() && text[i + 1] == c) {
                        token.text += c;
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                token.text += text[i];
            }
        } else if (c == '[') {
            const std::size_t end = text.find(']', i);
            if (end == std::string_view::npos)
                Unsupported("un nome tra parentesi quadre non è chiuso");
            token.kind = Token::Kind::Name;
            token.text = std::string(text.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (g_ascii_isdigit(c) ||
                   (c == '.' && i + 1 < text.size() && g_ascii_isdigit(text[i + 1]))) {
            token.kind = Token::Kind::Number;
            const std::size_t start = i;
            while (i < text.size() && g_ascii_isdigit(text[i])) ++i;
            if (i < text.size() && text[i] == '.') {
                ++i;
                while (i < text.size() && g_ascii_isdigit(text[i])) ++i;
            }
            if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
                std::size_t at = i + 1;
                if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
                if (at < text.size() && g_ascii_isdigit(text[at])) {
                    i = at;
                    while (i < text.size() && g_ascii_isdigit(text[i])) ++i;
                }
            }
            token.text = std::string(text.substr(start, i - start));
            if (i < text.size() && IsWordPart(text[i]))
                Unsupported("un numero di forma sconosciuta");
        } else if (IsWordStart(c)) {
            // A bare word: its upper-case form, a zero, then its spelling, which may be the
            // name of a column.
            const std::size_t start = i;
            while (i < text.size() && IsWordPart(text[i])) ++i;
            const std::string_view spelling = text.substr(start, i - start);
            token.kind = Token::Kind::Word;
            for (char letter : spelling) token.text += g_ascii_toupper(letter);
            token.text += '\0';
            token.text += spelling;
        } else {
            token.kind = Token::Kind::Symbol;
            const std::string_view two = text.substr(i, 2);
            if (two == "<>" || two == "<=" || two == ">=") {
                token.text = std::string(two);
                i += 2;
            } else if (std::strchr("=<>(),-", c)) {
                token.text = std::string(1, c);
                ++i;
            } else {
                Unsupported(std::string("contiene l'operatore '") + c + "'");
            }
        }
        tokens.push_back(std::move(token));
    }
    tokens.push_back(Token{});
    return tokens;
}

std::string_view WordOf(const Token& token) {
    return std::string_view(token.text).substr(0, token.text.find('\0'));
}
std::string_view SpellingOf(const Token& token) {
    const std::size_t zero = token.text.find('\0');
    return zero == std::string::npos ? std::string_view(token.text)
                                     : std::string_view(token.text).substr(zero + 1);
}

// A number exactly as written, with '.' for the decimal point (as Access keeps expressions).
double NumberOf(const std::string& digits) {
    errno = 0;
    char* end = nullptr;
    const double value = g_ascii_strtod(digits.c_str(), &end);
    if (errno != 0 || end != digits.c_str() + digits.size() || !std::isfinite(value))
        Unsupported("un numero fuori misura");
    return value;
}

// ---- Texts as Jet compares them -------------------------------------------------------------

std::vector<char16_t> Utf16(std::string_view utf8) {
    std::vector<char16_t> units;
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    while (p < end) {
        const gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            units.push_back(u'\uFFFD');
            ++p;
            continue;
        }
        if (c >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
        p = g_utf8_next_char(p);
    }
    return units;
}

std::size_t Utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::string Utf8(char16_t unit) {
    char buffer[8];
    const int size = g_unichar_to_utf8(unit, buffer);
    return std::string(buffer, static_cast<std::size_t>(size));
}

// Jet compares texts as its General sort order ranks them: without regard to case or to
// trailing blanks. Two texts are equal when their sort keys are.
bool SameText(std::string_view a, std::string_view b) {
    if (a == b) return true;
    const auto keyA = GeneralTextKey(ado::Value(std::string(a)), false);
    const auto keyB = GeneralTextKey(ado::Value(std::string(b)), false);
    if (!keyA || !keyB)
        throw UncertainComparison("contiene caratteri il cui ordinamento non è noto con certezza");
    return *keyA == *keyB;
}

bool SameCharacter(char16_t a, char16_t b) {
    if (a == b) return true;
    if (a < 0x80 && b < 0x80)
        return g_ascii_tolower(static_cast<char>(a)) == g_ascii_tolower(static_cast<char>(b));
    if ((a >= 0xD800 && a <= 0xDFFF) || (b >= 0xD800 && b <= 0xDFFF))
        throw UncertainComparison("contiene caratteri il cui ordinamento non è noto con certezza");
    return SameText(Utf8(a), Utf8(b));
}

// A pattern of Like: * any run, ? any one character, # one digit, anything else itself.
bool Matches(const std::vector<char16_t>& text, std::size_t t, const std::vector<char16_t>& pattern,
             std::size_t p) {
    while (p < pattern.size()) {
        const char16_t c = pattern[p];
        if (c == u'*') {
            while (p < pattern.size() && pattern[p] == u'*') ++p;
            if (p == pattern.size()) return true;
            for (std::size_t from = t; from <= text.size(); ++from)
                if (Matches(text, from, pattern, p)) return true;
            return false;
        }
        if (t == text.size()) return false;
        if (c == u'?') {
        } else if (c == u'#') {
            if (text[t] < u'0' || text[t] > u'9') return false;
        } else if (!SameCharacter(text[t], c)) {
            return false;
        }
        ++t;
        ++p;
    }
    return t == text.size();
}

}  // namespace

// ---- Rules ----------------------------------------------------------------------------------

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

    Node Or() {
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
            return Negated(FromBool(Matches(Utf16(text.text), 0, node.pattern, 0)), node.negate);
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
    root_ = Parser(text, definition, self, columns_).Whole();
}
ValidationRule::~ValidationRule() = default;
ValidationRule::ValidationRule(ValidationRule&&) noexcept = default;
ValidationRule& ValidationRule::operator=(ValidationRule&&) noexcept = default;

bool ValidationRule::Holds(const std::vector<ExpressionValue>& values) const {
    return TruthOf(*root_, values) != Truth::False;
}

// ---- Defaults -------------------------------------------------------------------------------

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
    std::string whole = digits.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : digits.substr(point + 1);
    if (fraction.size() > 4) return std::nullopt;
    fraction.resize(4, '0');
    if (whole.empty()) whole = "0";
    if (whole.size() > 14) return std::nullopt;
    const auto value = WholeNumber(whole + fraction, minus);
    return value;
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
    ColumnDefault result;
    std::size_t used = 1;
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
            result.bytes.assign(8, 0);
            const auto whole32 = [&](std::int64_t low, std::int64_t high) {
                if (!whole || *whole < low || *whole > high)
                    Unsupported("dà alla colonna un numero che non può contenere esattamente");
                return static_cast<std::uint32_t>(static_cast<std::int32_t>(*whole));
            };
            switch (column.type) {
                case kByte:
                    result.bytes[0] = static_cast<std::uint8_t>(whole32(0, 255));
                    break;
                case kInteger:
                    Put16(result.bytes.data(), whole32(-32768, 32767));
                    break;
                case kLong:
                    Put32(result.bytes.data(), whole32(std::numeric_limits<std::int32_t>::min(),
                                                       std::numeric_limits<std::int32_t>::max()));
                    break;
                case kCurrency: {
                    const auto value = Currency(token.text, minus);
                    if (!value)
                        Unsupported("dà alla colonna un importo con più di quattro decimali");
                    const auto bits = static_cast<std::uint64_t>(*value);
                    Put32(result.bytes.data(), static_cast<std::uint32_t>(bits));
                    Put32(result.bytes.data() + 4, static_cast<std::uint32_t>(bits >> 32));
                    break;
                }
                case kSingle: {
                    const float value = static_cast<float>((minus ? -1 : 1) * NumberOf(token.text));
                    std::uint32_t bits = 0;
                    std::memcpy(&bits, &value, sizeof bits);
                    Put32(result.bytes.data(), bits);
                    break;
                }
                case kDouble: {
                    const double value = (minus ? -1 : 1) * NumberOf(token.text);
                    std::uint64_t bits = 0;
                    std::memcpy(&bits, &value, sizeof bits);
                    Put32(result.bytes.data(), static_cast<std::uint32_t>(bits));
                    Put32(result.bytes.data() + 4, static_cast<std::uint32_t>(bits >> 32));
                    break;
                }
                default:
                    Unsupported("dà un numero a una colonna di un tipo che qui non si scrive");
            }
            result.bytes.resize(column.length);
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
    } else if (token.kind == Token::Kind::Word && tokens[at + 1].kind == Token::Kind::Symbol &&
               tokens[at + 1].text == "(" && tokens[at + 2].kind == Token::Kind::Symbol &&
               tokens[at + 2].text == ")" &&
               (WordOf(token) == "DATE" || WordOf(token) == "NOW" || WordOf(token) == "TIME")) {
        // A date in a text column would be written by the settings of the machine.
        if (column.type != kDateTime)
            Unsupported("dà una data a una colonna che non è di tipo Data/ora");
        result.kind = WordOf(token) == "DATE"  ? ColumnDefault::Kind::Today
                      : WordOf(token) == "NOW" ? ColumnDefault::Kind::Now
                                               : ColumnDefault::Kind::Time;
        used = 3;
    } else {
        Unsupported("non è un valore che Jet scrive senza calcoli");
    }
    if (tokens[at + used].kind != Token::Kind::End)
        Unsupported("non è un valore che Jet scrive senza calcoli");
    return result;
}

double LocalDateTimeNow(ColumnDefault::Kind kind) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Days from 30 December 1899 to the civil date (the proleptic Gregorian calendar).
    const int year = local.tm_year + 1900 - (local.tm_mon < 2 ? 1 : 0);
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    const int month = local.tm_mon + 1;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + local.tm_mday - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const long days = static_cast<long>(era) * 146097 + dayOfEra - 719468;  // since 1970-01-01
    constexpr long kDays1899To1970 = 25569;
    const double date = static_cast<double>(days + kDays1899To1970);
    const double time = (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec) / 86400.0;
    switch (kind) {
        case ColumnDefault::Kind::Today:
            return date;
        case ColumnDefault::Kind::Time:
            return time;
        default:
            return date + time;
    }
}

}  // namespace ado::jet
