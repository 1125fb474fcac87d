#include "platform/ado/postgres/PostgresQuery.h"

namespace ado::detail {

PostgresQuery::PostgresQuery(PgResult result) : result_(std::move(result)) {
    const int columns = PQnfields(result_.get());
    names_.reserve(static_cast<std::size_t>(columns));
    for (int i = 0; i < columns; ++i) names_.emplace_back(PQfname(result_.get(), i));
}

bool PostgresQuery::Next(std::vector<Value>& row) {
    if (next_ >= PQntuples(result_.get())) return false;
    for (int i = 0; i < static_cast<int>(names_.size()); ++i) {
        Value& value = row[static_cast<std::size_t>(i)];
        if (PQgetisnull(result_.get(), next_, i)) {
            value.SetNull();
        } else {
            value.ResetText().assign(
                PQgetvalue(result_.get(), next_, i),
                static_cast<std::size_t>(PQgetlength(result_.get(), next_, i)));
        }
    }
    ++next_;
    return true;
}

std::optional<std::int32_t> PostgresQuery::ExactCount() const {
    return static_cast<std::int32_t>(PQntuples(result_.get()));
}

}  // namespace ado::detail
