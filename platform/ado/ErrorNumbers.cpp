#include "platform/ado/ErrorNumbers.h"

#include <string>

#include "platform/runtime/Error.h"

namespace ado::errors {

void Raise(std::int32_t number, std::string_view source, std::string_view text) {
    std::string description(source);
    description += ": ";
    description += text;
    throw runtime::Error(number, std::move(description));
}

}  // namespace ado::errors
