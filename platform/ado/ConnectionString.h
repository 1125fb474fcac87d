// The text of key=value entries that opens a connection: "Provider=SQLite;Data Source=x;".
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ado {

class ConnectionString {
  public:
    struct Entry {
        std::string key;  // as written
        std::string value;
    };

    // Entries are separated by semicolons; keys are compared without regard to case; blanks
    // around keys and values are dropped; a value may be quoted with " or ' to hold a
    // semicolon (inside, a doubled quote of the same kind stands for one: 'a''b' is a'b), or put
    // in braces as ODBC texts do ("PWD={a;b}", where "}}" stands for one "}"). Empty entries (the
    // final one of "...;;") are allowed. A later entry replaces an earlier one with the same key. A
    // text that cannot be read throws runtime::Error.
    static ConnectionString Parse(std::string_view text);

    // The value of a key, or nothing when the text has no such entry.
    std::optional<std::string> Get(std::string_view key) const;
    // The value of a key, or the empty string.
    std::string GetOrEmpty(std::string_view key) const;
    // Every entry, by lower-case key: for providers that refuse keys they do not know.
    const std::map<std::string, std::string>& Entries() const noexcept { return entries_; }
    // Every key once, as written, in the order of its first entry, with the value of its last.
    const std::vector<Entry>& EntriesInOrder() const noexcept { return ordered_; }

  private:
    std::map<std::string, std::string> entries_;  // lower-case key -> value
    std::vector<Entry> ordered_;
    std::map<std::string, std::size_t> index_;  // lower-case key -> position in ordered_
};

}  // namespace ado
