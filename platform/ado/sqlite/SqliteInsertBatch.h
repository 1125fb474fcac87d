// The INSERTs of one transaction, run as statements of many rows: consecutive texts of one
// shape are kept with their values, and run together as one compiled INSERT of several rows,
// which the engine runs faster per row than as many single-row statements. A full batch runs
// on a thread of its own while the caller hands over the next rows; whatever a caller may see
// (a query, a commit, another statement) first awaits it and runs what is kept.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ado/InsertTemplate.h"
#include "platform/ado/sqlite/SqliteProvider.h"

namespace ado::detail {

class SqliteInsertBatch {
  public:
    // Rows of one statement at most; fewer where the engine's limit of markers asks for it.
    static constexpr std::size_t kMaxRows = 256;

    explicit SqliteInsertBatch(sqlite3* db, std::size_t maxRows = kMaxRows);
    // Awaits the batch on its way; its outcome no longer matters (the connection is closing).
    ~SqliteInsertBatch();
    SqliteInsertBatch(const SqliteInsertBatch&) = delete;
    SqliteInsertBatch& operator=(const SqliteInsertBatch&) = delete;

    // Keeps the row of `text`, the transaction's insertion `insertion` (from 1), when the text
    // is an INSERT of literals whose shape compiles; rows of another shape kept before are run
    // first. False, with nothing of `text` kept, for any other text: the caller runs it.
    bool Add(const std::string& text, std::uint64_t insertion);
    // Runs every row kept, in order, and returns when they have all taken effect. A row the
    // engine refuses is raised as the refusal of its own insertion, the rows before it having
    // taken effect as if each had run alone. The caller asks on its way to something else (a
    // query, another statement, the commit), so every later call raises the same error until
    // Discard: the transaction can only be rolled back.
    void Flush();
    // The same, for a caller that only awaits its statements: when the refused row is the last
    // one handed over, the transaction is left as one statement per row would have left it,
    // and may go on. When rows handed over after it are lost with it, the error stays.
    void Complete();
    // Forgets the rows kept and any refusal (the transaction is being rolled back).
    void Discard();
    // Raises the refusal that lost rows handed over after the refused one, if any.
    void ThrowIfFailed() const;

  private:
    // Rows of the current shape, one after the other, each value with its buffers kept.
    struct Rows {
        std::vector<Literal> values;
        std::size_t count = 0;
        std::size_t bytes = 0;
        std::uint64_t first = 0;  // the insertion of the first row
        bool lost = false;        // a refusal took rows handed over after the refused one
    };

    bool UseShape(const InsertTemplate& parsed);
    // Sends the full rows kept to the thread, once the batch before them has taken effect.
    void HandOver();
    // Waits for the batch on its way; raises its refusal.
    void Await();
    void Work();
    void RunKept(bool lastCallOfItsOwn);
    // Runs every row of `rows`; raises a refusal. Runs on either thread, never on both.
    void RunAll(Rows& rows);
    void RunRows(Rows& rows, std::size_t first, std::size_t count);
    void RunOneByOne(Rows& rows, std::size_t first, std::size_t count);
    [[noreturn]] void Refuse(Rows& rows, int code, const std::string& message, std::size_t from,
                             std::size_t to);
    sqlite3_stmt* StatementOf(std::size_t rows);
    bool Bind(sqlite3_stmt* statement, const Rows& rows, std::size_t first, std::size_t count);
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
    Rows filling_;           // the caller's side
    std::exception_ptr failure_;

    // The batch on its way, owned by the thread from HandOver to the end of Await.
    Rows flying_;
    std::exception_ptr flyingFailure_;
    bool inFlight_ = false;  // the caller's side: a batch was handed over and not awaited
    std::mutex mutex_;
    std::condition_variable changed_;
    bool work_ = false;  // under mutex_: a batch waits for the thread, or is being run
    bool stop_ = false;
    std::thread thread_;  // started with the first full batch
};

}  // namespace ado::detail
