// One Wine registry hive file (system.reg or user.reg), parsed whole into keys and values.
//
// Keys are found by their full path below the hive's root; paths and value names are compared
// in upper case (UpcaseName), as the registry compares them. Data is kept as Windows keeps it:
// strings as UTF-16LE bytes, with the terminating NUL when the file stores one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace winreg {

struct HiveValue {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
};

struct HiveKey {
    // By upper-case value name; the default value has the empty name.
    std::unordered_map<std::u16string, HiveValue> values;
};

class Hive {
  public:
    // A hive with no keys but its root: what a missing or unreadable file gives.
    Hive();

    // Wine's format: the "WINE REGISTRY Version 2" header, then "[Path] time" sections with
    // their values. A text without the header is an empty hive; a line that does not parse is
    // skipped, the rest is still read.
    static Hive Parse(std::string_view text);

    // path: the upper-case components joined by single backslashes, "" for the root.
    const HiveKey* FindKey(const std::u16string& path) const;

    // "#arch=win64" in the header: a 64-bit prefix, where 32-bit programs see a view of their
    // own below Software\Wow6432Node.
    bool Win64() const { return win64_; }
    std::size_t KeyCount() const { return keys_.size(); }

  private:
    HiveKey& KeyAt(const std::u16string& path);

    std::unordered_map<std::u16string, HiveKey> keys_;
    bool win64_ = false;
};

}  // namespace winreg
