// Owning handles of libpq's connection and result objects.
#pragma once

#include <libpq-fe.h>

#include <memory>

namespace ado::detail {

struct FinishConnection {
    void operator()(PGconn* connection) const noexcept { PQfinish(connection); }
};
struct ClearResult {
    void operator()(PGresult* result) const noexcept { PQclear(result); }
};
using PgConnection = std::unique_ptr<PGconn, FinishConnection>;
using PgResult = std::unique_ptr<PGresult, ClearResult>;

}  // namespace ado::detail
