// Bytes of many small keys kept in blocks that never move: appending never copies what is
// already there (no doubling peak), and a key's address stays valid until Clear.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace ado::jet {

class KeyArena {
  public:
    static constexpr std::size_t kBlockSize = std::size_t{1} << 16;

    // Where `bytes` (at most kBlockSize) now lie: a position for At, stable until Clear.
    std::uint32_t Append(std::string_view bytes) {
        if (blocks_.empty() || used_ + bytes.size() > kBlockSize) {
            blocks_.push_back(std::make_unique<char[]>(kBlockSize));
            used_ = 0;
        }
        std::memcpy(blocks_.back().get() + used_, bytes.data(), bytes.size());
        const auto position = static_cast<std::uint32_t>((blocks_.size() - 1) * kBlockSize + used_);
        used_ += bytes.size();
        return position;
    }
    const char* At(std::uint32_t position) const {
        return blocks_[position / kBlockSize].get() + position % kBlockSize;
    }
    void Clear() {
        blocks_.clear();
        used_ = 0;
    }
    // Whether `size` more bytes still have positions that fit 32 bits.
    bool HasRoomFor(std::size_t size) const {
        return (blocks_.size() + 1) * kBlockSize + size < std::size_t{0xFFFFFFFFu};
    }

  private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0;
};

}  // namespace ado::jet
