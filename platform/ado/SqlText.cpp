#include "platform/ado/SqlText.h"

namespace ado {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsNameChar(char c) { return IsLetter(c) || (c >= '0' && c <= '9') || c == '_'; }

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    void SkipBlanks() {
        while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    }
    bool AtEnd() const { return pos_ == text_.size(); }
    bool Take(char c) {
        SkipBlanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // A keyword as a whole word, without regard to case.
    bool TakeKeyword(std::string_view keyword) {
        SkipBlanks();
        if (text_.size() - pos_ < keyword.size()) return false;
        for (std::size_t i = 0; i < keyword.size(); ++i) {
            char c = text_[pos_ + i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c != keyword[i]) return false;
        }
        if (pos_ + keyword.size() < text_.size() && IsNameChar(text_[pos_ + keyword.size()]))
            return false;
        pos_ += keyword.size();
        return true;
    }
    std::optional<std::string> TakeName() {
        SkipBlanks();
        if (pos_ < text_.size() && text_[pos_] == '[') {
            const std::size_t close = text_.find(']', pos_ + 1);
            if (close == std::string_view::npos || close == pos_ + 1) return std::nullopt;
            std::string name(text_.substr(pos_ + 1, close - pos_ - 1));
            pos_ = close + 1;
            return name;
        }
        const std::size_t start = pos_;
        while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
        if (pos_ == start) return std::nullopt;
        return std::string(text_.substr(start, pos_ - start));
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::string FirstKeyword(std::string_view sql) {
    std::size_t pos = 0;
    while (pos < sql.size() && (IsBlank(sql[pos]) || sql[pos] == '(')) ++pos;
    std::string word;
    while (pos < sql.size() && IsLetter(sql[pos])) {
        char c = sql[pos++];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        word.push_back(c);
    }
    return word;
}

std::optional<PlainSelect> ParsePlainSelect(std::string_view sql) {
    Reader reader(sql);
    PlainSelect select;
    if (!reader.TakeKeyword("SELECT")) return std::nullopt;
    if (!reader.Take('*')) {
        do {
            auto name = reader.TakeName();
            if (!name) return std::nullopt;
            select.columns.push_back(std::move(*name));
        } while (reader.Take(','));
    }
    if (!reader.TakeKeyword("FROM")) return std::nullopt;
    auto table = reader.TakeName();
    if (!table) return std::nullopt;
    select.table = std::move(*table);
    reader.Take(';');
    reader.SkipBlanks();
    if (!reader.AtEnd()) return std::nullopt;
    return select;
}

}  // namespace ado
