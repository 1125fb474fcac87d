// A stream of rows from an engine, the part of a cursor each provider writes itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ado/Ado.h"

namespace ado::detail {

class RowSource {
  public:
    virtual ~RowSource() = default;
    virtual const std::string& ProviderName() const = 0;
    // The column names, in the order of the values Next() gives.
    virtual const std::vector<std::string>& Names() const = 0;
    // Makes the next Next() give the first row again.
    virtual void Rewind() = 0;
    // The next row into `row` (one value per name); false, with `row` untouched, at the end.
    virtual bool Next(std::vector<Value>& row) = 0;
    // The number of rows when the engine knows it exactly without reading them.
    virtual std::optional<std::int32_t> ExactCount() const { return std::nullopt; }
};

}  // namespace ado::detail
