#include "platform/ado/sqlite/SqliteQuery.h"

#include "platform/ado/ErrorNumbers.h"

namespace ado::detail {

SqliteQuery::SqliteQuery(sqlite3* db, const std::string& sql, const std::string& providerName)
    : db_(db), providerName_(providerName) {
    if (sql.find('\0') != std::string::npos) {
        errors::Raise(errors::kErrorsInCommand, providerName_,
                      "il testo dell'istruzione contiene un carattere NUL");
    }
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc =
        sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size() + 1), &raw, &tail);
    statement_.reset(raw);
    if (rc != SQLITE_OK) RaiseSqlite(db_, rc);
    if (!statement_) {
        errors::Raise(errors::kErrorsInCommand, providerName_, "il testo dell'istruzione è vuoto");
    }
    for (const char* rest = tail; rest && *rest; ++rest) {
        if (*rest != ' ' && *rest != '\t' && *rest != '\r' && *rest != '\n' && *rest != ';') {
            errors::Raise(
                errors::kErrorsInCommand, providerName_,
                "un recordset apre una sola istruzione e il testo ne contiene di più: " + sql);
        }
    }
    // The cursor rewinds by running its statement again, so it takes only statements that
    // change nothing: a change would be made once per rewind. Changes go through Command.
    if (!sqlite3_stmt_readonly(statement_.get())) {
        errors::Raise(errors::kErrorsInCommand, providerName_,
                      "un recordset apre solo una query; un'istruzione che modifica i dati va "
                      "eseguita con un comando");
    }
    const int columns = sqlite3_column_count(statement_.get());
    for (int i = 0; i < columns; ++i) {
        const char* name = sqlite3_column_name(statement_.get(), i);
        names_.emplace_back(name ? name : "");
    }
}

void SqliteQuery::Rewind() { sqlite3_reset(statement_.get()); }

bool SqliteQuery::Next(std::vector<Value>& row) {
    const int rc = sqlite3_step(statement_.get());
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) {
        sqlite3_reset(statement_.get());
        RaiseSqlite(db_, rc);
    }
    for (int i = 0; i < static_cast<int>(names_.size()); ++i) {
        if (sqlite3_column_type(statement_.get(), i) == SQLITE_NULL) {
            row[i] = Value();
        } else {
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), i));
            const int size = sqlite3_column_bytes(statement_.get(), i);
            row[i] = Value(std::string(text ? text : "", static_cast<std::size_t>(size)));
        }
    }
    return true;
}

}  // namespace ado::detail
