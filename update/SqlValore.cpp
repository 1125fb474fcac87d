#include "update/SqlValore.h"

#include <string_view>

namespace update {

void AppendSqlValore(std::string& out, const ado::Value& value) {
    if (value.IsNull() || value.Text().empty()) {
        out += "Null";
        return;
    }
    const std::string_view text = value.Text();
    out.push_back('\'');
    // Whole runs between quotes are copied at once; each quote found is written twice.
    std::size_t from = 0;
    for (std::size_t quote = text.find('\''); quote != std::string_view::npos;
         quote = text.find('\'', from)) {
        out.append(text.substr(from, quote + 1 - from));
        out.push_back('\'');
        from = quote + 1;
    }
    out.append(text.substr(from));
    out.push_back('\'');
}

std::string SqlValore(const ado::Value& value) {
    std::string literal;
    AppendSqlValore(literal, value);
    return literal;
}

}  // namespace update
