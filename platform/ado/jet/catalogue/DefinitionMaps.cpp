#include "platform/ado/jet/catalogue/DefinitionMaps.h"

#include "platform/ado/ErrorNumbers.h"
#include "platform/ado/jet/catalogue/IndexDefinition.h"

namespace ado::jet {
namespace {

constexpr std::size_t kLengthAt = 8;  // of the definition's bytes
constexpr std::size_t kColumnCountAt = 45;
constexpr std::size_t kLogicalCountAt = 47;
constexpr std::size_t kRealCountAt = 51;
constexpr std::size_t kOwnedPagesAt = 55;
constexpr std::size_t kFreeSpacePagesAt = 59;
constexpr std::size_t kRealStatsAt = 63;
constexpr std::size_t kRealStatsSize = 12;
constexpr std::size_t kColumnSize = 25;
constexpr std::size_t kRealSize = 52;
constexpr std::size_t kRealUsageMap = 34;
constexpr std::size_t kLogicalSize = 28;
constexpr std::size_t kLongValueMapsSize = 10;  // column number, owned map, free-space map
constexpr std::uint16_t kEndOfLongValueMaps = 0xFFFF;
constexpr std::uint32_t kMostEntries = 1000;  // more than Access allows of either

// A map's place as the definition keeps it: the row, then the page in three bytes.
MapLocation At(const DefinitionText& text, std::size_t offset) {
    const std::uint32_t value = text.U32(offset);
    return {value >> 8, static_cast<std::uint8_t>(value)};
}

}  // namespace

std::vector<MapLocation> DefinitionMaps::All() const {
    std::vector<MapLocation> all = {owned, freeSpace};
    all.insert(all.end(), indexes.begin(), indexes.end());
    for (const LongValueMaps& column : longValues) {
        all.push_back(column.owned);
        all.push_back(column.freeSpace);
    }
    return all;
}

DefinitionMaps ReadDefinitionMaps(const std::vector<std::uint8_t>& definition) {
    const DefinitionText text(definition);
    const std::uint32_t columns = text.U16(kColumnCountAt);
    const std::uint32_t logical = text.U32(kLogicalCountAt);
    const std::uint32_t real = text.U32(kRealCountAt);
    if (logical > kMostEntries || real > kMostEntries)
        RaiseIndexError(errors::kGeneric,
                        "la definizione di una tabella è danneggiata (conteggi impossibili)");
    DefinitionMaps maps;
    maps.owned = At(text, kOwnedPagesAt);
    maps.freeSpace = At(text, kFreeSpacePagesAt);
    std::size_t at = kRealStatsAt + kRealStatsSize * real + kColumnSize * columns;
    for (std::uint32_t i = 0; i < columns; ++i) at += 2 + text.U16(at);
    for (std::uint32_t i = 0; i < real; ++i, at += kRealSize)
        maps.indexes.push_back(At(text, at + kRealUsageMap));
    at += kLogicalSize * logical;
    for (std::uint32_t i = 0; i < logical; ++i) at += 2 + text.U16(at);
    // The maps of the columns of long values close the definition, up to its length, or to
    // an end mark; a definition that ends without them has none.
    const std::size_t length = text.U32(kLengthAt);
    const std::size_t end = length >= at && length <= text.Size() ? length : text.Size();
    for (; at + kLongValueMapsSize <= end && text.U16(at) != kEndOfLongValueMaps;
         at += kLongValueMapsSize) {
        if (maps.longValues.size() == kMostEntries)
            RaiseIndexError(errors::kGeneric,
                            "la definizione di una tabella è danneggiata (mappe senza fine)");
        maps.longValues.push_back({text.U16(at), At(text, at + 2), At(text, at + 6)});
    }
    return maps;
}

}  // namespace ado::jet
