#include "platform/ado/odbc/OdbcDiagnostics.h"

#include <sqlext.h>

#include <algorithm>

#include "platform/ado/ConnectionSecrets.h"
#include "platform/ado/ErrorNumbers.h"
#include "platform/ado/odbc/OdbcHandles.h"

namespace ado::detail {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Drivers end their messages with line breaks and blanks; the report puts its own.
std::string Tidy(std::string message) {
    for (char& c : message)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    while (!message.empty() && message.back() == ' ') message.pop_back();
    return message;
}

}  // namespace

std::vector<OdbcDiagnostic> ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::vector<OdbcDiagnostic> records;
    if (!handle) return records;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        std::string message(512, '\0');
        SQLRETURN rc = SQLGetDiagRecA(handleType, handle, record, state, &native,
                                      reinterpret_cast<SQLCHAR*>(message.data()),
                                      static_cast<SQLSMALLINT>(message.size()), &length);
        if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
            // The message was cut: ask again with room for all of it.
            message.assign(static_cast<std::size_t>(length) + 1, '\0');
            rc = SQLGetDiagRecA(handleType, handle, record, state, &native,
                                reinterpret_cast<SQLCHAR*>(message.data()),
                                static_cast<SQLSMALLINT>(message.size()), &length);
        }
        if (!SQL_SUCCEEDED(rc)) break;
        message.resize(std::min<std::size_t>(static_cast<std::size_t>(length), message.size()));
        records.push_back({reinterpret_cast<const char*>(state), Tidy(std::move(message))});
    }
    return records;
}

std::int32_t ErrorNumberOf(std::string_view state) {
    if (StartsWith(state, "28")) return errors::kAuthentication;
    if (StartsWith(state, "23")) return errors::kIntegrity;
    if (state == "42S02" || state == "42P01") return errors::kNoSuchTable;
    if (state == "42S22" || state == "42703") return errors::kNoSuchColumn;
    if (StartsWith(state, "42") || state == "37000") return errors::kErrorsInCommand;
    if (state == "HYT00" || state == "HYT01" || state == "55P03" || state == "57014" ||
        state == "40P01")
        return errors::kTimeout;
    if (state == "25006") return errors::kReadOnly;
    return errors::kGeneric;
}

void RaiseOdbc(SQLSMALLINT handleType, SQLHANDLE handle, std::string_view whatFailed,
               const std::vector<std::string>& secrets) {
    RaiseOdbc(ReadDiagnostics(handleType, handle), whatFailed, secrets);
}

void RaiseOdbc(const std::vector<OdbcDiagnostic>& records, std::string_view whatFailed,
               const std::vector<std::string>& secrets) {
    std::string text(whatFailed);
    std::string state;
    for (const OdbcDiagnostic& record : records) {
        if (record.message.empty()) continue;
        if (state.empty()) state = record.state;
        text += text.size() == whatFailed.size() ? ": " : " ";
        text += StripConnectionDetails(record.message, secrets);
    }
    if (records.empty()) {
        text += ": il driver non ha dato spiegazioni";
    } else {
        if (state.empty()) state = records.front().state;
        text += " (SQLSTATE " + state + ")";
    }
    const std::int32_t number = ErrorNumberOf(state);
    if (number == errors::kTimeout) {
        text += "; il database è rimasto occupato oltre il tempo massimo di attesa di " +
                std::to_string(kStatementTimeoutSeconds) + " secondi";
    }
    errors::Raise(number, "MSDASQL", text);
}

}  // namespace ado::detail
