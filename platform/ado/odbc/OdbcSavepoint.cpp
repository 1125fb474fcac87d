#include "platform/ado/odbc/OdbcSavepoint.h"

#include <sqlext.h>

namespace ado::detail {
namespace {

constexpr const char* kSet = "SAVEPOINT aggiorna_taric_lotto";
constexpr const char* kRelease = "RELEASE SAVEPOINT aggiorna_taric_lotto";
constexpr const char* kRenew =
    "RELEASE SAVEPOINT aggiorna_taric_lotto; SAVEPOINT aggiorna_taric_lotto";
constexpr const char* kRollBack = "ROLLBACK TO SAVEPOINT aggiorna_taric_lotto";

}  // namespace

OdbcSavepoint::OdbcSavepoint(SQLHDBC connection, OdbcDbms dbms, OdbcWatchdog& watchdog)
    : connection_(connection),
      watchdog_(watchdog),
      supported_(dbms != OdbcDbms::Other),
      server_(dbms == OdbcDbms::Postgres) {}

bool OdbcSavepoint::Run(const char* sql) {
    if (!statement_ && !SQL_SUCCEEDED(AllocateStatement(statement_, connection_))) return false;
    const SQLRETURN rc = watchdog_.Run(statement_.Get(), "istruzione non riuscita", [&] {
        return SQLExecDirectA(statement_.Get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)),
                              SQL_NTS);
    });
    SQLFreeStmt(statement_.Get(), SQL_CLOSE);
    // SQL_NO_DATA counts as done: the statement ran and touched no row. Silence from the server
    // never gets here, since the watchdog raises it.
    return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
}

bool OdbcSavepoint::Set() {
    // Only where the database is known to have them: a statement it does not know could end its
    // transaction.
    if (!supported_) return false;
    // Released rather than stacked: a server keeps every savepoint of a transaction otherwise.
    const bool done = !set_ ? Run(kSet) : server_ ? Run(kRenew) : Run(kRelease) && Run(kSet);
    if (!done) supported_ = false;
    set_ = done;
    return done;
}

bool OdbcSavepoint::RollBack() { return Run(kRollBack); }

}  // namespace ado::detail
