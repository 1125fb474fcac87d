// The INSERTs of one transaction, run as statements of many rows: consecutive texts of one
// shape are kept with their values, and run together as one compiled INSERT of several rows,
// which the engine runs faster per row than as many single-row statements. Whatever a caller
// may see (a query, a commit, another statement) first runs what is kept.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "platform/ado/InsertTemplate.h"
#include "platform/ado/sqlite/SqliteProvider.h"

namespace ado::detail {

class SqliteInsertBatch {
  public:
    // Rows of one statement at most; fewer where the engine's limit of markers asks for it.
    static constexpr std::size_t kMaxRows = 256;

    explicit SqliteInsertBatch(sqlite3* db, std::size_t maxRows = kMaxRows);

    // Keeps the row of `text`, the transaction's insertion `insertion` (from 1), when the text
    // is an INSERT of literals whose shape compiles; rows of another shape kept before are run
    // first. False, with nothing of `text` kept, for any other text: the caller runs it.
    bool Add(const std::string& text, std::uint64_t insertion);
    // Runs every row kept, in order. A row the engine refuses is raised as the refusal of its
    // own insertion, the rows before it having taken effect as if each had run alone; when
    // rows handed over after it are lost with it, every later call raises the same error.
    void Flush();
    // Forgets the rows kept and any refusal (the transaction is being rolled back).
    void Discard();
    // Raises the refusal that lost rows handed over after the refused one, if any.
    void ThrowIfFailed() const;

  private:
    bool UseShape(const InsertTemplate& parsed);
    sqlite3_stmt* StatementOf(std::size_t rows);
    // Binds rows [first, first + rows) of the kept values; false when the engine refuses one.
    bool Bind(sqlite3_stmt* statement, std::size_t first, std::size_t rows);
    // Runs `rows` kept rows from `first` as one statement; on a refusal, runs them one by one.
    void RunRows(std::size_t first, std::size_t rows);
    void RunOneByOne(std::size_t first, std::size_t rows);
    [[noreturn]] void Refuse(int code, const std::string& message, std::uint64_t from,
                             std::uint64_t to);
    int Exec(sqlite3_stmt* statement);

    sqlite3* db_;
    std::size_t maxRows_;
    std::size_t maxRowsOfShape_ = 1;  // within the engine's limit of markers per statement
    // The shape of the rows kept, where its markers lie, and its statements by row count.
    std::string shape_;
    std::vector<std::size_t> markers_;
    std::map<std::size_t, Statement> statements_;
    Statement savepoint_, release_, rollbackTo_;
    InsertTemplate parsed_;  // a text of a new shape, read in full; kept for its buffers
    // The values of the rows kept, row after row, each with its buffers kept for later rows.
    std::vector<Literal> values_;
    std::size_t rows_ = 0;
    std::size_t bytes_ = 0;
    std::uint64_t firstInsertion_ = 0;  // the insertion of the first row kept
    std::exception_ptr failure_;
};

}  // namespace ado::detail
