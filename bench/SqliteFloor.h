// The floor of a replacement into SQLite: the source read through the program's own reader
// (libmdb, on a thread of its own) and each row inserted with one prepared statement, bound
// and reset, in one transaction with the program's durable commit. No window, no SQL text.
#pragma once

#include <filesystem>

namespace bench {

// Replaces the rows of taric in `company` with those of `source`; false when anything fails
// (the reason goes to standard error).
bool InsertWithOnePreparedStatement(const std::filesystem::path& source,
                                    const std::filesystem::path& company);

}  // namespace bench
