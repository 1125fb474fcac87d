#include "platform/ado/jet/pages/UsageMap.h"

#include <algorithm>
#include <stdexcept>

#include "platform/ado/jet/file/Bytes.h"

namespace ado::jet {
namespace {

constexpr std::uint8_t kInlineKind = 0;
constexpr std::uint8_t kReferenceKind = 1;
constexpr std::size_t kInlineBitmap = 5;
constexpr std::size_t kMapPageBitmap = 4;
constexpr std::uint32_t kPagesPerMapPage = (kPageSize - kMapPageBitmap) * 8;

}  // namespace

UsageMap::UsageMap(std::vector<std::uint8_t> row) : row_(std::move(row)) {
    if (row_.size() <= kInlineBitmap || (row_[0] != kInlineKind && row_[0] != kReferenceKind))
        throw std::invalid_argument("not a usage map");
}

std::uint32_t UsageMap::InlineStart() const { return Get32(row_.data() + 1); }
std::uint32_t UsageMap::InlineBits() const {
    return static_cast<std::uint32_t>((row_.size() - kInlineBitmap) * 8);
}

bool UsageMap::Contains(std::uint32_t page, PageStore& pages) const {
    if (Inline()) {
        const std::uint32_t start = InlineStart();
        if (page < start || page - start >= InlineBits()) return false;
        const std::uint32_t bit = page - start;
        return (row_[kInlineBitmap + bit / 8] >> (bit % 8) & 1) != 0;
    }
    const std::size_t entry = 1 + 4 * std::size_t{page / kPagesPerMapPage};
    if (entry + 4 > row_.size()) return false;
    const std::uint32_t mapPage = Get32(row_.data() + entry);
    if (mapPage == 0) return false;
    const std::uint32_t bit = page % kPagesPerMapPage;
    return (pages.Read(mapPage)[kMapPageBitmap + bit / 8] >> (bit % 8) & 1) != 0;
}

std::vector<std::uint32_t> UsageMap::Members(PageStore& pages, std::uint32_t pageCount) const {
    std::vector<std::uint32_t> members;
    const auto collect = [&](const std::uint8_t* bitmap, std::size_t bytes, std::uint64_t first) {
        for (std::size_t i = 0; i < bytes; ++i) {
            if (bitmap[i] == 0) continue;
            for (unsigned bit = 0; bit < 8; ++bit) {
                const std::uint64_t page = first + i * 8 + bit;
                if ((bitmap[i] >> bit & 1) && page < pageCount)
                    members.push_back(static_cast<std::uint32_t>(page));
            }
        }
    };
    if (Inline()) {
        collect(row_.data() + kInlineBitmap, row_.size() - kInlineBitmap, InlineStart());
        return members;
    }
    for (std::size_t entry = 1, i = 0; entry + 4 <= row_.size(); entry += 4, ++i) {
        const std::uint32_t mapPage = Get32(row_.data() + entry);
        if (mapPage == 0) continue;
        const Page& page = pages.Read(mapPage);
        collect(page.data() + kMapPageBitmap, kPageSize - kMapPageBitmap,
                std::uint64_t{i} * kPagesPerMapPage);
    }
    return members;
}

std::vector<std::uint32_t> UsageMap::MapPages() const {
    std::vector<std::uint32_t> mapPages;
    if (Inline()) return mapPages;
    for (std::size_t entry = 1; entry + 4 <= row_.size(); entry += 4)
        if (const std::uint32_t mapPage = Get32(row_.data() + entry); mapPage != 0)
            mapPages.push_back(mapPage);
    return mapPages;
}

void UsageMap::SetBit(std::uint32_t page, bool value, PageStore& pages) {
    const auto apply = [value](std::uint8_t& byte, unsigned bit) {
        byte = static_cast<std::uint8_t>(value ? byte | 1u << bit : byte & ~(1u << bit));
    };
    if (Inline()) {
        const std::uint32_t bit = page - InlineStart();
        apply(row_[kInlineBitmap + bit / 8], bit % 8);
        return;
    }
    const std::uint32_t mapPage = Get32(row_.data() + 1 + 4 * std::size_t{page / kPagesPerMapPage});
    Page copy = pages.Read(mapPage);
    const std::uint32_t bit = page % kPagesPerMapPage;
    apply(copy[kMapPageBitmap + bit / 8], bit % 8);
    pages.Write(mapPage, copy);
}

bool UsageMap::Rebase(std::uint32_t page, PageStore& pages, const MapPageSource& newMapPage) {
    std::vector<std::uint32_t> members = Members(pages, UINT32_MAX);
    members.push_back(page);
    const auto [low, high] = std::minmax_element(members.begin(), members.end());
    const std::uint32_t start = *low / 8 * 8;
    std::fill(row_.begin() + 1, row_.end(), std::uint8_t{0});
    if (*high - start < InlineBits()) {
        Put32(row_.data() + 1, start);
    } else {
        // No stretch holds them all: the map becomes a list of map pages.
        const std::size_t entries = (row_.size() - 1) / 4;
        if (*high / kPagesPerMapPage >= entries)
            throw std::length_error("the pages lie past what a usage map can hold");
        row_[0] = kReferenceKind;
    }
    for (std::uint32_t member : members) {
        if (!Inline()) {
            const std::size_t entry = 1 + 4 * std::size_t{member / kPagesPerMapPage};
            if (Get32(row_.data() + entry) == 0) AttachMapPage(entry, pages, newMapPage);
        }
        SetBit(member, true, pages);
    }
    return true;
}

void UsageMap::AttachMapPage(std::size_t entry, PageStore& pages, const MapPageSource& newMapPage) {
    // A reference map's entry names an empty map page of its own, made here.
    const std::uint32_t mapPage = newMapPage();
    Page fresh{};
    fresh[0] = kMapPage;
    fresh[1] = 0x01;
    pages.Write(mapPage, fresh);
    Put32(row_.data() + entry, mapPage);
}

bool UsageMap::Add(std::uint32_t page, PageStore& pages, const MapPageSource& newMapPage) {
    if (Inline()) {
        const std::uint32_t start = InlineStart();
        if (page >= start && page - start < InlineBits()) {
            SetBit(page, true, pages);
            return true;
        }
    } else {
        const std::size_t entry = 1 + 4 * std::size_t{page / kPagesPerMapPage};
        if (entry + 4 > row_.size()) {
            if (!newMapPage) return false;
            throw std::length_error("the page lies past what a usage map can hold");
        }
        if (Get32(row_.data() + entry) == 0) {
            if (!newMapPage) return false;
            AttachMapPage(entry, pages, newMapPage);
        }
        SetBit(page, true, pages);
        return true;
    }
    if (!newMapPage) return false;
    return Rebase(page, pages, newMapPage);
}

void UsageMap::Remove(std::uint32_t page, PageStore& pages) {
    if (Contains(page, pages)) SetBit(page, false, pages);
}

void UsageMap::Clear(PageStore& pages) {
    if (Inline()) {
        std::fill(row_.begin() + kInlineBitmap, row_.end(), std::uint8_t{0});
        return;
    }
    for (std::size_t entry = 1; entry + 4 <= row_.size(); entry += 4) {
        const std::uint32_t mapPage = Get32(row_.data() + entry);
        if (mapPage == 0) continue;
        Page copy = pages.Read(mapPage);
        std::fill(copy.begin() + kMapPageBitmap, copy.end(), std::uint8_t{0});
        pages.Write(mapPage, copy);
    }
}

}  // namespace ado::jet
