// An Access source put beside the program, and read through the program's own provider for
// comparing with what arrived.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// Puts a writable copy of the Access file `fixture` beside the program, as `program`/Taric.mdb,
// in place of the one there, if any.
void PlaceSource(const std::filesystem::path& fixture, const std::filesystem::path& program);

// The rows of the source's table taric as they must arrive, in the source's order: codes,
// descriptions and units, with empty text as Null (nullopt). `password` is the database
// password of a file that has one.
std::vector<std::vector<std::optional<std::string>>> SourceRows(const std::filesystem::path& mdb,
                                                                const std::string& password = "");

}  // namespace testing_support
