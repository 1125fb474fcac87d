#include "platform/ado/jet/pages/FreePageMap.h"

#include <stdexcept>

#include "platform/ado/jet/file/Bytes.h"
#include "platform/ado/jet/pages/UsageMap.h"

namespace ado::jet {
namespace {

constexpr std::uint8_t kReferenceKind = 1;
constexpr std::size_t kInlineBitmap = 5;  // kind, first page
constexpr std::size_t kMapPageBitmap = 4;
constexpr std::uint32_t kPagesPerMapPage = (kPageSize - kMapPageBitmap) * 8;

void SetBit(std::uint8_t* bitmap, std::uint32_t bit) {
    bitmap[bit / 8] = static_cast<std::uint8_t>(bitmap[bit / 8] | 1u << (bit % 8));
}

}  // namespace

FreePageMap::FreePageMap(std::vector<std::uint8_t> row, PageStore& pages, std::uint32_t pageCount)
    : row_(std::move(row)) {
    const UsageMap map(row_);
    for (std::uint32_t page : map.Members(pages, pageCount)) marked_.insert(page);
}

void FreePageMap::Adopt(const std::vector<bool>& held) {
    for (std::uint32_t page : marked_)
        if (page < held.size() && !held[page]) takable_.insert(page);
}

void FreePageMap::Give(std::uint32_t page) {
    marked_.insert(page);
    takable_.insert(page);
    given_.insert(page);
}

std::optional<std::uint32_t> FreePageMap::Take() {
    if (takable_.empty()) return std::nullopt;
    const std::uint32_t page = *takable_.begin();
    takable_.erase(takable_.begin());
    marked_.erase(page);
    given_.erase(page);
    return page;
}

std::vector<std::uint8_t> FreePageMap::Store(PageStore& pages,
                                             const std::function<std::uint32_t()>& newPage,
                                             const std::function<std::uint32_t()>& pageCount) {
    const UsageMap old(row_);
    std::uint32_t end = pageCount();
    if (old.Inline()) {
        // The window must hold every free page and the end of the file, past which every page
        // is free: where it lies already when it can, else from the lowest of them.
        const std::uint32_t bits = static_cast<std::uint32_t>((row_.size() - kInlineBitmap) * 8);
        const std::uint32_t low = marked_.empty() ? end : std::min(*marked_.begin(), end);
        const std::uint32_t high = marked_.empty() ? end : std::max(*marked_.rbegin(), end);
        std::uint32_t start = Get32(row_.data() + 1);
        if (low < start || high - start >= bits) start = low / 8 * 8;
        if (high - start < bits) {
            std::fill(row_.begin() + 1, row_.end(), std::uint8_t{0});
            Put32(row_.data() + 1, start);
            for (std::uint32_t page : marked_) SetBit(row_.data() + kInlineBitmap, page - start);
            for (std::uint32_t page = end; page - start < bits; ++page)
                SetBit(row_.data() + kInlineBitmap, page - start);
            return row_;
        }
        // No window holds them all: a list of map pages, each of its own stretch.
        std::fill(row_.begin() + 1, row_.end(), std::uint8_t{0});
        row_[0] = kReferenceKind;
    }
    const std::size_t entries = (row_.size() - 1) / 4;
    const auto entryOf = [&](std::uint32_t page) {
        const std::size_t entry = page / kPagesPerMapPage;
        if (entry >= entries) throw std::length_error("the file is larger than its map covers");
        return 1 + 4 * entry;
    };
    // Every stretch with a free page, and the one where the file ends, has its map page.
    // Taking one may end a stretch's last free page or grow the file: look again until none
    // is missing.
    for (bool attached = true; attached;) {
        attached = false;
        std::set<std::size_t> needed = {entryOf(end)};
        for (std::uint32_t page : marked_) needed.insert(entryOf(page));
        for (std::size_t entry : needed) {
            if (Get32(row_.data() + entry) != 0) continue;
            const std::uint32_t mapPage = newPage();
            Put32(row_.data() + entry, mapPage);
            Page fresh{};
            fresh[0] = kMapPage;
            fresh[1] = 0x01;
            pages.Write(mapPage, fresh);
            attached = true;
            break;
        }
        end = pageCount();
    }
    for (std::size_t entry = 1, stretch = 0; entry + 4 <= row_.size(); entry += 4, ++stretch) {
        const std::uint32_t mapPage = Get32(row_.data() + entry);
        if (mapPage == 0) continue;
        Page content{};
        content[0] = kMapPage;
        content[1] = 0x01;
        const std::uint64_t first = std::uint64_t{stretch} * kPagesPerMapPage;
        const std::uint64_t last = first + kPagesPerMapPage;
        for (auto page = marked_.lower_bound(static_cast<std::uint32_t>(first));
             page != marked_.end() && *page < last; ++page)
            SetBit(content.data() + kMapPageBitmap, static_cast<std::uint32_t>(*page - first));
        for (std::uint64_t page = std::max<std::uint64_t>(first, end); page < last; ++page)
            SetBit(content.data() + kMapPageBitmap, static_cast<std::uint32_t>(page - first));
        pages.Write(mapPage, content);
    }
    return row_;
}

}  // namespace ado::jet
