// The diagnostics of a failed ODBC call turned into the layer's error numbers and texts.
#pragma once

#include <sql.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
// with the secrets and any password fragment taken out of the driver's messages.
[[noreturn]] void RaiseOdbc(const std::vector<OdbcDiagnostic>& records, std::string_view whatFailed,
                            const std::vector<std::string>& secrets);
[[noreturn]] void RaiseOdbc(SQLSMALLINT handleType, SQLHANDLE handle, std::string_view whatFailed,
                            const std::vector<std::string>& secrets);

}  // namespace ado::detail
