#include "bench/SqliteFloor.h"

#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/ado/Ado.h"
#include "platform/runtime/Error.h"

namespace bench {
namespace {

struct CloseDatabase {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};

bool Exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
    return false;
}

void Bind(sqlite3_stmt* statement, int index, const ado::Value& value) {
    if (value.IsNull()) {
        sqlite3_bind_null(statement, index);
    } else {
        sqlite3_bind_text(statement, index, value.Text().data(),
                          static_cast<int>(value.Text().size()), SQLITE_STATIC);
    }
}

}  // namespace

bool InsertWithOnePreparedStatement(const std::filesystem::path& source,
                                    const std::filesystem::path& company) try {
    ado::Connection origin;
    origin.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + source.string() + ";");
    ado::Recordset rows;
    rows.Open("SELECT * FROM taric", origin);

    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(company.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    std::unique_ptr<sqlite3, CloseDatabase> db(raw);
    if (opened != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", company.c_str());
        return false;
    }
    if (!Exec(db.get(), "PRAGMA synchronous = EXTRA") || !Exec(db.get(), "BEGIN EXCLUSIVE") ||
        !Exec(db.get(), "DELETE FROM taric"))
        return false;
    sqlite3_stmt* prepared = nullptr;
    sqlite3_prepare_v3(db.get(),
                       "INSERT INTO taric (ta_codnomc, ta_desnomc, ta_um2) VALUES (?, ?, ?)", -1,
                       SQLITE_PREPARE_PERSISTENT, &prepared, nullptr);
    std::unique_ptr<sqlite3_stmt, FinalizeStatement> insert(prepared);
    if (!insert) return false;
    while (!rows.Eof()) {
        Bind(prepared, 1, rows.Fields("ta_codnomc"));
        Bind(prepared, 2, rows.Fields("ta_desnomc"));
        Bind(prepared, 3, rows.Fields("ta_um2"));
        if (sqlite3_step(prepared) != SQLITE_DONE) {
            std::fprintf(stderr, "insert: %s\n", sqlite3_errmsg(db.get()));
            return false;
        }
        sqlite3_reset(prepared);
        rows.MoveNext();
    }
    return Exec(db.get(), "COMMIT");
} catch (const runtime::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return false;
}

}  // namespace bench
