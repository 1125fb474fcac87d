// Owners of the unixODBC handles: each frees its handle when it goes away.
#pragma once

#include <sql.h>
#include <sqlext.h>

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

// How long one statement may run, waiting for a lock held by another session included, before
// the driver gives up: a table locked elsewhere ends the run with an error instead of holding
// the window.
inline constexpr SQLULEN kStatementTimeoutSeconds = 10;

// Allocates a statement on `connection` with the time limit above (a driver that has no such
// limit runs its statements as it always does).
inline SQLRETURN AllocateStatement(OdbcStatement& statement, SQLHDBC connection) {
    const SQLRETURN rc = statement.Allocate(connection);
    if (SQL_SUCCEEDED(rc)) {
        SQLSetStmtAttr(statement.Get(), SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(kStatementTimeoutSeconds), 0);
    }
    return rc;
}

}  // namespace ado::detail
