// The pieces every reader of statement text here shares: blanks, single characters and
// keywords, read from left to right over a text that stays the caller's; and the comparison
// of names and keys without regard to case that the connection texts and cursors use too.
#pragma once

#include <cstddef>
#include <string_view>

namespace ado::sql {

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsNameStart(char c) { return IsLetter(c) || c == '_'; }
inline bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }

// Equal but for the case of ASCII letters: names and keys are never compared by locale.
inline bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    void SkipBlanks() {
        while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    }
    bool AtEnd() const { return pos_ == text_.size(); }
    std::size_t Position() const { return pos_; }

    // The character, after any blanks.
    bool Take(char c) {
        SkipBlanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // A keyword (given in upper case) as a whole word, after any blanks, without regard to case.
    bool TakeKeyword(std::string_view upper) {
        SkipBlanks();
        std::size_t end = pos_;
        while (end < text_.size() && IsNameChar(text_[end])) ++end;
        if (end - pos_ != upper.size()) return false;
        for (std::size_t i = 0; i < upper.size(); ++i) {
            char c = text_[pos_ + i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c != upper[i]) return false;
        }
        pos_ = end;
        return true;
    }

  protected:
    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace ado::sql
