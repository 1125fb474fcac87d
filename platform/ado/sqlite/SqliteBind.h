// One literal of an INSERT text bound to a parameter of a prepared statement, as the value
// the literal writes: a text, a whole number or NULL.
#pragma once

#include <sqlite3.h>

#include <climits>

#include "platform/ado/InsertTemplate.h"

namespace ado::detail {

// The text is not copied: `literal` must outlive the statement's next step. False when SQLite
// refuses the value (or a text is too long for its interface); nothing has run then.
inline bool BindLiteral(sqlite3_stmt* statement, int index, const Literal& literal) {
    switch (literal.kind) {
        case Literal::Kind::Text:
            if (literal.text.size() > INT_MAX) return false;
            return sqlite3_bind_text(statement, index, literal.text.data(),
                                     static_cast<int>(literal.text.size()),
                                     SQLITE_STATIC) == SQLITE_OK;
        case Literal::Kind::Integer:
            return sqlite3_bind_int64(statement, index, literal.integer) == SQLITE_OK;
        case Literal::Kind::Null:
            return sqlite3_bind_null(statement, index) == SQLITE_OK;
    }
    return false;
}

}  // namespace ado::detail
