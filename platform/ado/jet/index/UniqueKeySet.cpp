#include "platform/ado/jet/index/UniqueKeySet.h"

#include "platform/ado/ErrorNumbers.h"
#include "platform/ado/jet/catalogue/IndexDefinition.h"

namespace ado::jet {
namespace {

std::uint64_t HashOf(std::string_view key) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

std::string_view UniqueKeySet::KeyAt(std::uint32_t slotValue) const {
    const char* at = bytes_.At(slotValue - 1);
    const std::size_t size = static_cast<unsigned char>(at[0]) |
                             (static_cast<std::size_t>(static_cast<unsigned char>(at[1])) << 8);
    return {at + 2, size};
}

std::size_t UniqueKeySet::FindSlot(std::string_view key, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        if (slots_[slot] == 0 || KeyAt(slots_[slot]) == key) return slot;
    }
}

bool UniqueKeySet::Contains(std::string_view key) const {
    if (slots_.empty()) return false;
    return slots_[FindSlot(key, HashOf(key))] != 0;
}

void UniqueKeySet::Insert(std::string_view key) {
    if (key.size() + 2 > KeyArena::kBlockSize || !bytes_.HasRoomFor(key.size() + 2))
        RaiseIndexError(errors::kGeneric, "troppe chiavi d'indice da controllare");
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    scratch_.clear();
    scratch_.push_back(static_cast<char>(key.size() & 0xFF));
    scratch_.push_back(static_cast<char>(key.size() >> 8));
    scratch_.append(key);
    const std::uint32_t position = bytes_.Append(scratch_);
    slots_[FindSlot(key, HashOf(key))] = position + 1;
    ++count_;
}

void UniqueKeySet::Clear() {
    bytes_.Clear();
    slots_.clear();
    count_ = 0;
}

void UniqueKeySet::Grow() {
    std::vector<std::uint32_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
    for (const std::uint32_t value : old) {
        if (value == 0) continue;
        slots_[FindSlot(KeyAt(value), HashOf(KeyAt(value)))] = value;
    }
}

}  // namespace ado::jet
