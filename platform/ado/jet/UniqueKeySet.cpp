#include "platform/ado/jet/UniqueKeySet.h"

#include "platform/ado/ErrorNumbers.h"
#include "platform/ado/jet/IndexDefinition.h"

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
    const std::size_t at = slotValue - 1;
    const std::size_t size =
        static_cast<unsigned char>(bytes_[at]) |
        (static_cast<std::size_t>(static_cast<unsigned char>(bytes_[at + 1])) << 8);
    return std::string_view(bytes_).substr(at + 2, size);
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
    if (key.size() > 0xFFFF || bytes_.size() + key.size() + 2 >= 0xFFFFFFFFu)
        RaiseIndexError(errors::kGeneric, "troppe chiavi d'indice da controllare");
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const auto offset = static_cast<std::uint32_t>(bytes_.size());
    bytes_.push_back(static_cast<char>(key.size() & 0xFF));
    bytes_.push_back(static_cast<char>(key.size() >> 8));
    bytes_.append(key);
    slots_[FindSlot(key, HashOf(key))] = offset + 1;
    ++count_;
}

void UniqueKeySet::Clear() {
    bytes_.clear();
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
