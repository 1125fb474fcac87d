#include "platform/ado/odbc/OdbcInsertBatch.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>

#include "platform/ado/odbc/OdbcDiagnostics.h"

namespace ado::detail {
namespace {

// The buffers of one column of parameters, for `count` rows.
struct ColumnBuffer {
    std::vector<char> text;  // `width` bytes a row
    std::vector<SQLBIGINT> whole;
    std::vector<SQLLEN> lengths;
    SQLLEN width = 1;
};

// What failed, for the insertions from `from` to `to` of the transaction (counted from 1).
std::string InsertionsFailed(std::size_t from, std::size_t to) {
    return from == to
               ? "inserimento n. " + std::to_string(from) + " della transazione non riuscito"
               : "inserimento non riuscito per una delle righe dalla n. " + std::to_string(from) +
                     " alla n. " + std::to_string(to) + " della transazione";
}

}  // namespace

OdbcInsertBatch::OdbcInsertBatch(SQLHDBC connection, const ConnectionDetails& details,
                                 OdbcWatchdog& watchdog)
    : connection_(connection),
      details_(details),
      watchdog_(watchdog),
      savepoint_(connection, watchdog) {}

bool OdbcInsertBatch::Fits(const InsertTemplate& row) const {
    if (gathered_ == 0) return true;
    if (row.shape != shape_ || row.literals.size() != whole_.size()) return false;
    for (std::size_t i = 0; i < whole_.size(); ++i) {
        const Literal::Kind kind = row.literals[i].kind;
        if (kind == Literal::Kind::Null) continue;
        if ((kind == Literal::Kind::Integer) != whole_[i]) return false;
    }
    return true;
}

std::size_t OdbcInsertBatch::BytesWith(const InsertTemplate& row) const {
    std::size_t width = 0;
    for (std::size_t i = 0; i < row.literals.size(); ++i)
        width += std::max(i < longest_.size() ? longest_[i] : 0, row.literals[i].text.size()) + 1;
    return width * (gathered_ + 1);
}

void OdbcInsertBatch::Add(const InsertTemplate& row) {
    if (!Fits(row) || (gathered_ > 0 && BytesWith(row) > kMaxBytes)) Send();
    if (gathered_ == 0) {
        shape_ = row.shape;
        whole_.assign(row.literals.size(), false);
        longest_.assign(row.literals.size(), 0);
    }
    for (std::size_t i = 0; i < row.literals.size(); ++i) {
        if (row.literals[i].kind == Literal::Kind::Integer) whole_[i] = true;
        longest_[i] = std::max(longest_[i], row.literals[i].text.size());
    }
    if (rows_.size() <= gathered_) rows_.emplace_back();
    rows_[gathered_++] = row.literals;
    if (gathered_ >= kMaxRows) Send();
}

void OdbcInsertBatch::Discard() noexcept { gathered_ = 0; }

void OdbcInsertBatch::Restart() noexcept {
    gathered_ = 0;
    sentBefore_ = 0;
    savepoint_.Forget();
}

void OdbcInsertBatch::Prepare() {
    if (!statement_ && !SQL_SUCCEEDED(AllocateStatement(statement_, connection_)))
        RaiseOdbc(SQL_HANDLE_DBC, connection_, "impossibile preparare l'istruzione", details_);
    if (prepared_ == shape_) return;
    prepared_.clear();
    SQLFreeStmt(statement_.Get(), SQL_RESET_PARAMS);
    if (!SQL_SUCCEEDED(watchdog_.Run(statement_.Get(), "istruzione non riuscita", [&] {
            return SQLPrepareA(statement_.Get(), reinterpret_cast<SQLCHAR*>(shape_.data()),
                               static_cast<SQLINTEGER>(shape_.size()));
        })))
        RaiseOdbc(SQL_HANDLE_STMT, statement_.Get(), "istruzione non riuscita", details_);
    prepared_ = shape_;
}

void OdbcInsertBatch::Send() {
    if (gathered_ == 0) return;
    struct Forget {  // whatever happens, the rows have had their one chance
        OdbcInsertBatch& batch;
        ~Forget() {
            batch.sentBefore_ += batch.gathered_;
            batch.gathered_ = 0;
        }
    } forget{*this};
    Prepare();
    if (arrays_) {
        held_ = gathered_ > 1 && savepoint_.Set();
        Execute(0, gathered_);
        held_ = false;
    } else {
        for (std::size_t row = 0; row < gathered_; ++row) Execute(row, 1);
    }
}

void OdbcInsertBatch::Execute(std::size_t first, std::size_t count) {
    SQLHSTMT statement = statement_.Get();
    const std::size_t columns = whole_.size();
    std::vector<ColumnBuffer> buffers(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        ColumnBuffer& buffer = buffers[c];
        buffer.lengths.resize(count);
        if (whole_[c]) {
            buffer.whole.resize(count);
        } else {
            std::size_t longest = 0;
            for (std::size_t r = 0; r < count; ++r)
                longest = std::max(longest, rows_[first + r][c].text.size());
            buffer.width = static_cast<SQLLEN>(longest + 1);
            buffer.text.assign(count * (longest + 1), '\0');
        }
        for (std::size_t r = 0; r < count; ++r) {
            const Literal& literal = rows_[first + r][c];
            if (literal.kind == Literal::Kind::Null) {
                buffer.lengths[r] = SQL_NULL_DATA;
            } else if (whole_[c]) {
                buffer.whole[r] = literal.integer;
                buffer.lengths[r] = sizeof(SQLBIGINT);
            } else {
                std::memcpy(buffer.text.data() + r * static_cast<std::size_t>(buffer.width),
                            literal.text.data(), literal.text.size());
                buffer.lengths[r] = static_cast<SQLLEN>(literal.text.size());
            }
        }
    }

    std::vector<SQLUSMALLINT> status(count, SQL_PARAM_UNUSED);
    SQLULEN processed = 0;
    SQLSetStmtAttr(statement, SQL_ATTR_PARAM_BIND_TYPE,
                   reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0);
    const SQLRETURN size =
        SQLSetStmtAttr(statement, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(count), 0);
    if (size != SQL_SUCCESS && count > 1) {
        // The driver takes one row at a time: so be it, for this batch and the next ones.
        arrays_ = false;
        for (std::size_t row = first; row < first + count; ++row) Execute(row, 1);
        return;
    }
    SQLSetStmtAttr(statement, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0);
    SQLSetStmtAttr(statement, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
    for (std::size_t c = 0; c < columns; ++c) {
        ColumnBuffer& buffer = buffers[c];
        const auto number = static_cast<SQLUSMALLINT>(c + 1);
        const SQLRETURN bound =
            whole_[c]
                ? SQLBindParameter(statement, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0,
                                   0, buffer.whole.data(), 0, buffer.lengths.data())
                : SQLBindParameter(statement, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                   static_cast<SQLULEN>(buffer.width - 1), 0, buffer.text.data(),
                                   buffer.width, buffer.lengths.data());
        if (!SQL_SUCCEEDED(bound))
            RaiseOdbc(SQL_HANDLE_STMT, statement, "istruzione non riuscita", details_);
    }
    // The buffers go away with this call: the statement must not keep pointing at them.
    const auto unbind = [&] {
        SQLFreeStmt(statement, SQL_CLOSE);
        SQLFreeStmt(statement, SQL_RESET_PARAMS);
        SQLSetStmtAttr(statement, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
        SQLSetStmtAttr(statement, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
    };
    SQLRETURN rc;
    try {
        const std::size_t from = sentBefore_ + first + 1;
        rc = watchdog_.Run(statement, InsertionsFailed(from, from + count - 1),
                           [&] { return SQLExecute(statement); });
    } catch (...) {
        unbind();
        throw;
    }
    const bool refused = std::any_of(status.begin(), status.end(),
                                     [](SQLUSMALLINT s) { return s == SQL_PARAM_ERROR; });
    if ((SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) && !refused) {
        unbind();
        return;
    }
    std::vector<OdbcDiagnostic> records = ReadDiagnostics(SQL_HANDLE_STMT, statement);
    unbind();
    // The driver may tell which rows it refused only by the group it sent them in.
    const std::size_t base = sentBefore_ + first + 1;
    std::string what = "istruzione non riuscita";
    std::size_t firstRow = base;  // the first row that may have been refused
    bool placed = count == 1;
    if (count > 1) {
        const auto firstRefused = std::find(status.begin(), status.end(), SQL_PARAM_ERROR);
        const auto lastRefused = std::find(status.rbegin(), status.rend(), SQL_PARAM_ERROR);
        std::size_t from = base, to = base + count - 1;
        if (firstRefused != status.end()) {
            from = base + static_cast<std::size_t>(firstRefused - status.begin());
            to = base + count - 1 - static_cast<std::size_t>(lastRefused - status.rbegin());
            placed = from == to;
        }
        what = InsertionsFailed(from, to);
        firstRow = from;
    } else {
        what = InsertionsFailed(base, base);
    }
    // Back at the savepoint, the rows go again one by one: the refused one raises its own error.
    if (!placed && held_) {
        held_ = false;
        if (savepoint_.RollBack())
            for (std::size_t row = first; row < first + count; ++row) Execute(row, 1);
    }
    RaiseOdbc(records, what, details_, firstRow);
}

}  // namespace ado::detail
