#include "platform/ado/sqlite/SqliteInsertBatch.h"

#include <algorithm>
#include <climits>

namespace ado::detail {
namespace {

// Rows are run before their values take more than this, whatever their number.
constexpr std::size_t kMaxBytes = 1 << 20;
// A value longer than this goes alone, as the ordinary path runs it (and reports it).
constexpr std::size_t kMaxValueBytes = 1 << 20;

Statement Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size() + 1),
                           SQLITE_PREPARE_PERSISTENT, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return nullptr;
    }
    return Statement(raw);
}

bool Fits(const InsertTemplate& parsed) {
    for (const Literal& literal : parsed.literals)
        if (literal.kind == Literal::Kind::Text && literal.text.size() > kMaxValueBytes)
            return false;
    return true;
}

}  // namespace

SqliteInsertBatch::SqliteInsertBatch(sqlite3* db, std::size_t maxRows)
    : db_(db), maxRows_(std::max<std::size_t>(maxRows, 1)) {}

bool SqliteInsertBatch::Add(const std::string& text, std::uint64_t insertion) {
    ThrowIfFailed();
    const std::size_t columns = markers_.size();
    if (columns && values_.size() < (rows_ + 1) * columns) values_.resize((rows_ + 1) * columns);
    Literal* slot = columns ? &values_[rows_ * columns] : nullptr;
    if (!columns || !ReadInsertLiterals(text, shape_, markers_, slot)) {
        // Not the shape of the rows kept: read in full, as any first text of a shape.
        if (!ParameterizeInsert(text, parsed_) || !Fits(parsed_)) return false;
        if (parsed_.shape != shape_) {
            Flush();
            if (!UseShape(parsed_)) return false;
        }
        values_.resize(std::max(values_.size(), (rows_ + 1) * markers_.size()));
        slot = &values_[rows_ * markers_.size()];
        for (std::size_t i = 0; i < parsed_.literals.size(); ++i)
            std::swap(slot[i], parsed_.literals[i]);
    } else {
        for (std::size_t i = 0; i < columns; ++i)
            if (slot[i].kind == Literal::Kind::Text && slot[i].text.size() > kMaxValueBytes)
                return false;
    }
    if (rows_ == 0) firstInsertion_ = insertion;
    ++rows_;
    bytes_ += text.size();
    if (rows_ >= maxRows_ || bytes_ >= kMaxBytes) Flush();
    return true;
}

bool SqliteInsertBatch::UseShape(const InsertTemplate& parsed) {
    shape_.clear();
    markers_.clear();
    statements_.clear();
    Statement single = Prepare(db_, parsed.shape);
    // A shape the engine does not compile runs as written, which reports the engine's error.
    if (!single) return false;
    shape_ = parsed.shape;
    markers_ = parsed.markers;
    statements_.emplace(1, std::move(single));
    const int limit = sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    maxRowsOfShape_ = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::max(limit, 1)) / markers_.size(), 1, maxRows_);
    return true;
}

sqlite3_stmt* SqliteInsertBatch::StatementOf(std::size_t rows) {
    auto found = statements_.find(rows);
    if (found != statements_.end()) return found->second.get();
    // The shape ends with its row of markers and blanks; each further row follows it.
    std::string row = ", (";
    for (std::size_t i = 0; i < markers_.size(); ++i) row += i ? ", ?" : "?";
    row += ")";
    std::string sql = shape_;
    sql.reserve(shape_.size() + row.size() * (rows - 1));
    for (std::size_t i = 1; i < rows; ++i) sql += row;
    Statement statement = Prepare(db_, sql);
    if (!statement) return nullptr;
    return statements_.emplace(rows, std::move(statement)).first->second.get();
}

bool SqliteInsertBatch::Bind(sqlite3_stmt* statement, std::size_t first, std::size_t rows) {
    const std::size_t columns = markers_.size();
    const Literal* values = &values_[first * columns];
    for (std::size_t i = 0; i < rows * columns; ++i) {
        const Literal& literal = values[i];
        const int index = static_cast<int>(i + 1);
        int rc = SQLITE_OK;
        switch (literal.kind) {
            case Literal::Kind::Text:
                rc = sqlite3_bind_text(statement, index, literal.text.data(),
                                       static_cast<int>(literal.text.size()), SQLITE_STATIC);
                break;
            case Literal::Kind::Integer:
                rc = sqlite3_bind_int64(statement, index, literal.integer);
                break;
            case Literal::Kind::Null:
                rc = sqlite3_bind_null(statement, index);
                break;
        }
        if (rc != SQLITE_OK) return false;
    }
    return true;
}

int SqliteInsertBatch::Exec(sqlite3_stmt* statement) {
    int rc;
    do {
        rc = sqlite3_step(statement);
    } while (rc == SQLITE_ROW);
    sqlite3_reset(statement);
    return rc;
}

void SqliteInsertBatch::Flush() {
    ThrowIfFailed();
    std::size_t first = 0;
    // Whatever happens, nothing stays kept: a refusal ends the rows handed over so far.
    struct Forget {
        SqliteInsertBatch& batch;
        ~Forget() {
            batch.rows_ = 0;
            batch.bytes_ = 0;
        }
    } forget{*this};
    while (first < rows_) {
        // The largest statement that fits the rows left, among sizes a quarter apart, so that
        // a transaction's last rows need only a few statements of their own.
        std::size_t rows = maxRowsOfShape_;
        while (rows > rows_ - first) rows = std::max<std::size_t>(rows / 4, 1);
        RunRows(first, rows);
        first += rows;
    }
}

void SqliteInsertBatch::RunRows(std::size_t first, std::size_t rows) {
    if (rows == 1) return RunOneByOne(first, 1);
    sqlite3_stmt* statement = StatementOf(rows);
    if (!statement) return RunOneByOne(first, rows);
    if (!savepoint_) {
        savepoint_ = Prepare(db_, "SAVEPOINT insert_batch");
        release_ = Prepare(db_, "RELEASE insert_batch");
        rollbackTo_ = Prepare(db_, "ROLLBACK TO insert_batch");
        if (!savepoint_ || !release_ || !rollbackTo_) {
            savepoint_.reset();
            return RunOneByOne(first, rows);
        }
    }
    // A statement of several rows that the engine refuses may keep the rows before the
    // refused one (a conflict clause FAIL): the savepoint puts the transaction back as it was
    // before the statement, and the rows then go one by one, as they would have gone alone.
    int rc = Exec(savepoint_.get());
    if (rc != SQLITE_DONE) {
        const std::string message = sqlite3_errmsg(db_);
        Refuse(sqlite3_extended_errcode(db_), message, firstInsertion_ + first,
               firstInsertion_ + first + rows - 1);
    }
    if (Bind(statement, first, rows)) {
        rc = Exec(statement);
        if (rc == SQLITE_DONE && Exec(release_.get()) == SQLITE_DONE) return;
    }
    const int code = sqlite3_extended_errcode(db_);
    const std::string message = sqlite3_errmsg(db_);
    // The engine may have ended the whole transaction by itself (a conflict clause ROLLBACK,
    // a full disk): then there is nothing left to go back to, and the row is not known.
    if (sqlite3_get_autocommit(db_)) {
        Refuse(code, message, firstInsertion_ + first, firstInsertion_ + first + rows - 1);
    }
    if (Exec(rollbackTo_.get()) != SQLITE_DONE || Exec(release_.get()) != SQLITE_DONE) {
        Refuse(code, message, firstInsertion_ + first, firstInsertion_ + first + rows - 1);
    }
    RunOneByOne(first, rows);
}

void SqliteInsertBatch::RunOneByOne(std::size_t first, std::size_t rows) {
    sqlite3_stmt* statement = statements_.at(1).get();
    for (std::size_t row = first; row < first + rows; ++row) {
        if (Bind(statement, row, 1) && Exec(statement) == SQLITE_DONE) continue;
        const int code = sqlite3_extended_errcode(db_);
        const std::string message = sqlite3_errmsg(db_);
        Refuse(code, message, firstInsertion_ + row, firstInsertion_ + row);
    }
}

void SqliteInsertBatch::Refuse(int code, const std::string& message, std::uint64_t from,
                               std::uint64_t to) {
    const std::uint64_t last = firstInsertion_ + rows_ - 1;
    try {
        RaiseSqliteError(code, message,
                         from == to ? "inserimento n. " + std::to_string(from) +
                                          " della transazione non riuscito"
                                    : "inserimento non riuscito per una delle "
                                      "righe dalla n. " +
                                          std::to_string(from) + " alla n. " + std::to_string(to) +
                                          " della transazione",
                         from);
    } catch (...) {
        // Rows handed over after the refused one are lost with it: the transaction cannot
        // be committed as if they had been taken.
        if (to < last || from != to) failure_ = std::current_exception();
        throw;
    }
}

void SqliteInsertBatch::Discard() {
    rows_ = 0;
    bytes_ = 0;
    failure_ = nullptr;
}

void SqliteInsertBatch::ThrowIfFailed() const {
    if (failure_) std::rethrow_exception(failure_);
}

}  // namespace ado::detail
