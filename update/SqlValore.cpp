#include "update/SqlValore.h"

namespace update {

std::string SqlValore(const ado::Value& value) {
    if (value.IsNull() || value.Text().empty()) return "Null";
    const std::string& text = value.Text();
    std::string literal;
    literal.reserve(text.size() + 8);
    literal.push_back('\'');
    for (char c : text) {
        literal.push_back(c);
        if (c == '\'') literal.push_back('\'');
    }
    literal.push_back('\'');
    return literal;
}

}  // namespace update
