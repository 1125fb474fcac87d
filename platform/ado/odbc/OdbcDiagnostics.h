// The diagnostics of a failed ODBC call turned into the layer's error numbers and texts.
#pragma once

#include <sql.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/ConnectionSecrets.h"

namespace ado::detail {

struct OdbcDiagnostic {
    std::string state;  // the five-character SQLSTATE
    std::string message;
};

// Every diagnostic record of the handle, in the order the driver gave them.
std::vector<OdbcDiagnostic> ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// The layer's number for a SQLSTATE.
std::int32_t ErrorNumberOf(std::string_view state);

// Throws runtime::Error: "MSDASQL: <what failed>: <the driver's messages> (SQLSTATE x)",
// the driver's messages made neutral by `details` (ConnectionDetails::Neutral), followed for a
// lock, a timeout, a deadlock or a refused unencrypted connection by a sentence that says so.
// With `insertion` (from 1), the error is the InsertionRefused of that insertion.
[[noreturn]] void RaiseOdbc(const std::vector<OdbcDiagnostic>& records, std::string_view whatFailed,
                            const ConnectionDetails& details, std::uint64_t insertion = 0);
[[noreturn]] void RaiseOdbc(SQLSMALLINT handleType, SQLHANDLE handle, std::string_view whatFailed,
                            const ConnectionDetails& details);

}  // namespace ado::detail
