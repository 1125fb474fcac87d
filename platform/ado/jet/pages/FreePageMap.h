// The file's free pages as a rewrite sees them: the map on page 1, row 0, where a set bit
// means free (past the end of the file too), the pages given back while the rewrite runs,
// and those it may take again. The map is stored anew at the end, whatever pages it must
// cover: its inline window is moved, or it becomes of the reference kind, so that a page
// given back anywhere in the file is marked free.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "platform/ado/jet/file/PageStore.h"

namespace ado::jet {

class FreePageMap {
  public:
    // `row`: the map's stored row. Throws std::invalid_argument when it is not a usage map.
    FreePageMap(std::vector<std::uint8_t> row, PageStore& pages, std::uint32_t pageCount);

    // Pages the file marks free. Only those no table holds (`held`, by page number) may be
    // taken: the others stay as the file marks them, untouched.
    const std::set<std::uint32_t>& Marked() const { return marked_; }
    void Adopt(const std::vector<bool>& held);

    // A page no longer used.
    void Give(std::uint32_t page);
    // The lowest page that may be taken, now in use; none when the file must grow.
    std::optional<std::uint32_t> Take();
    // The pages given back and not taken again, in order.
    const std::set<std::uint32_t>& Given() const { return given_; }

    // The map's row as it must now be stored; the map pages of a reference map are written
    // here. `newPage` gives a page for a map page it needs (it may take one of the free pages
    // or grow the file); `pageCount` tells where the file ends, once those are taken. Throws
    // std::length_error when the file is larger than a map can cover.
    std::vector<std::uint8_t> Store(PageStore& pages, const std::function<std::uint32_t()>& newPage,
                                    const std::function<std::uint32_t()>& pageCount);

  private:
    std::vector<std::uint8_t> row_;
    std::set<std::uint32_t> marked_;  // to be marked free, below the end of the file
    std::set<std::uint32_t> takable_;
    std::set<std::uint32_t> given_;
};

}  // namespace ado::jet
