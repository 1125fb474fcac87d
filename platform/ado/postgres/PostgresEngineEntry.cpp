#include "platform/ado/postgres/PostgresEngineEntry.h"

#include "platform/ado/postgres/PostgresProvider.h"
#include "platform/ado/postgres/PostgresTarget.h"

namespace {

std::unique_ptr<ado::detail::Provider> OpenPostgres(const ado::ConnectionString& settings,
                                                    const std::string& userId,
                                                    const std::string& password) {
    return std::make_unique<ado::detail::PostgresProvider>(
        ado::detail::ReadPostgresTarget(settings, userId, password));
}

}  // namespace

const ado::detail::EngineEntry aggiorna_taric_postgresql_engine{&OpenPostgres};
