// A text of one or more statements run as written, for what no compiled shape runs.
#pragma once

#include <sqlite3.h>

#include <string>

#include "platform/ado/sqlite/SqliteProvider.h"

namespace ado::detail {

// Prepares and runs each statement of `text` (which holds no NUL) in turn. At the first the
// engine refuses, calls `refuse` with the engine's code while the engine's error is still that
// statement's; `refuse` must throw.
template <typename Refuse>
void RunTextAsWritten(sqlite3* db, const std::string& text, Refuse&& refuse) {
    const char* rest = text.c_str();
    const char* const end = rest + text.size();
    while (rest < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        // The length counts the terminating NUL, so the engine need not copy the text.
        const int prepared =
            sqlite3_prepare_v2(db, rest, static_cast<int>(end - rest + 1), &raw, &tail);
        Statement statement(raw);
        if (prepared != SQLITE_OK) refuse(prepared);
        if (statement) {
            int rc;
            do {
                rc = sqlite3_step(statement.get());
            } while (rc == SQLITE_ROW);
            if (rc != SQLITE_DONE) refuse(rc);
        }
        if (!tail || tail <= rest) break;
        rest = tail;
    }
}

}  // namespace ado::detail
