// The values Access gives the AutoNumber columns of a row as it is inserted: the next number
// of the table's counter for a LONG one, a new random GUID for a replication ID. A value the
// INSERT gives is stored as it is, and a number beyond the counter moves the counter to it,
// so that the rows after it never take a number twice.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "platform/ado/Ado.h"
#include "platform/ado/jet/catalogue/TableDefinition.h"
#include "platform/ado/jet/rows/RowEncoder.h"

namespace ado::jet {

class AutoNumbers {
  public:
    // `definition` keeps the counter: each number given is written into its bytes at once.
    AutoNumbers(TableDefinition& definition, std::string provider);

    bool Empty() const { return columns_.empty(); }

    // Gives each AutoNumber column of the row its value, into `values` as text (what the
    // rules and the indexes read) and into `fixed` as stored. A NULL, or a column the INSERT
    // leaves out, gets the next value; a given one is kept. Throws the integrity error,
    // naming the row and the column, for a given value the column cannot hold, and when the
    // counter has no number left.
    void Fill(std::vector<Value>& values, const std::vector<char>& given,
              std::vector<FixedValue>& fixed);

  private:
    FixedValue Counter(std::size_t column, Value& value, bool generated);
    FixedValue Guid(std::size_t column, Value& value, bool generated);
    [[noreturn]] void Refuse(const std::vector<Value>& values, std::size_t column,
                             const std::string& why) const;

    TableDefinition& definition_;
    std::string provider_;
    const ColumnDefinition* code_ = nullptr;  // the column that names a row in the messages
    std::vector<std::size_t> columns_;
    std::random_device random_;  // the system's own source: GUIDs must not repeat across runs
};

// The text of a GUID as Access shows it, "{6B29FC40-CA47-4A21-B5E3-3A9B4C5D6E7F}", from its
// 16 stored bytes (the first three groups little-endian); and back, false when `text` is not
// one (braces optional, either case).
std::string GuidText(const std::uint8_t* stored);
bool StoredGuid(std::string_view text, std::uint8_t* stored);

}  // namespace ado::jet
