// A savepoint before a batch of insertions, on the databases known to have them (PostgreSQL,
// SQLite). Some drivers (PostgreSQL's) report that a batch was refused without saying which row:
// back at the savepoint, the batch's rows can be sent again one by one until the refused one
// shows itself, so that the error names it.
#pragma once

#include <sql.h>

#include "platform/ado/odbc/OdbcHandles.h"
#include "platform/ado/odbc/OdbcWatchdog.h"

namespace ado::detail {

class OdbcSavepoint {
  public:
    // `dbms`: the database behind `connection`, whose name says whether it has savepoints.
    OdbcSavepoint(SQLHDBC connection, OdbcDbms dbms, OdbcWatchdog& watchdog);

    // Sets the savepoint before a batch, in place of the one set before the previous batch of the
    // transaction, if any; false, and nothing set, where the database has none. One statement
    // on a server: the savepoints go with the transaction's end, not one by one.
    bool Set();
    // Undoes the batch back to the savepoint; false when that failed.
    bool RollBack();
    // The transaction has ended, and its savepoint with it.
    void Forget() noexcept { set_ = false; }

  private:
    bool Run(const char* sql);

    SQLHDBC connection_;
    OdbcWatchdog& watchdog_;  // the provider's, which outlives the batch
    OdbcStatement statement_;
    bool supported_;    // until a savepoint fails
    bool server_;       // a server, which takes two statements in one text
    bool set_ = false;  // a savepoint of this transaction stands
};

}  // namespace ado::detail
