// Owners of the unixODBC handles: each frees its handle when it goes away.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string_view>
#include <utility>

namespace ado::detail {

template <SQLSMALLINT Type>
class OdbcHandle {
  public:
    OdbcHandle() = default;
    ~OdbcHandle() {
        if (handle_) SQLFreeHandle(Type, handle_);
    }
    OdbcHandle(const OdbcHandle&) = delete;
    OdbcHandle& operator=(const OdbcHandle&) = delete;
    OdbcHandle(OdbcHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    OdbcHandle& operator=(OdbcHandle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }

    // Allocates the handle below `parent` (nullptr for an environment).
    SQLRETURN Allocate(SQLHANDLE parent) { return SQLAllocHandle(Type, parent, &handle_); }
    SQLHANDLE Get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }

  private:
    SQLHANDLE handle_ = nullptr;
};

using OdbcEnvironment = OdbcHandle<SQL_HANDLE_ENV>;
using OdbcConnection = OdbcHandle<SQL_HANDLE_DBC>;
using OdbcStatement = OdbcHandle<SQL_HANDLE_STMT>;

// The databases whose ways the provider knows, by the name their driver gives them.
enum class OdbcDbms { Other, Postgres, Sqlite };

inline OdbcDbms DbmsOf(SQLHDBC connection) {
    char name[64] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoA(connection, SQL_DBMS_NAME, name, sizeof name, &length)))
        return OdbcDbms::Other;
    const std::string_view dbms(name);
    return dbms == "PostgreSQL" ? OdbcDbms::Postgres
           : dbms == "SQLite"   ? OdbcDbms::Sqlite
                                : OdbcDbms::Other;
}

// How long one statement may run, waiting for a lock held by another session included, before
// the driver gives up: a table locked elsewhere ends the run with an error instead of holding
// the window. A PostgreSQL server gets limits of its session instead (OdbcServerSession.h):
// the driver would set its statement_timeout around each statement, over the administrator's.
inline constexpr SQLULEN kStatementTimeoutSeconds = 10;

// Allocates a statement on `connection` with the time limit above (a driver that has no such
// limit runs its statements as it always does).
inline SQLRETURN AllocateStatement(OdbcStatement& statement, SQLHDBC connection) {
    const SQLRETURN rc = statement.Allocate(connection);
    if (SQL_SUCCEEDED(rc) && DbmsOf(connection) != OdbcDbms::Postgres) {
        SQLSetStmtAttr(statement.Get(), SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(kStatementTimeoutSeconds), 0);
    }
    return rc;
}

}  // namespace ado::detail
