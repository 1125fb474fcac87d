// A Jet 4 usage map: a set of page numbers kept in a row of a data page. The inline kind is a
// first page and a bitmap of the pages after it; the reference kind lists map pages, each a
// bitmap of its own stretch of the file. The table's own pages, the pages of it with free
// space and the file's free pages (page 1) are all kept this way.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ado/jet/file/PageStore.h"

namespace ado::jet {

class UsageMap {
  public:
    // `row`: the stored bytes of the map's row. Throws std::invalid_argument for a kind or a
    // size that is not a usage map's.
    explicit UsageMap(std::vector<std::uint8_t> row);

    bool Contains(std::uint32_t page, PageStore& pages) const;
    // Every member below `pageCount`, in order.
    std::vector<std::uint32_t> Members(PageStore& pages, std::uint32_t pageCount) const;

    // Adds `page`. An inline map whose stretch cannot hold it moves its stretch, or becomes
    // of the reference kind when no stretch holds all its pages; a reference map gets a new
    // map page where it has none. `newMapPage` gives such pages (written here). Without it,
    // a page outside what the map covers is not added, and false is returned.
    using MapPageSource = std::function<std::uint32_t()>;
    bool Add(std::uint32_t page, PageStore& pages, const MapPageSource& newMapPage);
    void Remove(std::uint32_t page, PageStore& pages);
    // No member at all (the map pages of a reference map stay, empty).
    void Clear(PageStore& pages);

    const std::vector<std::uint8_t>& Row() const { return row_; }
    // The map pages a reference map lists (none for the inline kind).
    std::vector<std::uint32_t> MapPages() const;
    bool Inline() const { return row_[0] == 0; }

  private:
    std::uint32_t InlineStart() const;
    std::uint32_t InlineBits() const;
    void SetBit(std::uint32_t page, bool value, PageStore& pages);
    bool Rebase(std::uint32_t page, PageStore& pages, const MapPageSource& newMapPage);
    // Points the reference entry at `entry` to a new, empty map page.
    void AttachMapPage(std::size_t entry, PageStore& pages, const MapPageSource& newMapPage);

    std::vector<std::uint8_t> row_;
};

}  // namespace ado::jet
