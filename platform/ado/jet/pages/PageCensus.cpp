#include "platform/ado/jet/pages/PageCensus.h"

#include <algorithm>
#include <stdexcept>

#include "platform/ado/jet/catalogue/DefinitionMaps.h"
#include "platform/ado/jet/file/Bytes.h"
#include "platform/ado/jet/pages/DataPage.h"
#include "platform/ado/jet/pages/UsageMap.h"

namespace ado::jet {

std::vector<bool> HeldPages(PageStore& pages, std::uint32_t pageCount,
                            const std::vector<std::uint32_t>& definitions,
                            const std::string& provider) {
    std::vector<bool> held(pageCount, false);
    const auto hold = [&](std::uint32_t page) {
        if (page >= pageCount) throw std::out_of_range("a page past the end of the file");
        held[page] = true;
    };
    const auto holdMap = [&](MapLocation location, bool members) {
        hold(location.page);
        const UsageMap map(ReadPageRow(pages, location.page, location.row, provider));
        for (std::uint32_t mapPage : map.MapPages()) hold(mapPage);
        if (members)
            for (std::uint32_t page : map.Members(pages, pageCount)) held[page] = true;
    };
    hold(0);
    holdMap({1, 0}, false);  // its members are the free pages themselves

    for (const std::uint32_t first : definitions) {
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint32_t> chain;
        for (std::uint32_t page = first; page != 0;) {
            if (page >= pageCount || chain.size() == pageCount ||
                std::find(chain.begin(), chain.end(), page) != chain.end())
                throw std::out_of_range("a definition that loops or leaves the file");
            chain.push_back(page);
            const Page& content = pages.Read(page);
            if (content[0] != kDefinitionPage)
                throw std::out_of_range("a definition on a page of another kind");
            hold(page);
            bytes.insert(bytes.end(), content.begin(), content.end());
            page = Get32(content.data() + 4);
        }
        for (const MapLocation& location : ReadDefinitionMaps(bytes).All()) holdMap(location, true);
    }
    return held;
}

}  // namespace ado::jet
