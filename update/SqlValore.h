// One field value written as an SQL literal for the text of an INSERT statement.
#pragma once

#include <string>

#include "platform/ado/Ado.h"

namespace update {

// Null for a null or empty value; otherwise the text between single quotes, with every single
// quote inside it doubled, so no value can end the literal early. Nothing else is changed.
std::string SqlValore(const ado::Value& value);

// The same literal, appended to `out`: the per-row statement is built in one buffer.
void AppendSqlValore(std::string& out, const ado::Value& value);

}  // namespace update
