// The errors of the PostgreSQL provider: an Italian sentence that says what failed, followed by
// the server's or libpq's own message with the connection's secrets taken out.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ado::detail {

inline constexpr std::string_view kPostgresName = "PostgreSQL";

// The layer's error number for a server's SQLSTATE (five characters; anything else is a
// generic failure).
std::int32_t PostgresErrorNumber(std::string_view sqlState);

// Whether a SQLSTATE says the session is over (the server shut it down, the link failed).
bool EndsTheSession(std::string_view sqlState);

inline constexpr std::string_view kSessionLost =
    "la connessione al server si è interrotta; il server annulla la transazione";

// The server's message of a failed result: the primary text, then its detail, on one line.
std::string ServerMessage(const PGresult* result);

// libpq's message on a connection (trailing line breaks dropped, others made blanks).
std::string ConnectionMessage(const PGconn* connection);

// Throws runtime::Error(number, "PostgreSQL: <what>: <engine message>") with every secret and
// password fragment taken out of the engine's message.
[[noreturn]] void RaisePostgres(std::int32_t number, std::string_view what,
                                const std::string& engineMessage,
                                const std::vector<std::string>& secrets);

// As above, with the number and message of a failed result; a result without an error state
// (none at all: the connection was lost) takes libpq's message on the connection.
[[noreturn]] void RaiseResult(const PGresult* result, const PGconn* connection,
                              std::string_view what, const std::vector<std::string>& secrets);

}  // namespace ado::detail
