// Text index keys under the General sort order, byte for byte as Jet 4 writes them.
#pragma once

#include <optional>
#include <string>

#include "platform/ado/Ado.h"

namespace ado::jet {

// The key of one TEXT value under the General sort order, as the index entry holds it (the
// flag byte included: 7f.. ascending, 80.. descending; NULL gives 00 / ff). std::nullopt when
// the value cannot be encoded with certainty (a character whose codes are not known, or text
// that is not valid UTF-8).
std::optional<std::string> GeneralTextKey(const ado::Value& value, bool descending);

// The same, appended to `key`; false (and `key` as it was) when it cannot be encoded.
bool AppendGeneralTextKey(std::string& key, const ado::Value& value, bool descending);

}  // namespace ado::jet
