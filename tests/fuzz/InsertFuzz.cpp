// The provider's INSERT fast path against the engine itself: a text the fast path recognises
// must do exactly what sqlite3_exec does with the same text on an identical database: the
// same rows with the same types, or a failure on both sides.
//
// An input may hold several texts, separated by the byte 0x1E: they run in one transaction,
// where the provider keeps them and runs them several rows to a statement. The engine runs
// them one by one up to the first it refuses; the provider must refuse that same one, naming
// its place, and leave the rows before it exactly as the engine does. Texts after the first
// one are also read by the shape of the first, which must agree with reading them afresh.
//
// Only recognised texts are run: anything else takes the ordinary path, which is the
// engine's own, and could do what a fuzzer must not (attach files, run functions whose
// results differ from one call to the next).
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ado/Ado.h"
#include "platform/ado/InsertTemplate.h"
#include "platform/ado/sqlite/SqliteProvider.h"
#include "platform/runtime/Error.h"
#include "tests/support/TempDir.h"

namespace {

// Columns of every affinity, a key, a check and a required value, so that literals meet
// conversions and both kinds of refusal.
constexpr const char* kSchema = R"sql(
PRAGMA journal_mode = MEMORY;
PRAGMA synchronous = OFF;
CREATE TABLE taric (ta_codnomc TEXT PRIMARY KEY, ta_desnomc TEXT NOT NULL, ta_um2 TEXT);
CREATE TABLE n (i INTEGER, r REAL, t TEXT, b BLOB, x NUMERIC CHECK (x IS NULL OR x <> 13));
CREATE TABLE k (id INTEGER PRIMARY KEY, v);
INSERT INTO taric VALUES ('0101', 'Cavalli', NULL);
INSERT INTO k VALUES (7, 'sette');
)sql";

constexpr std::size_t kBatchRows = 8;
constexpr std::size_t kMaxTexts = 64;

constexpr const char* kRestore = R"sql(
BEGIN;
DELETE FROM taric;
DELETE FROM n;
DELETE FROM k;
INSERT INTO taric VALUES ('0101', 'Cavalli', NULL);
INSERT INTO k VALUES (7, 'sette');
COMMIT;
)sql";

// Every row of every table, each value quoted, so that 1, 1.0, '1' and NULL differ.
constexpr const char* kDump = R"sql(
SELECT coalesce((SELECT group_concat(quote(ta_codnomc) || ',' || quote(ta_desnomc) || ',' ||
                                     quote(ta_um2), '|')
                 FROM (SELECT * FROM taric ORDER BY rowid)), '') || '#' ||
       coalesce((SELECT group_concat(rowid || ',' || quote(i) || ',' || quote(r) || ',' ||
                                     quote(t) || ',' || quote(b) || ',' || quote(x), '|')
                 FROM (SELECT rowid, * FROM n ORDER BY rowid)), '') || '#' ||
       coalesce((SELECT group_concat(id || ',' || quote(v), '|')
                 FROM (SELECT * FROM k ORDER BY id)), '')
)sql";

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

struct CloseDatabase {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};

std::unique_ptr<sqlite3, CloseDatabase> CreateDatabase(const std::filesystem::path& file) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open(file.c_str(), &raw);
    std::unique_ptr<sqlite3, CloseDatabase> db(raw);
    Check(rc == SQLITE_OK, "cannot create a database");
    Check(sqlite3_exec(db.get(), kSchema, nullptr, nullptr, nullptr) == SQLITE_OK,
          "cannot create the tables");
    return db;
}

std::string Dump(sqlite3* db) {
    sqlite3_stmt* raw = nullptr;
    Check(sqlite3_prepare_v2(db, kDump, -1, &raw, nullptr) == SQLITE_OK, "cannot read the rows");
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw, sqlite3_finalize);
    Check(sqlite3_step(raw) == SQLITE_ROW, "cannot read the rows");
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    return text ? text : "";
}

// Two identical databases: one behind the provider, one for the engine alone.
class Pair {
  public:
    Pair() : dir_("insert-fuzz"), reference_(CreateDatabase(dir_.Path() / "reference.db")) {
        CreateDatabase(dir_.Path() / "provider.db");  // closed again: the provider opens it
        // Few rows to a statement, so that short inputs meet full statements and the smaller
        // ones that end a transaction.
        provider_.emplace(dir_.Path() / "provider.db", "C:\\fuzz\\provider.db", kBatchRows);
        provider_->Execute("PRAGMA journal_mode = MEMORY");
        provider_->Execute("PRAGMA synchronous = OFF");
        // The provider's rows are read, once committed, through a second connection to its
        // file, which then puts the first rows back: the provider itself runs nothing but the
        // texts under test, so that its cache of shapes sees them one after the other.
        reader_ = Open(dir_.Path() / "provider.db");
    }

    void Run(const std::vector<std::string>& texts) {
        std::size_t refused = texts.size();  // the first text the engine refuses
        Check(sqlite3_exec(reference_.get(), "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK,
              "cannot begin");
        for (std::size_t i = 0; i < texts.size() && refused == texts.size(); ++i) {
            if (sqlite3_exec(reference_.get(), texts[i].c_str(), nullptr, nullptr, nullptr) !=
                SQLITE_OK)
                refused = i;
        }
        // The provider is given the texts up to that one, as a caller that stops at an error.
        provider_->BeginTrans();
        std::uint64_t named = 0;  // the insertion the provider refused, from 1
        try {
            for (std::size_t i = 0; i < texts.size() && i <= refused; ++i)
                provider_->Execute(texts[i]);
            provider_->CompleteStatements();
        } catch (const ado::InsertionRefused& e) {
            named = e.Insertion();
        } catch (const runtime::Error& e) {
            std::fprintf(stderr, "a refusal that names no insertion: %s\n", e.what());
            std::abort();
        }
        const std::uint64_t expected = refused == texts.size() ? 0 : refused + 1;
        if (named != expected) {
            std::fprintf(stderr, "the engine refused text %llu, the provider insertion %llu: %s\n",
                         static_cast<unsigned long long>(expected),
                         static_cast<unsigned long long>(named), texts[0].c_str());
            std::abort();
        }
        try {
            provider_->CommitTrans();
        } catch (const runtime::Error& e) {
            std::fprintf(stderr, "cannot commit after: %s\n%s\n", texts[0].c_str(), e.what());
            std::abort();
        }
        const std::string before = Dump(reference_.get());
        const std::string actual = Dump(reader_.get());
        if (before != actual) {
            std::fprintf(stderr, "rows differ after: %s\nengine:   %s\nprovider: %s\n",
                         texts[0].c_str(), before.c_str(), actual.c_str());
            std::abort();
        }
        Check(sqlite3_exec(reference_.get(), "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK,
              "cannot roll back");
        Restore();
    }

  private:
    static std::unique_ptr<sqlite3, CloseDatabase> Open(const std::filesystem::path& file) {
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        std::unique_ptr<sqlite3, CloseDatabase> db(raw);
        Check(rc == SQLITE_OK, "cannot open the provider's database");
        return db;
    }

    // Puts the provider's file back to the rows of the schema.
    void Restore() {
        Check(sqlite3_exec(reader_.get(), kRestore, nullptr, nullptr, nullptr) == SQLITE_OK,
              "cannot put the first rows back");
    }

    testing_support::TempDir dir_;
    std::unique_ptr<sqlite3, CloseDatabase> reference_;
    std::optional<ado::detail::SqliteProvider> provider_;
    std::unique_ptr<sqlite3, CloseDatabase> reader_;
};

// A text read by the shape of another must give what reading it afresh gives.
void CheckReadByShape(const ado::InsertTemplate& first, const std::string& text) {
    std::vector<ado::Literal> literals(first.markers.size());
    const bool read = ado::ReadInsertLiterals(text, first.shape, first.markers, literals.data());
    const auto fresh = ado::ParameterizeInsert(text);
    Check(read == (fresh && fresh->shape == first.shape), "read by shape, not as afresh");
    if (!read) return;
    for (std::size_t i = 0; i < literals.size(); ++i) {
        const ado::Literal& a = literals[i];
        const ado::Literal& b = fresh->literals[i];
        Check(a.kind == b.kind && (a.kind != ado::Literal::Kind::Text || a.text == b.text) &&
                  (a.kind != ado::Literal::Kind::Integer || a.integer == b.integer),
              "a literal read by shape differs");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Pair pair;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> texts;
    for (std::size_t start = 0;;) {
        const std::size_t end = input.find('\x1e', start);
        texts.push_back(input.substr(start, end - start));
        if (end == std::string::npos || texts.size() == kMaxTexts) break;
        start = end + 1;
    }
    const auto first = ado::ParameterizeInsert(texts[0]);
    if (!first) return 0;
    for (std::size_t i = 1; i < texts.size(); ++i) {
        CheckReadByShape(*first, texts[i]);
        if (!ado::ParameterizeInsert(texts[i])) return 0;
    }
    pair.Run(texts);
    return 0;
}
