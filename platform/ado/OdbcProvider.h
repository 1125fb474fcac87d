// Any database with an ODBC driver, through the unixODBC driver manager.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/ConnectionString.h"
#include "platform/ado/OdbcHandles.h"
#include "platform/ado/Provider.h"

namespace ado::detail {

class OdbcProvider final : public Provider {
  public:
    // Connects with the driver the text names (see MakeOdbcConnectionText); returns only
    // when the connection can be used.
    OdbcProvider(const ConnectionString& settings, const std::string& userId,
                 const std::string& password);
    ~OdbcProvider() override;  // an open transaction is rolled back

    const std::string& Name() const override { return name_; }
    std::unique_ptr<Cursor> OpenCursor(const std::string& source) override;
    void Execute(const std::string& text) override;
    void BeginTrans() override;
    void CommitTrans() override;
    void RollbackTrans() override;

  private:
    // Ends the transaction and gives the connection back to autocommit, whatever happens;
    // then throws the first failure, saying `whatFailed`, unless that is empty.
    void EndTransaction(SQLSMALLINT completion, std::string_view whatFailed);
    SQLHDBC Dbc() const noexcept { return connection_.Get(); }

    std::string name_ = "MSDASQL";
    std::vector<std::string> secrets_;
    // Declared in the order they are made: the statement goes before the connection, the
    // connection before the environment.
    OdbcEnvironment environment_;
    OdbcConnection connection_;
    bool connected_ = false;
    OdbcStatement statement_;  // for Execute, made on first use
    bool inTransaction_ = false;
};

}  // namespace ado::detail
