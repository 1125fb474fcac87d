// Which pages of a file something holds: the header, the file's page map and its map pages,
// and for every table its definition's pages, the pages that hold its usage maps, their map
// pages and every page those maps list. A page the file marks free is truly free only when
// none of these holds it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ado/jet/file/PageStore.h"

namespace ado::jet {

// `definitions`: the first page of every table's definition. Indexed by page number, below
// `pageCount`. Throws (runtime::Error, std::invalid_argument or std::out_of_range) when a
// definition or a map cannot be read with certainty: then nothing is known to be free.
std::vector<bool> HeldPages(PageStore& pages, std::uint32_t pageCount,
                            const std::vector<std::uint32_t>& definitions,
                            const std::string& provider);

}  // namespace ado::jet
