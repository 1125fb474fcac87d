#include "platform/ado/InsertTemplate.h"

namespace ado {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }

class Scanner {
  public:
    explicit Scanner(std::string_view text) : text_(text) {}

    void SkipBlanks() {
        while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    }
    bool AtEnd() const { return pos_ == text_.size(); }
    std::size_t Position() const { return pos_; }

    bool Take(char c) {
        SkipBlanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool TakeWord(std::string_view upper) {
        SkipBlanks();
        const std::size_t start = pos_;
        std::size_t end = start;
        while (end < text_.size() && IsNameChar(text_[end])) ++end;
        if (end - start != upper.size()) return false;
        for (std::size_t i = 0; i < upper.size(); ++i) {
            char c = text_[start + i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c != upper[i]) return false;
        }
        pos_ = end;
        return true;
    }
    bool TakeName() {
        SkipBlanks();
        if (pos_ >= text_.size() || !IsNameStart(text_[pos_])) return false;
        while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
        return true;
    }
    // A literal; `start` and `end` give its span in the text.
    std::optional<Literal> TakeLiteral(std::size_t& start, std::size_t& end) {
        SkipBlanks();
        start = pos_;
        if (pos_ >= text_.size()) return std::nullopt;
        Literal literal;
        const char c = text_[pos_];
        if (c == '\'') {
            literal.kind = Literal::Kind::Text;
            std::size_t i = pos_ + 1;
            for (;;) {
                if (i >= text_.size()) return std::nullopt;  // not closed
                if (text_[i] == '\'') {
                    if (i + 1 < text_.size() && text_[i + 1] == '\'') {
                        literal.text.push_back('\'');
                        i += 2;
                        continue;
                    }
                    break;
                }
                literal.text.push_back(text_[i++]);
            }
            pos_ = i + 1;
        } else if (IsDigit(c)) {
            literal.kind = Literal::Kind::Integer;
            std::size_t i = pos_;
            while (i < text_.size() && IsDigit(text_[i])) {
                literal.integer = literal.integer * 10 + (text_[i] - '0');
                ++i;
            }
            // 18 digits always fit in 64 bits; a number directly followed by a letter, a
            // point or an exponent is something else.
            if (i - pos_ > 18) return std::nullopt;
            if (i < text_.size() && (IsNameChar(text_[i]) || text_[i] == '.')) return std::nullopt;
            pos_ = i;
        } else if (TakeWord("NULL")) {
            literal.kind = Literal::Kind::Null;
        } else {
            return std::nullopt;
        }
        end = pos_;
        return literal;
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<InsertTemplate> ParameterizeInsert(std::string_view sql) {
    // SQLite reads a text only up to a NUL character; such a text keeps the ordinary path.
    if (sql.find('\0') != std::string_view::npos) return std::nullopt;
    Scanner scanner(sql);
    if (!scanner.TakeWord("INSERT") || !scanner.TakeWord("INTO") || !scanner.TakeName())
        return std::nullopt;
    if (scanner.Take('(')) {
        do {
            if (!scanner.TakeName()) return std::nullopt;
        } while (scanner.Take(','));
        if (!scanner.Take(')')) return std::nullopt;
    }
    if (!scanner.TakeWord("VALUES") || !scanner.Take('(')) return std::nullopt;

    InsertTemplate result;
    std::size_t copied = 0;
    do {
        std::size_t start = 0, end = 0;
        auto literal = scanner.TakeLiteral(start, end);
        if (!literal) return std::nullopt;
        result.shape.append(sql.substr(copied, start - copied));
        result.shape.push_back('?');
        copied = end;
        result.literals.push_back(std::move(*literal));
    } while (scanner.Take(','));
    if (!scanner.Take(')')) return std::nullopt;
    scanner.SkipBlanks();
    if (!scanner.AtEnd()) return std::nullopt;
    result.shape.append(sql.substr(copied));
    return result;
}

}  // namespace ado
