// The pages of an index belong to the index's own usage map (the row its definition names),
// not to the table's. A page store that can keep them there implements this beside PageStore.
#pragma once

#include <cstdint>

namespace ado::jet {

class IndexPageMaps {
  public:
    virtual ~IndexPageMaps() = default;
    // A page that was free, now owned by the index of table `tablePage` whose usage map is
    // the row `usageMap` (page << 8 | row); the global page map updated too.
    virtual std::uint32_t AllocateIndexPage(std::uint32_t tablePage, std::uint32_t usageMap) = 0;
    // A page of that index that it no longer uses, given back to both maps.
    virtual void ReleaseIndexPage(std::uint32_t tablePage, std::uint32_t usageMap,
                                  std::uint32_t number) = 0;
};

}  // namespace ado::jet
