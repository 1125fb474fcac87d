// The rows of one SQLite query, stepped one at a time.
#pragma once

#include "platform/ado/RowSource.h"
#include "platform/ado/sqlite/SqliteProvider.h"

namespace ado::detail {

class SqliteQuery final : public RowSource {
  public:
    SqliteQuery(sqlite3* db, const std::string& sql, const std::string& providerName);

    const std::string& ProviderName() const override { return providerName_; }
    const std::vector<std::string>& Names() const override { return names_; }
    void Rewind() override;
    bool Next(std::vector<Value>& row) override;

  private:
    sqlite3* db_;
    std::string providerName_;
    Statement statement_;
    std::vector<std::string> names_;
};

}  // namespace ado::detail
