#include "platform/ado/ErrorNumbers.h"

#include <string>

#include "platform/ado/Ado.h"
#include "platform/runtime/Error.h"

namespace ado::errors {

void Raise(std::int32_t number, std::string_view source, std::string_view text) {
    std::string description(source);
    description += ": ";
    description += text;
    throw runtime::Error(number, std::move(description));
}

void RaiseRefusedInsertion(std::int32_t number, std::string_view source, std::string_view text,
                           std::uint64_t insertion) {
    std::string description(source);
    description += ": ";
    description += text;
    throw InsertionRefused(number, std::move(description), insertion);
}

}  // namespace ado::errors
