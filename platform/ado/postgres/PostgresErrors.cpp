#include "platform/ado/postgres/PostgresErrors.h"

#include "platform/ado/ConnectionSecrets.h"
#include "platform/ado/ErrorNumbers.h"

namespace ado::detail {
namespace {

std::string OneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return text;
}

}  // namespace

std::int32_t PostgresErrorNumber(std::string_view sqlState) {
    if (sqlState.size() != 5) return errors::kGeneric;
    const std::string_view kind = sqlState.substr(0, 2);
    if (EndsTheSession(sqlState)) return errors::kGeneric;
    if (sqlState == "42P01") return errors::kNoSuchTable;
    if (sqlState == "42703") return errors::kNoSuchColumn;
    // A lock, a statement's time limit, a deadlock.
    if (sqlState == "55P03" || sqlState == "57014" || sqlState == "40P01") return errors::kTimeout;
    if (sqlState == "25006" || sqlState == "42501") return errors::kReadOnly;
    if (kind == "23") return errors::kIntegrity;
    if (kind == "28") return errors::kAuthentication;
    if (kind == "42" || kind == "22") return errors::kErrorsInCommand;
    return errors::kGeneric;
}

std::string RefusalReason(std::string_view sqlState) {
    if (sqlState == "55P03") {
        return "un'altra sessione tiene bloccati i dati da più di " +
               std::to_string(kLockTimeoutSeconds) + " secondi";
    }
    if (sqlState == "57014") {
        return "il server ha interrotto l'istruzione perché ha superato il tempo massimo che le "
               "concede (statement_timeout) o perché è stata annullata";
    }
    if (sqlState == "40P01") {
        return "il server ha interrotto l'istruzione per uno stallo con un'altra sessione "
               "(deadlock): ognuna attendeva i dati bloccati dall'altra";
    }
    return {};
}

bool EndsTheSession(std::string_view sqlState) {
    return sqlState.substr(0, 2) == "08" || sqlState.substr(0, 3) == "57P";
}

std::string ServerMessage(const PGresult* result) {
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    if (!primary) return OneLine(PQresultErrorMessage(result));
    std::string message = primary;
    if (const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL)) {
        message += " (";
        message += detail;
        message += ")";
    }
    return OneLine(std::move(message));
}

std::string ConnectionMessage(const PGconn* connection) {
    return OneLine(connection ? PQerrorMessage(connection) : "memoria insufficiente");
}

std::string PostgresText(std::string_view what, const std::string& engineMessage,
                         const ConnectionDetails& details) {
    std::string text(what);
    const std::string neutral = details.Neutral(engineMessage);
    if (!neutral.empty()) {
        text += ": ";
        text += neutral;
    }
    return text;
}

void RaisePostgres(std::int32_t number, std::string_view what, const std::string& engineMessage,
                   const ConnectionDetails& details) {
    errors::Raise(number, kPostgresName, PostgresText(what, engineMessage, details));
}

void RaiseResult(const PGresult* result, const PGconn* connection, std::string_view what,
                 const ConnectionDetails& details) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (!state) RaisePostgres(errors::kGeneric, what, ConnectionMessage(connection), details);
    RaisePostgres(PostgresErrorNumber(state), what, ServerMessage(result), details);
}

}  // namespace ado::detail
