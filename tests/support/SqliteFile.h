// A SQLite file seen as another program sees it: its own connection through the library's
// plain "unix" VFS (never a test's shim), opened for each question and closed after it.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

using SqliteRow = std::vector<std::optional<std::string>>;

class SqliteFile {
  public:
    explicit SqliteFile(std::filesystem::path path) : path_(std::move(path)) {}

    // Runs statements, creating the file when it is missing; throws with the engine's text.
    void Exec(const std::string& sql) const {
        Connection db(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        char* error = nullptr;
        const int rc = sqlite3_exec(db.get, sql.c_str(), nullptr, nullptr, &error);
        const std::string text = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        if (rc != SQLITE_OK) throw std::runtime_error(text + " in " + sql);
    }

    // Every row of a query, a null value as nullopt. Opening for reading and writing lets
    // the connection roll back a journal left beside the file, as the next program would.
    std::vector<SqliteRow> Rows(const std::string& query =
                                    "SELECT ta_codnomc, ta_desnomc, ta_um2 FROM taric "
                                    "ORDER BY rowid") const {
        Connection db(path_, SQLITE_OPEN_READWRITE);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db.get, query.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db.get));
        std::vector<SqliteRow> rows;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            SqliteRow row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const auto* text = sqlite3_column_text(statement, i);
                row.push_back(text ? std::optional<std::string>(reinterpret_cast<const char*>(text))
                                   : std::nullopt);
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        return rows;
    }

    // What PRAGMA integrity_check says: "ok" for a sound file.
    std::string IntegrityCheck() const {
        std::string result;
        for (const SqliteRow& row : Rows("PRAGMA integrity_check"))
            result += (row.empty() || !row[0] ? std::string("?") : *row[0]) + "\n";
        if (!result.empty()) result.pop_back();
        return result;
    }

    const std::filesystem::path& Path() const { return path_; }

  private:
    struct Connection {
        Connection(const std::filesystem::path& path, int flags) {
            if (sqlite3_open_v2(path.c_str(), &get, flags, "unix") != SQLITE_OK) {
                const std::string text = get ? sqlite3_errmsg(get) : "out of memory";
                sqlite3_close(get);
                throw std::runtime_error(text + ": " + path.string());
            }
        }
        ~Connection() { sqlite3_close(get); }
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;
        sqlite3* get = nullptr;
    };
    std::filesystem::path path_;
};

}  // namespace testing_support
