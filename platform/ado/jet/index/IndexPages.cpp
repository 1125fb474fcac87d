#include "platform/ado/jet/index/IndexPages.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

#include "platform/ado/ErrorNumbers.h"
#include "platform/ado/jet/catalogue/IndexDefinition.h"
#include "platform/ado/jet/index/KeyArena.h"

namespace ado::jet {
namespace {

constexpr std::size_t kFreeSpaceAt = 2;
constexpr std::size_t kTablePageAt = 4;
constexpr std::size_t kPreviousAt = 12;
constexpr std::size_t kNextAt = 16;
constexpr std::size_t kTailAt = 20;
constexpr std::size_t kPrefixAt = 24;
constexpr int kDeepestTree = 32;  // far more levels than four gigapages of entries need

std::uint32_t Le32(const Page& page, std::size_t at) {
    return static_cast<std::uint32_t>(page[at]) | (static_cast<std::uint32_t>(page[at + 1]) << 8) |
           (static_cast<std::uint32_t>(page[at + 2]) << 16) |
           (static_cast<std::uint32_t>(page[at + 3]) << 24);
}

void PutLe16(Page& page, std::size_t at, std::uint32_t value) {
    page[at] = static_cast<std::uint8_t>(value);
    page[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLe32(Page& page, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) page[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t Be32(std::string_view bytes) {
    std::uint32_t value = 0;
    for (unsigned char c : bytes) value = (value << 8) | c;
    return value;
}

[[noreturn]] void RaiseDamagedIndex(std::uint32_t page, const char* what) {
    RaiseIndexError(errors::kGeneric, "l'indice è danneggiato alla pagina " + std::to_string(page) +
                                          " (" + what + ")");
}

// Calls `each(bit)` for every bit set in the entry-end bitmap, in ascending order: bit n set
// means an entry ends n bytes after the first entry's start.
template <typename Each>
void ForEachEntryEnd(const Page& page, Each&& each) {
    for (std::size_t byte = 0; byte * 8 <= kIndexEntryArea; ++byte) {
        const unsigned bits = page[kIndexBitmapAt + byte];
        if (bits == 0) continue;
        for (unsigned b = 0; b < 8; ++b) {
            const std::size_t bit = byte * 8 + b;
            if (bit >= 1 && bit <= kIndexEntryArea && (bits & (1u << b)) != 0) each(bit);
        }
    }
}

// The entries of one index page, prefixes restored.
std::vector<std::string> PageEntries(const Page& page, std::uint32_t number) {
    const std::size_t prefix = page[kPrefixAt] | (page[kPrefixAt + 1] << 8);
    std::vector<std::string> entries;
    std::size_t start = kIndexEntriesAt;
    ForEachEntryEnd(page, [&](std::size_t bit) {
        const std::size_t end = kIndexEntriesAt + bit;
        if (end <= start) RaiseDamagedIndex(number, "una voce vuota");
        std::string entry;
        if (!entries.empty()) {
            if (prefix > entries.front().size())
                RaiseDamagedIndex(number, "un prefisso troppo lungo");
            entry.assign(entries.front(), 0, prefix);
        }
        entry.append(reinterpret_cast<const char*>(page.data() + start), end - start);
        entries.push_back(std::move(entry));
        start = end;
    });
    return entries;
}

// The entries of a leaf checked as PageEntries and the Reader check them, without building
// them: how many there are, and the last one whole.
std::size_t CountLeafEntries(const Page& page, std::uint32_t number, std::string& last) {
    const std::size_t prefix = page[kPrefixAt] | (page[kPrefixAt + 1] << 8);
    std::size_t start = kIndexEntriesAt, count = 0, firstSize = 0, lastStart = 0;
    bool someShort = false;
    ForEachEntryEnd(page, [&](std::size_t bit) {
        const std::size_t end = kIndexEntriesAt + bit;
        if (end <= start) RaiseDamagedIndex(number, "una voce vuota");
        if (count > 0 && prefix > firstSize) RaiseDamagedIndex(number, "un prefisso troppo lungo");
        const std::size_t size = (count > 0 ? prefix : 0) + end - start;
        if (count == 0) firstSize = size;
        someShort = someShort || size <= kRowPointerSize;
        lastStart = start;
        start = end;
        ++count;
    });
    if (someShort) RaiseDamagedIndex(number, "una voce corta");
    last.clear();
    if (count == 0) return 0;
    const auto* bytes = reinterpret_cast<const char*>(page.data());
    if (count > 1) last.assign(bytes + kIndexEntriesAt, prefix);
    last.append(bytes + lastStart, start - lastStart);
    return count;
}

struct Reader {
    PageStore& store;
    std::uint32_t tablePage;
    bool keepEntries;
    IndexContents contents;
    std::set<std::uint32_t> seen;

    // Reads the tree below `number`; returns the last entry below it (empty when none).
    std::string Walk(std::uint32_t number, int depth) {
        if (depth > kDeepestTree || !seen.insert(number).second)
            RaiseDamagedIndex(number, "l'albero torna su se stesso");
        const Page page = store.Read(number);  // a copy: the store may reuse its buffer
        if ((page[0] != kIndexLeafPage && page[0] != kIndexNodePage) ||
            Le32(page, kTablePageAt) != tablePage)
            RaiseDamagedIndex(number, "non è una pagina di questo indice");
        contents.pages.push_back(number);
        if (page[0] == kIndexLeafPage && !keepEntries) {
            std::string last;
            contents.entryCount += CountLeafEntries(page, number, last);
            leafLinks.push_back({number, Le32(page, kPreviousAt), Le32(page, kNextAt)});
            return last;
        }
        auto entries = PageEntries(page, number);
        if (page[0] == kIndexLeafPage) {
            contents.entryCount += entries.size();
            for (const auto& entry : entries)
                if (entry.size() <= kRowPointerSize) RaiseDamagedIndex(number, "una voce corta");
            leafLinks.push_back({number, Le32(page, kPreviousAt), Le32(page, kNextAt)});
            std::string last = entries.empty() ? std::string() : entries.back();
            if (keepEntries)
                for (auto& entry : entries) contents.entries.push_back(std::move(entry));
            return last;
        }
        std::string last;
        for (const auto& entry : entries) {
            if (entry.size() <= kRowPointerSize + kChildPointerSize)
                RaiseDamagedIndex(number, "una voce corta");
            const std::string_view bytes(entry);
            const auto child = Be32(bytes.substr(bytes.size() - kChildPointerSize));
            last = Walk(child, depth + 1);
            if (last != bytes.substr(0, bytes.size() - kChildPointerSize))
                RaiseDamagedIndex(number, "una voce non è l'ultima della pagina figlia");
        }
        if (const auto tail = Le32(page, kTailAt); tail != 0) last = Walk(tail, depth + 1);
        return last;
    }

    struct Links {
        std::uint32_t page, previous, next;
    };
    std::vector<Links> leafLinks;
};

std::size_t CommonPrefix(std::string_view a, std::string_view b, std::size_t limit) {
    const std::size_t most = std::min({a.size(), b.size(), limit});
    std::size_t n = 0;
    while (n < most && a[n] == b[n]) ++n;
    return n;
}

using PageSpan = IndexLayout::PageSpan;

// Packs sorted leaf entries, as they come, into as few pages as they fit in, keeping the last
// entry of each page for the level above.
class LeafPacker {
  public:
    void Add(std::string_view entry) {
        if (open_) {
            const std::size_t shared = CommonPrefix(
                first_, entry, std::min<std::size_t>(prefix_, entry.size() - kRowPointerSize));
            const std::size_t size = sum_ + entry.size() - (count_ - firstIndex_) * shared;
            if (size <= kIndexEntryArea) {
                sum_ += entry.size();
                prefix_ = shared;
                last_.assign(entry);
                ++count_;
                return;
            }
            Close();
        }
        if (entry.size() > kIndexEntryArea)
            RaiseIndexError(errors::kGeneric, "una chiave d'indice è troppo lunga per una pagina");
        first_.assign(entry);
        last_.assign(entry);
        sum_ = entry.size();
        prefix_ = entry.size() - kRowPointerSize;
        firstIndex_ = count_++;
        open_ = true;
    }
    // The leaves; `lasts` gets the last entry of each when there is more than one.
    std::vector<PageSpan> Finish(std::vector<EntryBytes>& lasts) {
        if (open_) Close();
        if (pages_.empty()) return {PageSpan{}};
        if (pages_.size() > 1)
            for (const auto& [position, size] : lastAt_)
                lasts.push_back({bytes_->At(position), size});
        return std::move(pages_);
    }
    std::shared_ptr<KeyArena> Bytes() const { return bytes_; }

  private:
    void Close() {
        pages_.push_back({firstIndex_, count_, count_ - firstIndex_ > 1 ? prefix_ : 0});
        if (!bytes_->HasRoomFor(last_.size()))
            RaiseIndexError(errors::kGeneric, "troppe pagine per un indice");
        lastAt_.emplace_back(bytes_->Append(last_), static_cast<std::uint32_t>(last_.size()));
        open_ = false;
    }

    std::vector<PageSpan> pages_;
    std::string first_, last_;
    std::size_t sum_ = 0, prefix_ = 0, firstIndex_ = 0, count_ = 0;
    bool open_ = false;
    std::shared_ptr<KeyArena> bytes_ = std::make_shared<KeyArena>();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lastAt_;
};

// Packs the children of a node level (`lasts`: the last entry below each child). Node pages
// share no prefix: every node page Access was seen to write has none.
std::vector<PageSpan> PackNodes(const std::vector<EntryBytes>& lasts) {
    std::vector<PageSpan> pages;
    std::size_t first = 0;
    while (first < lasts.size()) {
        // Children [first, end) take a page: entries for all but the last, the tail.
        std::size_t end = first + 1;
        std::size_t size = 0;
        while (end < lasts.size() &&
               size + lasts[end - 1].size + kChildPointerSize <= kIndexEntryArea) {
            size += lasts[end - 1].size + kChildPointerSize;
            ++end;
        }
        if (end - first < 2 && end < lasts.size())
            RaiseIndexError(errors::kGeneric, "una chiave d'indice è troppo lunga per una pagina");
        pages.push_back({first, end, 0});
        first = end;
    }
    // A last page with a single child would have no entry: give it its neighbour's tail.
    if (pages.size() > 1 && pages.back().end - pages.back().first == 1) {
        auto& previous = pages[pages.size() - 2];
        if (previous.end - previous.first < 3)
            RaiseIndexError(errors::kGeneric, "una chiave d'indice è troppo lunga per una pagina");
        --previous.end;
        --pages.back().first;
    }
    return pages;
}

SortedEntrySource FromVector(const std::vector<EntryBytes>& sorted) {
    return [&sorted](const EntryVisitor& each) {
        for (const auto& entry : sorted) each(entry.View());
    };
}

class PageWriter {
  public:
    PageWriter(std::uint8_t type, std::uint32_t tablePage, std::size_t prefix) {
        page_.fill(0);
        page_[0] = type;
        page_[1] = 0x01;
        PutLe32(page_, kTablePageAt, tablePage);
        PutLe16(page_, kPrefixAt, static_cast<std::uint32_t>(prefix));
        prefix_ = prefix;
    }
    void Links(std::uint32_t previous, std::uint32_t next, std::uint32_t tail) {
        PutLe32(page_, kPreviousAt, previous);
        PutLe32(page_, kNextAt, next);
        PutLe32(page_, kTailAt, tail);
    }
    void Add(std::string_view entry, std::string_view childPointer) {
        if (used_ > 0) entry.remove_prefix(prefix_);
        std::memcpy(page_.data() + kIndexEntriesAt + used_, entry.data(), entry.size());
        used_ += entry.size();
        if (!childPointer.empty()) {
            std::memcpy(page_.data() + kIndexEntriesAt + used_, childPointer.data(),
                        childPointer.size());
            used_ += childPointer.size();
        }
        page_[kIndexBitmapAt + used_ / 8] |= static_cast<std::uint8_t>(1u << (used_ % 8));
    }
    const Page& Finish() {
        PutLe16(page_, kFreeSpaceAt, static_cast<std::uint32_t>(kIndexEntryArea - used_));
        return page_;
    }

  private:
    Page page_;
    std::size_t prefix_ = 0;
    std::size_t used_ = 0;
};

std::string BigEndian32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

}  // namespace

IndexContents ReadIndex(PageStore& store, std::uint32_t tablePage, std::uint32_t root) {
    return ReadIndex(store, tablePage, root, true);
}

IndexContents ReadIndex(PageStore& store, std::uint32_t tablePage, std::uint32_t root,
                        bool keepEntries) {
    Reader reader{store, tablePage, keepEntries, {}, {}, {}};
    reader.Walk(root, 0);
    for (std::size_t i = 0; i < reader.leafLinks.size(); ++i) {
        const auto& links = reader.leafLinks[i];
        const std::uint32_t previous = i == 0 ? 0 : reader.leafLinks[i - 1].page;
        const std::uint32_t next =
            i + 1 == reader.leafLinks.size() ? 0 : reader.leafLinks[i + 1].page;
        if (links.previous != previous || links.next != next)
            RaiseDamagedIndex(links.page, "i collegamenti tra le foglie non sono in ordine");
    }
    return std::move(reader.contents);
}

std::string_view EntryKey(std::string_view entry) {
    return entry.substr(0, entry.size() - kRowPointerSize);
}

std::uint32_t EntryDataPage(std::string_view entry) {
    return Be32(entry.substr(entry.size() - kRowPointerSize, 3));
}

std::uint8_t EntryRow(std::string_view entry) { return static_cast<std::uint8_t>(entry.back()); }

std::size_t IndexLayout::PageCount() const {
    std::size_t count = 0;
    for (const auto& level : levels) count += level.size();
    return count;
}

IndexLayout PlanIndexPages(const SortedEntrySource& sorted) {
    IndexLayout layout;
    LeafPacker leaves;
    sorted([&leaves](std::string_view entry) { leaves.Add(entry); });
    std::vector<EntryBytes> lasts;
    layout.levels.push_back(leaves.Finish(lasts));
    layout.lastBytes = leaves.Bytes();
    while (layout.levels.back().size() > 1) {
        layout.levels.push_back(PackNodes(lasts));
        std::vector<EntryBytes> above;
        for (const auto& page : layout.levels.back()) above.push_back(lasts[page.end - 1]);
        layout.lasts.push_back(std::move(lasts));
        lasts = std::move(above);
    }
    return layout;
}

std::size_t CountIndexPages(const std::vector<EntryBytes>& sorted) {
    return PlanIndexPages(FromVector(sorted)).PageCount();
}

void WriteIndexPages(const std::vector<EntryBytes>& sorted, std::uint32_t tablePage,
                     const std::vector<std::uint32_t>& pageNumbers, PageStore& store) {
    const SortedEntrySource source = FromVector(sorted);
    WriteIndexPages(PlanIndexPages(source), source, tablePage, pageNumbers, store);
}

void WriteIndexPages(const IndexLayout& layout, const SortedEntrySource& sorted,
                     std::uint32_t tablePage, const std::vector<std::uint32_t>& pageNumbers,
                     PageStore& store) {
    if (pageNumbers.size() != layout.PageCount())
        RaiseIndexError(errors::kGeneric, "pagine dell'indice in numero errato");
    // The root takes the first number; the levels below take the rest, leaves first.
    std::vector<std::vector<std::uint32_t>> numbers(layout.levels.size());
    std::size_t next = 1;
    for (std::size_t level = 0; level + 1 < layout.levels.size(); ++level)
        for (std::size_t i = 0; i < layout.levels[level].size(); ++i)
            numbers[level].push_back(pageNumbers[next++]);
    numbers.back().push_back(pageNumbers[0]);

    // The leaves, filled as the entries come.
    {
        const auto& pages = layout.levels[0];
        const auto& leafNumbers = numbers[0];
        std::size_t leaf = 0, entry = 0;
        std::optional<PageWriter> writer;
        const auto open = [&] {
            const std::uint32_t previous = leaf == 0 ? 0 : leafNumbers[leaf - 1];
            const std::uint32_t following = leaf + 1 == pages.size() ? 0 : leafNumbers[leaf + 1];
            writer.emplace(kIndexLeafPage, tablePage, pages[leaf].prefix);
            writer->Links(previous, following, 0);
        };
        open();
        sorted([&](std::string_view bytes) {
            if (entry == pages[leaf].end) {
                store.Write(leafNumbers[leaf], writer->Finish());
                if (++leaf == pages.size())
                    RaiseIndexError(errors::kGeneric, "voci dell'indice in numero errato");
                open();
            }
            writer->Add(bytes, {});
            ++entry;
        });
        if (leaf + 1 != pages.size() || entry != pages[leaf].end)
            RaiseIndexError(errors::kGeneric, "voci dell'indice in numero errato");
        store.Write(leafNumbers[leaf], writer->Finish());
    }

    for (std::size_t level = 1; level < layout.levels.size(); ++level) {
        const auto& pages = layout.levels[level];
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const auto& span = pages[i];
            const std::uint32_t previous = i == 0 ? 0 : numbers[level][i - 1];
            const std::uint32_t following = i + 1 == pages.size() ? 0 : numbers[level][i + 1];
            const auto& lasts = layout.lasts[level - 1];
            const auto& children = numbers[level - 1];
            PageWriter writer(kIndexNodePage, tablePage, span.prefix);
            writer.Links(previous, following, children[span.end - 1]);
            for (std::size_t c = span.first; c + 1 < span.end; ++c)
                writer.Add(lasts[c].View(), BigEndian32(children[c]));
            store.Write(numbers[level][i], writer.Finish());
        }
    }
}

}  // namespace ado::jet
