// An Access source read through the program's own provider, for comparing with what arrived.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// The rows of the source's table taric as they must arrive, in the source's order: codes,
// descriptions and units, with empty text as Null (nullopt). `password` is the database
// password of a file that has one.
std::vector<std::vector<std::optional<std::string>>> SourceRows(const std::filesystem::path& mdb,
                                                                const std::string& password = "");

}  // namespace testing_support
