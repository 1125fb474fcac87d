// Insertions of one shape gathered inside a transaction and sent to the driver together, as one
// prepared statement with arrays of parameters: a driver that sends such arrays at once (the
// PostgreSQL driver does) answers many rows per round trip instead of one.
#pragma once

#include <sql.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/ado/ConnectionSecrets.h"
#include "platform/ado/InsertTemplate.h"
#include "platform/ado/odbc/OdbcHandles.h"
#include "platform/ado/odbc/OdbcSavepoint.h"
#include "platform/ado/odbc/OdbcWatchdog.h"

namespace ado::detail {

class OdbcInsertBatch {
  public:
    // Rows sent together at most: enough to hide the round trips, little enough to hold.
    static constexpr std::size_t kMaxRows = 500;
    // Every row of a batch has room for the longest text of its column: a batch ends before
    // that room passes this many bytes, so one long text does not widen hundreds of rows.
    static constexpr std::size_t kMaxBytes = 4 << 20;

    OdbcInsertBatch(SQLHDBC connection, const ConnectionDetails& details, OdbcWatchdog& watchdog);

    // Gathers the row. The rows gathered before go first when this one has another shape (or a
    // whole number where they had a text, or the other way round); all of them go when the batch
    // is full. Throws the error of a row the driver refused, with the rows sent with it.
    void Add(const InsertTemplate& row);
    // Sends every row gathered; throws as Add does. Nothing is gathered afterwards either way.
    void Send();
    // Forgets the rows gathered, for a transaction that is rolled back.
    void Discard() noexcept;
    // Starts counting the rows of a new transaction, for the error texts.
    void Restart() noexcept;

  private:
    bool Fits(const InsertTemplate& row) const;
    // The bytes the gathered rows and `row` would take in the parameter buffers.
    std::size_t BytesWith(const InsertTemplate& row) const;
    void Prepare();
    void Execute(std::size_t first, std::size_t count);

    SQLHDBC connection_;
    const ConnectionDetails& details_;  // the provider's, which outlives the batch
    OdbcWatchdog& watchdog_;            // likewise
    OdbcStatement statement_;
    std::string prepared_;              // the shape prepared on statement_
    std::string shape_;                 // the shape of the rows gathered
    std::vector<bool> whole_;           // per column: whole numbers, bound as such
    std::vector<std::size_t> longest_;  // per column: the longest text gathered
    std::vector<std::vector<Literal>> rows_;
    std::size_t gathered_ = 0;    // rows_[0, gathered_) hold rows; the rest are kept for storage
    std::size_t sentBefore_ = 0;  // rows of this transaction sent in earlier batches
    bool arrays_ = true;          // the driver takes arrays of parameters
    OdbcSavepoint savepoint_;     // before each batch, to find a refused row the driver hides
    bool held_ = false;           // a savepoint stands before the batch being sent
};

}  // namespace ado::detail
