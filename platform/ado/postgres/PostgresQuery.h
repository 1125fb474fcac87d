// The rows of one PostgreSQL query, as text. The result arrives whole (the queries sent here,
// such as the release check, return a handful of rows).
#pragma once

#include "platform/ado/RowSource.h"
#include "platform/ado/postgres/PgHandle.h"

namespace ado::detail {

class PostgresQuery final : public RowSource {
  public:
    // `result` holds rows (PGRES_TUPLES_OK).
    explicit PostgresQuery(PgResult result);

    const std::string& ProviderName() const override { return name_; }
    const std::vector<std::string>& Names() const override { return names_; }
    void Rewind() override { next_ = 0; }
    bool Next(std::vector<Value>& row) override;
    std::optional<std::int32_t> ExactCount() const override;

  private:
    std::string name_ = "PostgreSQL";
    PgResult result_;
    std::vector<std::string> names_;
    int next_ = 0;
};

}  // namespace ado::detail
