#include "platform/ado/postgres/CopyBatch.h"

#include <poll.h>

#include <cerrno>
#include <utility>

#include "platform/ado/ErrorNumbers.h"
#include "platform/ado/postgres/PgHandle.h"
#include "platform/ado/postgres/PostgresErrors.h"
#include "platform/ado/postgres/ServerWait.h"

namespace ado::detail {
namespace {

constexpr const char* kSavepoint = "aggiorna_taric_copy";

// Whether the text's values can go as a COPY's: a column named for each, and no whole number,
// which the server would type as an integer rather than read as the column's type.
bool Copyable(const InsertTemplate& row) {
    if (row.columns.empty() || row.columns.size() != row.literals.size()) return false;
    for (const Literal& literal : row.literals)
        if (literal.kind == Literal::Kind::Integer) return false;
    return true;
}

// A value in COPY's text format: a backslash, a tab and the line ends are escaped, every other
// character is itself.
void AppendCopyText(std::string& out, const std::string& value) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const char* escape = c == '\\'   ? "\\\\"
                             : c == '\t' ? "\\t"
                             : c == '\n' ? "\\n"
                             : c == '\r' ? "\\r"
                                         : nullptr;
        if (!escape) continue;
        out.append(value, start, i - start);
        out.append(escape);
        start = i + 1;
    }
    out.append(value, start, std::string::npos);
}

}  // namespace

void CopyBatch::Restart() {
    tables_.clear();
    savepoint_ = false;
}

bool CopyBatch::Take(const std::string& text) {
    if (!ParameterizeInsert(text, parsed_) || !Copyable(parsed_)) {
        Finish();
        return false;
    }
    if (open_ && (parsed_.shape != shape_ || rows_ >= kMaxRows ||
                  statements_.size() + text.size() > kMaxBytes))
        Finish();
    if (!open_) {
        const auto known = tables_.find(parsed_.table);
        if (known != tables_.end() && !known->second) return false;
        // The connection must be idle for the questions and the COPY: the statements sent
        // before are awaited, and a refusal among them is raised here.
        pipeline_.Settle();
        if (!TakesCopy(parsed_.table) || !Begin(parsed_)) return false;
    }
    Add(parsed_, text);
    if (rows_ % kLookEvery == 0 && ServerSpoke()) Finish();
    return true;
}

bool CopyBatch::TakesCopy(const std::string& table) {
    const auto known = tables_.find(table);
    if (known != tables_.end()) return known->second;
    bool takes = false;
    // The catalogue columns asked for exist from version 10 on.
    if (PQserverVersion(connection_) >= 100000) {
        const std::string literal = "'" + table + "'";  // a plain name: letters, digits, _
        // In a savepoint of its own: a catalogue the session may not read fails the question,
        // not the transaction.
        const std::string query =
            "SAVEPOINT aggiorna_taric_look; "
            "SELECT c.relkind = 'r' AND NOT c.relhasrules AND NOT c.relrowsecurity"
            " AND NOT EXISTS (SELECT FROM pg_catalog.pg_trigger t WHERE t.tgrelid = c.oid"
            " AND NOT t.tgisinternal AND (t.tgtype & 4) <> 0)"
            " AND NOT EXISTS (SELECT FROM pg_catalog.pg_attribute a WHERE a.attrelid = c.oid"
            " AND a.attnum > 0 AND NOT a.attisdropped AND a.attidentity = 'a')"
            " FROM pg_catalog.pg_class c WHERE c.oid = pg_catalog.to_regclass(" +
            literal +
            "); "
            "RELEASE SAVEPOINT aggiorna_taric_look";
        if (PQsendQuery(connection_, query.c_str()) != 1) RaiseLost();
        bool failed = false;
        while (true) {
            AwaitResult();
            PgResult result(PQgetResult(connection_));
            if (!result) break;
            const ExecStatusType status = PQresultStatus(result.get());
            if (status == PGRES_TUPLES_OK) {
                takes = PQntuples(result.get()) == 1 && PQgetvalue(result.get(), 0, 0)[0] == 't';
            } else if (status != PGRES_COMMAND_OK) {
                CheckSession(result.get());
                failed = true;
            }
        }
        if (PQstatus(connection_) == CONNECTION_BAD) RaiseLost();
        if (failed) {
            takes = false;
            const PgResult undone(ExecuteWithLimit(connection_,
                                                   "ROLLBACK TO SAVEPOINT aggiorna_taric_look; "
                                                   "RELEASE SAVEPOINT aggiorna_taric_look",
                                                   details_));
            if (!undone || PQresultStatus(undone.get()) != PGRES_COMMAND_OK) {
                CheckSession(undone.get());
                RaiseResult(undone.get(), connection_, "il server ha rifiutato l'istruzione",
                            details_);
            }
        }
    }
    tables_.emplace(table, takes);
    return takes;
}

bool CopyBatch::Begin(const InsertTemplate& row) {
    std::string query;
    if (savepoint_) query = std::string("RELEASE SAVEPOINT ") + kSavepoint + "; ";
    query += std::string("SAVEPOINT ") + kSavepoint + "; COPY " + row.table + " (";
    for (std::size_t i = 0; i < row.columns.size(); ++i) {
        if (i > 0) query += ", ";
        query += row.columns[i];
    }
    query += ") FROM STDIN";
    if (PQsendQuery(connection_, query.c_str()) != 1) RaiseLost();
    // Each command before the COPY answers in turn; the COPY's answer opens it.
    int done = 0;
    bool copying = false;
    PgResult failure;
    while (!copying) {
        AwaitResult();
        PgResult result(PQgetResult(connection_));
        if (!result) break;
        const ExecStatusType status = PQresultStatus(result.get());
        if (status == PGRES_COPY_IN) {
            copying = true;
        } else if (status == PGRES_COMMAND_OK) {
            ++done;
        } else if (!failure) {
            failure = std::move(result);
        }
    }
    if (copying) {
        // The rows go without blocking, so that every wait for room in the socket has the
        // limit of ServerWait.h.
        if (PQsetnonblocking(connection_, 1) != 0) RaiseLost();
        savepoint_ = true;
        open_ = true;
        shape_ = row.shape;
        table_ = row.table;
        first_ = pipeline_.NextNumber();
        rows_ = 0;
        statements_.clear();
        ends_.clear();
        gathered_.clear();
        return true;
    }
    CheckSession(failure.get());
    if (!failure) RaiseLost();
    const bool saved = done == (savepoint_ ? 2 : 1);
    if (!saved) {
        // The server read the whole text before running any of it, and found it wrong: the
        // statement would have been refused the same way, and the transaction is lost.
        pipeline_.Refuse(failure.get(), pipeline_.NextNumber());
    }
    // The savepoint holds: the table (missing, not writable...) takes no COPY, and the
    // statement goes as it is, to be answered as it would have been.
    savepoint_ = true;
    const PgResult undone(ExecuteWithLimit(
        connection_, (std::string("ROLLBACK TO SAVEPOINT ") + kSavepoint).c_str(), details_));
    if (!undone || PQresultStatus(undone.get()) != PGRES_COMMAND_OK) {
        CheckSession(undone.get());
        RaiseResult(undone.get(), connection_, "il server ha rifiutato l'istruzione", details_);
    }
    tables_[row.table] = false;
    return false;
}

void CopyBatch::Add(const InsertTemplate& row, const std::string& text) {
    for (std::size_t i = 0; i < row.literals.size(); ++i) {
        if (i > 0) gathered_ += '\t';
        const Literal& literal = row.literals[i];
        if (literal.kind == Literal::Kind::Null)
            gathered_ += "\\N";
        else
            AppendCopyText(gathered_, literal.text);
    }
    gathered_ += '\n';
    statements_ += text;
    ends_.push_back(statements_.size());
    ++rows_;
    if (gathered_.size() >= kChunk) PutGathered();
}

void CopyBatch::PutGathered() {
    if (gathered_.empty()) return;
    while (true) {
        const int put =
            PQputCopyData(connection_, gathered_.data(), static_cast<int>(gathered_.size()));
        if (put == 1) break;
        if (put < 0) RaiseLost();
        AwaitRoom();
    }
    gathered_.clear();
    Flush();
}

void CopyBatch::Flush() {
    while (true) {
        const int flushed = PQflush(connection_);
        if (flushed == 0) return;
        if (flushed < 0) RaiseLost();
        AwaitRoom();
    }
}

void CopyBatch::AwaitRoom() {
    AwaitServer(connection_, true, details_);
    // What the server sent (a refusal, most likely) is taken in, so that the socket is not
    // found readable again at once.
    if (PQconsumeInput(connection_) != 1) RaiseLost();
}

void CopyBatch::EndCopy(const char* failure) {
    while (true) {
        const int ended = PQputCopyEnd(connection_, failure);
        if (ended == 1) break;
        if (ended < 0) RaiseLost();
        AwaitRoom();
    }
    Flush();
    if (PQsetnonblocking(connection_, 0) != 0) RaiseLost();
}

bool CopyBatch::ServerSpoke() const {
    pollfd descriptor{};
    descriptor.fd = PQsocket(connection_);
    descriptor.events = POLLIN;
    return descriptor.fd >= 0 && poll(&descriptor, 1, 0) > 0;
}

void CopyBatch::Finish() {
    if (!open_) return;
    open_ = false;
    PutGathered();
    EndCopy(nullptr);
    PgResult failure;
    bool taken = false;
    while (true) {
        AwaitResult();
        PgResult result(PQgetResult(connection_));
        if (!result) break;
        if (PQresultStatus(result.get()) == PGRES_COMMAND_OK)
            taken = true;
        else if (!failure)
            failure = std::move(result);
    }
    if (taken && !failure) {
        pipeline_.CountFrom(first_ + rows_);
        return;
    }
    CheckSession(failure.get());
    if (!failure) RaiseLost();
    const PgResult undone(ExecuteWithLimit(
        connection_, (std::string("ROLLBACK TO SAVEPOINT ") + kSavepoint).c_str(), details_));
    if (!undone || PQresultStatus(undone.get()) != PGRES_COMMAND_OK) {
        CheckSession(undone.get());
        RaiseResult(undone.get(), connection_, "il server ha rifiutato l'istruzione", details_);
    }
    // The rows go again as the statements they were: the pipeline finds the refused one.
    tables_[table_] = false;
    const std::string statements = std::move(statements_);
    const std::vector<std::size_t> ends = std::move(ends_);
    statements_.clear();
    ends_.clear();
    pipeline_.CountFrom(first_);
    sentAgain_ += ends.size();
    std::size_t start = 0;
    for (const std::size_t end : ends) {
        pipeline_.Send(statements.substr(start, end - start));
        start = end;
    }
}

void CopyBatch::Abandon() {
    if (!open_) return;
    open_ = false;
    statements_.clear();
    ends_.clear();
    gathered_.clear();
    // The server ends the COPY with an error, which the rollback that follows makes good.
    EndCopy("transazione annullata");
    while (true) {
        AwaitResult();
        if (!PgResult(PQgetResult(connection_))) break;
    }
    if (PQstatus(connection_) == CONNECTION_BAD) RaiseLost();
}

void CopyBatch::AwaitResult() const {
    if (PQconsumeInput(connection_) != 1) RaiseLost();
    while (PQisBusy(connection_)) {
        AwaitServer(connection_, false, details_);
        if (PQconsumeInput(connection_) != 1) RaiseLost();
    }
}

void CopyBatch::CheckSession(const PGresult* result) const {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (state && EndsTheSession(state))
        RaisePostgres(errors::kGeneric, kSessionLost, ServerMessage(result), details_);
    if (PQstatus(connection_) == CONNECTION_BAD) RaiseLost();
}

void CopyBatch::RaiseLost() const {
    RaisePostgres(errors::kGeneric, kSessionLost, ConnectionMessage(connection_), details_);
}

}  // namespace ado::detail
