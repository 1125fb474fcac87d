#include "platform/ado/odbc/OdbcEngineEntry.h"

#include "platform/ado/odbc/OdbcProvider.h"

namespace {

// ODBC drivers check their own user names and passwords.
std::unique_ptr<ado::detail::Provider> OpenOdbc(const ado::ConnectionString& settings,
                                                const std::string& userId,
                                                const std::string& password) {
    return std::make_unique<ado::detail::OdbcProvider>(settings, userId, password);
}

}  // namespace

const ado::detail::EngineEntry aggiorna_taric_odbc_engine{&OpenOdbc};
