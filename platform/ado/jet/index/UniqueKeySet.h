// The keys of a unique index seen so far, for the check of each new row: one buffer of key
// bytes and an open-addressing table of offsets into it, so a million keys take no more than
// their bytes and a few bytes each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/jet/index/KeyArena.h"

namespace ado::jet {

class UniqueKeySet {
  public:
    bool Contains(std::string_view key) const;
    void Insert(std::string_view key);  // a key not yet contained
    void Clear();

  private:
    std::string_view KeyAt(std::uint32_t slotValue) const;
    std::size_t FindSlot(std::string_view key, std::uint64_t hash) const;
    void Grow();

    KeyArena bytes_;                    // each key: 2 bytes of length, then the key
    std::vector<std::uint32_t> slots_;  // 0 empty, else position + 1 in bytes_
    std::size_t count_ = 0;
    std::string scratch_;  // the key being stored, with its length
};

}  // namespace ado::jet
