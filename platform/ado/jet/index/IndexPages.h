// The B-tree pages of a Jet 4 index. A leaf page (type 4) holds entries in key order: the key,
// then the row's data page (3 bytes, big-endian) and row number. A node page (type 3) holds,
// for each child but the last, the last entry below that child followed by the child's page
// (4 bytes, big-endian); its last child is its tail page. Pages of one level are linked both
// ways. Every entry after a page's first may omit the prefix it shares with all the page's
// entries (written so on leaves only, as Access does); a bitmap from 0x1b marks where each
// entry ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/jet/file/PageStore.h"

namespace ado::jet {

inline constexpr std::uint8_t kIndexNodePage = 0x03;
inline constexpr std::uint8_t kIndexLeafPage = 0x04;
inline constexpr std::size_t kIndexBitmapAt = 0x1b;
inline constexpr std::size_t kIndexEntriesAt = 0x1e0;
inline constexpr std::size_t kIndexEntryArea = kPageSize - kIndexEntriesAt;
inline constexpr std::size_t kRowPointerSize = 4;  // data page (3 bytes) and row
inline constexpr std::size_t kChildPointerSize = 4;

// An index as its pages hold it: the leaf entries in order (key and row pointer, prefixes
// restored) and every page of the tree.
struct IndexContents {
    std::vector<std::string> entries;
    std::vector<std::uint32_t> pages;  // the root first
    std::size_t entryCount = 0;        // the leaf entries, kept or not
};

// Reads the whole tree from `root`. Throws runtime::Error (generic failure, Italian) when a
// page is not an index page of `tablePage`, an entry lies outside its page, the tree loops,
// or a node's entry differs from the last entry below its child.
IndexContents ReadIndex(PageStore& store, std::uint32_t tablePage, std::uint32_t root);
// The same, checking every page as well, without keeping the entries (`entries` empty) when
// `keepEntries` is false.
IndexContents ReadIndex(PageStore& store, std::uint32_t tablePage, std::uint32_t root,
                        bool keepEntries);

// The key and row pointer of a leaf entry.
std::string_view EntryKey(std::string_view entry);
std::uint32_t EntryDataPage(std::string_view entry);
std::uint8_t EntryRow(std::string_view entry);

// One leaf entry to be written: `size` bytes at `data`, the last four the row pointer.
struct EntryBytes {
    const char* data = nullptr;
    std::uint32_t size = 0;
    std::string_view View() const { return {data, size}; }
};

// Entries in their final order, given one by one to the visitor; a source can be visited
// again and gives the same entries each time.
using EntryVisitor = std::function<void(std::string_view)>;
using SortedEntrySource = std::function<void(const EntryVisitor&)>;

// Where each entry of a source goes: the pages of every level, planned in one visit.
struct IndexLayout {
    // One page of a level: items [first, end) of the level below (leaf entries, or child
    // pages of which all but the last get an entry).
    struct PageSpan {
        std::size_t first = 0;
        std::size_t end = 0;
        std::size_t prefix = 0;
    };
    std::vector<std::vector<PageSpan>> levels;   // the leaves first, the root last
    std::vector<std::vector<EntryBytes>> lasts;  // per node level: last entry below each child
    std::shared_ptr<const void> lastBytes;       // where the entries of `lasts` lie
    std::size_t PageCount() const;
};

// Plans the tree of the source's entries. Throws runtime::Error when an entry is too long
// for a page.
IndexLayout PlanIndexPages(const SortedEntrySource& sorted);

// Writes the tree of `sorted` as `layout` (its plan) places it, into `pageNumbers` (as many
// as the layout has pages; the first becomes the root).
void WriteIndexPages(const IndexLayout& layout, const SortedEntrySource& sorted,
                     std::uint32_t tablePage, const std::vector<std::uint32_t>& pageNumbers,
                     PageStore& store);

// The same for entries held in a vector.
std::size_t CountIndexPages(const std::vector<EntryBytes>& sorted);
void WriteIndexPages(const std::vector<EntryBytes>& sorted, std::uint32_t tablePage,
                     const std::vector<std::uint32_t>& pageNumbers, PageStore& store);

}  // namespace ado::jet
