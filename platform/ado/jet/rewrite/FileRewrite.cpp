#include "platform/ado/jet/FileRewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <set>
#include <stdexcept>
#include <tuple>

#include "platform/ado/ErrorNumbers.h"
#include "platform/ado/jet/catalogue/ColumnProperties.h"
#include "platform/ado/jet/catalogue/DefinitionMaps.h"
#include "platform/ado/jet/catalogue/TableDefinition.h"
#include "platform/ado/jet/file/BackgroundCopy.h"
#include "platform/ado/jet/file/Bytes.h"
#include "platform/ado/jet/file/JetFile.h"
#include "platform/ado/jet/file/WriteBehind.h"
#include "platform/ado/jet/index/IndexPages.h"
#include "platform/ado/jet/index/TableIndexes.h"
#include "platform/ado/jet/pages/DataPage.h"
#include "platform/ado/jet/pages/FreePageMap.h"
#include "platform/ado/jet/pages/PageCensus.h"
#include "platform/ado/jet/pages/UsageMap.h"
#include "platform/ado/jet/rows/RowEncoder.h"
#include "platform/ado/jet/rows/StoredRow.h"
#include "platform/ado/jet/rows/TableProperties.h"
#include "platform/ado/jet/rules/TableRules.h"

namespace ado::jet {
namespace {

constexpr std::uint32_t kFreePagesPage = 1;
// A data page keeps its pages in the table's free-space map while a small row still fits.
constexpr std::size_t kRoomWorthListing = 64;

std::string CopyPrefix(const std::filesystem::path& file) {
    return "." + file.filename().string() + ".";
}
constexpr std::size_t kCopySuffix = 6;  // the XXXXXX of mkostemp

// Files from this size on are copied while the statements run, a chunk at a time.
constexpr std::uint64_t kCopiedInBackgroundFrom = std::uint64_t{8} << 20;
constexpr std::uint64_t kBackgroundChunk = std::uint64_t{4} << 20;

void RemoveCopiesBeside(const std::filesystem::path& file) noexcept {
    std::error_code ec;
    const std::string prefix = CopyPrefix(file);
    const std::filesystem::path directory =
        file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == prefix.size() + kCopySuffix &&
            name.compare(0, prefix.size(), prefix) == 0 && entry.is_regular_file(ec))
            std::filesystem::remove(entry.path(), ec);
    }
}

}  // namespace

void RemoveLeftoverCopies(const std::filesystem::path& given) noexcept {
    // Copies are made beside the real file; through a link, earlier versions made them beside
    // the link, under its name.
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::canonical(given, ec);
    RemoveCopiesBeside(ec ? given : file);
    if (std::filesystem::is_symlink(given, ec)) RemoveCopiesBeside(given);
}

struct TableChange {
    std::string name;
    TableDefinition definition;
    std::unique_ptr<UsageMap> owned;
    std::unique_ptr<UsageMap> freeSpace;
    // The maps of the pages of each column of long values, and of those with room.
    struct LongValuePages {
        LongValueMaps where;
        std::unique_ptr<UsageMap> owned;
        std::unique_ptr<UsageMap> freeSpace;
    };
    std::vector<LongValuePages> longValueMaps;
    std::unique_ptr<RowEncoder> encoder;
    std::unique_ptr<TableIndexes> indexes;
    std::unique_ptr<TableRules> rules;
    std::vector<char> given;        // the columns the INSERT being made names
    std::vector<FixedValue> fixed;  // the values its defaults give to fixed-size columns
    bool oldRowsChecked = false;    // the rows kept from before are known to the indexes
    std::vector<Value> byNumber;    // the row being inserted, by column number
    bool deleted = false;
    std::uint32_t inserted = 0;
    std::deque<std::uint32_t> reusable;  // its data pages, emptied by a DELETE
    std::vector<std::uint32_t> written;  // data pages filled by this rewrite
    PageBuffer rows;
    PageBuffer longValues;
    std::vector<Value> values;
    std::vector<std::uint8_t> row;

    std::uint32_t Page() const { return definition.pages.front(); }
};

FileRewrite::FileRewrite(const std::filesystem::path& file, std::string provider, FileSystem& files)
    : provider_(std::move(provider)), files_(files) {
    // Through a symbolic link, the file it names is the one replaced, in its own directory.
    std::error_code ec;
    file_ = std::filesystem::canonical(file, ec);
    if (ec) file_ = file;
    cache_.resize(kCachedPages);
    cachedNumber_.assign(kCachedPages, UINT32_MAX);
    dirty_.assign(kCachedPages, 0);
    used_.assign(kCachedPages, 0);

    int source = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) Fail("non si può leggere il database", errno);
    struct stat status {};
    if (::fstat(source, &status) != 0) {
        const int error = errno;
        ::close(source);
        Fail("non si può leggere il database", error);
    }
    // A hidden name beside the real file, a link followed: the rename that replaces the file
    // stays inside one file system, and a listing of the directory does not show the copy.
    std::string pattern = (file_.parent_path() / (CopyPrefix(file_) + "XXXXXX")).string();
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        ::close(source);
        Fail("non si può creare la copia di lavoro accanto al database", error);
    }
    copy_ = pattern;
    try {
        // The pages changed go to the copy on a thread of their own, in the order given.
        behind_ = std::make_unique<WriteBehind>(
            [this](std::uint32_t number, const Page& page) { return WritePage(number, page); });
        if (::fchmod(fd_, status.st_mode & 07777) != 0 ||
            ((status.st_uid != ::geteuid() || status.st_gid != ::getegid()) &&
             ::fchown(fd_, status.st_uid, status.st_gid) != 0))
            Fail(
                "non si possono dare alla copia di lavoro il proprietario e i permessi del "
                "database",
                errno);
        const auto size = static_cast<std::uint64_t>(status.st_size);
        pageCount_ = static_cast<std::uint32_t>(size / kPageSize);
        filePages_ = pageCount_;
        if (size < kCopiedInBackgroundFrom) {
            CopyWhole(source, size);
            // The copy starts on its way to the disk now, while the statements run, so that
            // the sync at the commit has little left to wait for. A failure here is no
            // failure: the sync at the commit decides.
            ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
            ::close(source);
            source = -1;
        } else {
            // A large file is copied while the statements run. Until a page is written it
            // reads the same in the file as in the copy: it is read from the file, which no
            // other writer changes while this one holds the locks.
            source_ = source;
            source = -1;  // Discard closes it now
            originalPages_ = pageCount_;
            written_.assign(originalPages_, false);
            background_ = std::make_unique<BackgroundCopy>(
                size, kBackgroundChunk, [this](std::uint64_t offset, std::uint64_t bytes) {
                    bool reading = false;
                    const int error = CopyRange(source_, offset, bytes, reading);
                    if (error != 0 && reading) copyFailedReading_ = true;
                    if (error == 0)
                        ::sync_file_range(fd_, static_cast<off_t>(offset),
                                          static_cast<off_t>(bytes), SYNC_FILE_RANGE_WRITE);
                    return error;
                });
        }
        try {
            freePages_ =
                std::make_unique<FreePageMap>(ReadRow(kFreePagesPage, 0), *this, pageCount_);
        } catch (const std::invalid_argument&) {
            detail::RaiseDamaged(provider_,
                                 "la sua mappa delle pagine libere è di un tipo sconosciuto");
        }
        AdoptFreePages();
    } catch (...) {
        if (source >= 0) ::close(source);
        Discard();
        throw;
    }
}

FileRewrite::~FileRewrite() { Discard(); }

void FileRewrite::CopyWhole(int source, std::uint64_t size) {
    bool reading = false;
    const int error = CopyRange(source, 0, size, reading);
    if (error == 0) return;
    if (reading) Fail("non si può leggere il database", error);
    Fail("non si può scrivere la copia di lavoro", error);
}

int FileRewrite::CopyRange(int source, std::uint64_t from, std::uint64_t size,
                           bool& reading) noexcept {
    auto offset = static_cast<off_t>(from);
    const auto end = static_cast<off_t>(from + size);
    bool kernelCopy = true;
    std::vector<std::uint8_t> chunk;
    while (offset < end) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(end - offset, 1u << 24));
        if (kernelCopy) {
            const ssize_t copied = files_.Copy(source, fd_, want, offset);
            if (copied > 0) {
                offset += copied;
                continue;
            }
            if (copied < 0 && errno == EINTR) continue;
            // Across file systems, or where the kernel cannot: through a buffer.
            if (copied == 0 || errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                errno == EOPNOTSUPP) {
                kernelCopy = false;
                continue;
            }
            return errno;
        }
        try {
            chunk.resize(std::min<std::size_t>(want, 1u << 20));
        } catch (const std::bad_alloc&) {
            return ENOMEM;
        }
        const ssize_t got = ::pread(source, chunk.data(), chunk.size(), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            reading = true;
            return got < 0 ? errno : EIO;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = files_.Write(fd_, chunk.data() + done,
                                             static_cast<std::size_t>(got - done), offset + done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return put < 0 ? errno : ENOSPC;
            done += put;
        }
        offset += got;
    }
    return 0;
}

void FileRewrite::AwaitCopy() {
    if (!background_) return;
    const int error = background_->Finish();
    background_.reset();
    ::close(source_);
    source_ = -1;
    if (error != 0)
        Fail(copyFailedReading_ ? "non si può leggere il database"
                                : "non si può scrivere la copia di lavoro",
             error);
}

void FileRewrite::Discard() noexcept {
    // Their threads end before the files they use close.
    behind_.reset();
    background_.reset();
    if (source_ >= 0) ::close(source_);
    source_ = -1;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!done_ && !copy_.empty()) ::unlink(copy_.c_str());
    done_ = true;
}

void FileRewrite::Fail(const std::string& what, int error) const {
    errors::Raise(errors::kGeneric, provider_,
                  what + " (" + file_.string() + "): " + std::strerror(error) +
                      ". Il database non è stato modificato.");
}

int FileRewrite::WritePage(std::uint32_t number, const Page& page) noexcept {
    const auto* bytes = page.data();
    std::size_t size = kPageSize;
    auto offset = static_cast<off_t>(number) * static_cast<off_t>(kPageSize);
    while (size > 0) {
        const ssize_t put = files_.Write(fd_, bytes, size, offset);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return put < 0 ? errno : ENOSPC;
        bytes += put;
        size -= static_cast<std::size_t>(put);
        offset += put;
    }
    return 0;
}

const Page& FileRewrite::Read(std::uint32_t number) {
    for (std::size_t i = 0; i < kCachedPages; ++i) {
        if (cachedNumber_[i] == number) {
            used_[i] = 1;
            return cache_[i];
        }
    }
    if (number >= pageCount_)
        detail::RaiseDamaged(provider_,
                             "la pagina " + std::to_string(number) + " è oltre la fine del file");
    const std::size_t slot = TakeSlot();
    if (behind_->Find(number, cache_[slot])) {  // still on its way to the copy
        cachedNumber_[slot] = number;
        return cache_[slot];
    }
    if (number >= filePages_) {
        // A new page whose zeros were never written out: the file does not reach it yet.
        cache_[slot].fill(0);
        cachedNumber_[slot] = number;
        return cache_[slot];
    }
    const off_t offset = static_cast<off_t>(number) * static_cast<off_t>(kPageSize);
    const int from = background_ && number < originalPages_ && !written_[number] ? source_ : fd_;
    std::size_t done = 0;
    while (done < kPageSize) {
        const ssize_t got = ::pread(from, cache_[slot].data() + done, kPageSize - done,
                                    offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) Fail("non si può leggere la copia di lavoro", got < 0 ? errno : EIO);
        done += static_cast<std::size_t>(got);
    }
    cachedNumber_[slot] = number;
    return cache_[slot];
}

void FileRewrite::Write(std::uint32_t number, const Page& page) {
    if (background_ && number < originalPages_) {
        // The copy of the page's chunk must not come after the page.
        if (const int error = background_->Need(std::uint64_t{number} * kPageSize, kPageSize))
            Fail(copyFailedReading_ ? "non si può leggere il database"
                                    : "non si può scrivere la copia di lavoro",
                 error);
        written_[number] = true;
    }
    if (number >= pageCount_) pageCount_ = number + 1;
    // Written back when its slot is taken or at the commit: a page changed many times over
    // (a map page, the page of the rows being filled) goes to the copy once.
    for (std::size_t i = 0; i < kCachedPages; ++i) {
        if (cachedNumber_[i] == number) {
            cache_[i] = page;
            dirty_[i] = 1;
            used_[i] = 1;
            return;
        }
    }
    const Page held = page;  // `page` may lie in the slot taken
    const std::size_t slot = TakeSlot();
    cache_[slot] = held;
    cachedNumber_[slot] = number;
    dirty_[slot] = 1;
}

std::size_t FileRewrite::TakeSlot() {
    // A clock: a page used since the hand last passed it gets another round, so the pages in
    // use all the time (the maps) stay while the others pass through. The slot taken is
    // marked used, so every page stays for at least the next kCachedPages - 1 others.
    while (used_[nextSlot_]) {
        used_[nextSlot_] = 0;
        nextSlot_ = (nextSlot_ + 1) % kCachedPages;
    }
    const std::size_t slot = nextSlot_;
    nextSlot_ = (nextSlot_ + 1) % kCachedPages;
    if (dirty_[slot]) WriteBack(slot);
    cachedNumber_[slot] = UINT32_MAX;
    used_[slot] = 1;
    return slot;
}

void FileRewrite::WriteBack(std::size_t slot) {
    const std::uint32_t number = cachedNumber_[slot];
    const Page& page = cache_[slot];
    // A new page past the end of the file that holds only zeros (one just taken, its content
    // still to come) need not be written: the file reaches it later, with zeros.
    if (number >= filePages_ &&
        std::all_of(page.begin(), page.end(), [](std::uint8_t byte) { return byte == 0; })) {
        dirty_[slot] = 0;
        return;
    }
    if (const int error = behind_->Put(number, page))
        Fail("non si può scrivere la copia di lavoro", error);
    if (number >= filePages_) filePages_ = number + 1;
    dirty_[slot] = 0;
}

void FileRewrite::WriteBackAll() {
    for (std::size_t slot = 0; slot < kCachedPages; ++slot)
        if (dirty_[slot]) WriteBack(slot);
    if (const int error = behind_->Drain()) Fail("non si può scrivere la copia di lavoro", error);
    if (filePages_ < pageCount_) {
        if (::ftruncate(fd_, static_cast<off_t>(pageCount_) * static_cast<off_t>(kPageSize)) != 0)
            Fail("non si può scrivere la copia di lavoro", errno);
        filePages_ = pageCount_;
    }
}

std::vector<std::uint8_t> FileRewrite::ReadRow(std::uint32_t pageNumber, unsigned row) {
    return ReadPageRow(*this, pageNumber, row, provider_);
}

void FileRewrite::WriteRow(std::uint32_t pageNumber, unsigned row,
                           const std::vector<std::uint8_t>& bytes) {
    WritePageRow(*this, pageNumber, row, bytes, provider_);
}

std::uint32_t FileRewrite::NewPageAtEnd() {
    const std::uint32_t number = pageCount_;
    if (number == UINT32_MAX >> 8) Fail("il database non può crescere oltre", EFBIG);
    Write(number, Page{});
    return number;
}

void FileRewrite::AdoptFreePages() {
    // Before any change: every map the census reads is still as the file holds it. The
    // catalogue is read from the file itself, which the copy is made from and which nothing
    // changes until the commit.
    try {
        const detail::JetFile jet =
            detail::OpenJetFile(file_, provider_, "'" + file_.string() + "'");
        freePages_->Adopt(
            HeldPages(*this, pageCount_, detail::TableDefinitionPages(jet), provider_));
    } catch (const std::exception&) {
        // A table that cannot be read with certainty may hold any page: none is taken, and
        // the pages marked free stay so. The statements themselves decide whether the file
        // can be written at all.
    }
}

void FileRewrite::GiveBack(std::uint32_t page) { freePages_->Give(page); }

void FileRewrite::ClearPages(const std::set<std::uint32_t>& pages) {
    // Through Write, as every other change: whatever the pages' cache holds stays true.
    const Page zeros{};
    for (std::uint32_t page : pages) Write(page, zeros);
}

TableChange& FileRewrite::TableAt(std::uint32_t definitionPage) {
    for (auto& table : tables_)
        if (table->Page() == definitionPage) return *table;
    throw std::logic_error("no table of the rewrite owns that definition page");
}

TableChange& FileRewrite::Table(const std::string& name) {
    for (auto& table : tables_)
        if (g_ascii_strcasecmp(table->name.c_str(), name.c_str()) == 0) return *table;

    std::uint32_t first = 0;
    std::string storedName;
    {
        // The catalogue is never written by a rewrite: while the copy is under way, the file
        // holds the same.
        const detail::JetFile jet =
            detail::OpenJetFile(background_ ? file_ : copy_, provider_, "'" + file_.string() + "'");
        const auto entry = detail::FindTable(jet, name);
        if (!entry) {
            errors::Raise(errors::kNoSuchTable, provider_,
                          "Impossibile trovare la tabella o la query di input '" + name +
                              "'. Verificare che esista e che il nome sia digitato "
                              "correttamente, e che il file sia quello giusto.");
        }
        first = static_cast<std::uint32_t>(entry->table_pg);
        storedName = entry->object_name;
    }
    std::vector<std::uint32_t> chain;
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t page = first; page != 0;) {
        if (chain.size() == pageCount_ ||
            std::find(chain.begin(), chain.end(), page) != chain.end())
            detail::RaiseDamaged(
                provider_, "la definizione della tabella '" + storedName + "' forma un ciclo");
        const Page& content = Read(page);
        if (content[0] != kDefinitionPage)
            detail::RaiseDamaged(provider_,
                                 "la definizione della tabella '" + storedName +
                                     "' continua su una pagina che non è di definizione");
        chain.push_back(page);
        bytes.insert(bytes.end(), content.begin(), content.end());
        page = Get32(content.data() + 4);
    }
    auto table = std::make_unique<TableChange>();
    table->name = storedName;
    table->definition =
        ParseTableDefinition(std::move(chain), std::move(bytes), provider_, storedName);
    table->indexes = std::make_unique<TableIndexes>(table->definition.bytes);
    table->indexes->SpillInto(copy_.parent_path().empty() ? std::filesystem::path(".")
                                                          : copy_.parent_path());
    try {
        table->owned = std::make_unique<UsageMap>(
            ReadRow(table->definition.ownedPages.page, table->definition.ownedPages.row));
        table->freeSpace = std::make_unique<UsageMap>(
            ReadRow(table->definition.freeSpacePages.page, table->definition.freeSpacePages.row));
        for (const LongValueMaps& column : ReadDefinitionMaps(table->definition.bytes).longValues) {
            table->longValueMaps.push_back(
                {column, std::make_unique<UsageMap>(ReadRow(column.owned.page, column.owned.row)),
                 std::make_unique<UsageMap>(ReadRow(column.freeSpace.page, column.freeSpace.row))});
        }
    } catch (const std::invalid_argument&) {
        detail::RaiseDamaged(provider_, "la mappa delle pagine della tabella '" + storedName +
                                            "' è di un tipo sconosciuto");
    }
    ObjectProperties properties;
    try {
        properties =
            ReadObjectProperties(TableProperties(*this, pageCount_, table->Page(), provider_));
    } catch (const std::out_of_range&) {
        detail::RaiseDamaged(
            provider_, "le proprietà della tabella '" + storedName + "' non si possono leggere");
    }
    for (const auto& [column, values] : properties.columns) {
        if (!values.required) continue;
        for (ColumnDefinition& definition : table->definition.columns)
            if (g_ascii_strcasecmp(definition.name.c_str(), column.c_str()) == 0)
                definition.required = true;
    }
    table->rules =
        std::make_unique<TableRules>(table->definition, storedName, properties, provider_);
    table->encoder = std::make_unique<RowEncoder>(table->definition, provider_);
    tables_.push_back(std::move(table));
    return *tables_.back();
}

void FileRewrite::DeleteAll(const std::string& name) {
    TableChange& table = Table(name);
    FlushDataPage(table);  // its page is then one of those below
    table.longValues.open = false;
    // Every data page of the table is free for the rows that follow. The pages of its long
    // values are not in its page map, and may hold other values: ReleaseLongValues decides.
    std::vector<std::uint32_t> pages = table.owned->Members(*this, pageCount_);
    for (std::uint32_t page : table.written) pages.push_back(page);
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    table.reusable.clear();
    for (std::uint32_t page : pages) {
        const Page& content = Read(page);
        const std::uint32_t owner = Get32(content.data() + kDataOwner);
        if (content[0] == kDataPage && owner == table.Page()) table.reusable.push_back(page);
    }
    ReleaseLongValues(table);
    table.indexes->Clear();
    table.written.clear();
    table.deleted = true;
    table.inserted = 0;
}

void FileRewrite::ReleaseLongValues(TableChange& table) {
    std::vector<const ColumnDefinition*> longColumns;
    for (const ColumnDefinition& column : table.definition.columns)
        if (column.type == kMemo || column.type == 0x0B) longColumns.push_back(&column);
    if (longColumns.empty()) return;
    // The rows of long values the deleted rows point to. A page of long values is given back
    // only when every row on it is one of them: it may hold values of other rows too.
    std::set<std::uint32_t> rows;
    const auto pointedTo = [&](const StoredRow& row) {
        for (const ColumnDefinition* column : longColumns) {
            auto value = LongValueOf(row, *column);
            if (!value) continue;
            for (std::uint32_t next = value->row, hops = 0; next != 0; ++hops) {
                if (hops > pageCount_ || !rows.insert(next).second) break;
                if (!value->chained || next >> 8 == 0 || next >> 8 >= pageCount_) break;
                const Page link = Read(next >> 8);
                const auto pieces = LiveRows(link);
                if ((next & 0xFF) >= pieces.size()) break;
                const auto [pieceStart, pieceEnd] = pieces[next & 0xFF];
                next = pieceEnd - pieceStart >= 4 ? Get32(link.data() + pieceStart) : 0;
            }
        }
    };
    try {
        for (std::uint32_t pageNumber : table.reusable) {
            const Page page = Read(pageNumber);
            const auto live = LiveRows(page);
            for (unsigned r = 0; r < live.size(); ++r) {
                const auto [start, end] = live[r];
                const unsigned offset = Get16(page.data() + kDataRowOffsets + 2 * r);
                if ((offset & (kRowMoved | kRowDeleted)) == kRowMoved) {
                    // A row Jet moved as it grew: its values lie where its slot points, in a
                    // slot flagged deleted that no other row reaches.
                    const auto address = FollowRow(*this, pageCount_, RowAddress{pageNumber, r});
                    if (!address) continue;
                    const Page holder = Read(address->page);
                    const auto [movedStart, movedEnd] = SlotSpan(holder, address->row);
                    pointedTo(StoredRow(holder.data() + movedStart, movedEnd - movedStart));
                } else if (start != end) {  // not a row deleted and left in its slot
                    pointedTo(StoredRow(page.data() + start, end - start));
                }
            }
        }
    } catch (const std::out_of_range&) {
        return;  // a row that cannot be read with certainty: its long values stay
    }
    std::set<std::uint32_t> pages;
    for (std::uint32_t row : rows) pages.insert(row >> 8);
    for (std::uint32_t pageNumber : pages) {
        if (pageNumber == 0 || pageNumber >= pageCount_) continue;
        const Page page = Read(pageNumber);
        if (page[0] != kDataPage || Get32(page.data() + kDataOwner) != kLongValueOwner) continue;
        const unsigned count = Get16(page.data() + kDataRowCount);
        bool all = true;
        for (unsigned row = 0; row < count && all; ++row) {
            const unsigned offset = Get16(page.data() + kDataRowOffsets + 2 * row);
            all = (offset & kRowDeleted) != 0 || rows.count(pageNumber << 8 | row) != 0;
        }
        if (!all) continue;
        for (auto& column : table.longValueMaps) {
            column.owned->Remove(pageNumber, *this);
            column.freeSpace->Remove(pageNumber, *this);
        }
        GiveBack(pageNumber);
    }
}

std::uint32_t FileRewrite::AllocateLoose() {
    if (const auto page = freePages_->Take()) return *page;
    return NewPageAtEnd();
}

std::uint32_t FileRewrite::LongValuePage(TableChange& table) {
    const std::uint32_t page = AllocateLoose();
    // Jet keeps the pages of a column's long values in that column's map. The pages here
    // hold the values of every long column of the row alike: they go in the map only where
    // there is one such column.
    if (table.longValueMaps.size() == 1) {
        try {
            table.longValueMaps.front().owned->Add(page, *this, [this] { return AllocateLoose(); });
        } catch (const std::length_error&) {
            Fail("la tabella '" + table.name + "' non può crescere oltre", EFBIG);
        }
    }
    return page;
}

std::uint32_t FileRewrite::Allocate(std::uint32_t tablePage) {
    TableChange& table = TableAt(tablePage);
    std::uint32_t page = 0;
    if (!table.reusable.empty()) {
        page = table.reusable.front();
        table.reusable.pop_front();
    } else {
        page = AllocateLoose();
    }
    try {
        table.owned->Add(page, *this, [this] { return AllocateLoose(); });
    } catch (const std::length_error&) {
        Fail("la tabella '" + table.name + "' non può crescere oltre", EFBIG);
    }
    return page;
}

void FileRewrite::Release(std::uint32_t tablePage, std::uint32_t number) {
    TableChange& table = TableAt(tablePage);
    table.owned->Remove(number, *this);
    table.freeSpace->Remove(number, *this);
    GiveBack(number);
}

void FileRewrite::ResumeLastPage(TableChange& table) {
    // Rows added to the old ones go first into the last page that has room, when it holds
    // live rows only, packed: a page of that form is one this writer would have made.
    const std::vector<std::uint32_t> pages = table.freeSpace->Members(*this, pageCount_);
    for (auto page = pages.rbegin(); page != pages.rend(); ++page) {
        const Page& content = Read(*page);
        if (content[0] != kDataPage || Get32(content.data() + kDataOwner) != table.Page()) continue;
        const unsigned rows = Get16(content.data() + kDataRowCount);
        if (rows == 0 || rows >= kMostRowsPerPage) continue;
        unsigned lowest = kPageSize, previous = kPageSize;
        bool packed = true;
        for (unsigned row = 0; row < rows && packed; ++row) {
            const unsigned offset = Get16(content.data() + kDataRowOffsets + 2 * row);
            packed = (offset & (kRowDeleted | kRowMoved)) == 0 && offset < previous &&
                     offset >= kDataRowOffsets + 2 * rows;
            previous = lowest = offset;
        }
        const std::size_t free = lowest - kDataRowOffsets - 2 * rows;
        if (!packed || Get16(content.data() + kDataFreeSpace) != free) continue;
        table.rows.page = content;
        table.rows.number = *page;
        table.rows.open = true;
        table.rows.rows = rows;
        table.rows.rowBytes = kPageSize - lowest;
        return;
    }
}

UsageMap& FileRewrite::IndexMap(std::uint32_t usageMap) {
    auto found = indexMaps_.find(usageMap);
    if (found != indexMaps_.end()) return found->second;
    try {
        return indexMaps_.emplace(usageMap, UsageMap(ReadRow(usageMap >> 8, usageMap & 0xFF)))
            .first->second;
    } catch (const std::invalid_argument&) {
        detail::RaiseDamaged(provider_,
                             "la mappa delle pagine di un indice è di un tipo sconosciuto");
    }
}

std::uint32_t FileRewrite::AllocateIndexPage(std::uint32_t, std::uint32_t usageMap) {
    UsageMap& map = IndexMap(usageMap);
    const std::uint32_t page = AllocateLoose();
    try {
        map.Add(page, *this, [this] { return AllocateLoose(); });
    } catch (const std::length_error&) {
        Fail("un indice non può crescere oltre", EFBIG);
    }
    return page;
}

void FileRewrite::ReleaseIndexPage(std::uint32_t, std::uint32_t usageMap, std::uint32_t number) {
    IndexMap(usageMap).Remove(number, *this);
    GiveBack(number);
}

void FileRewrite::VisitRows(TableChange& table,
                            const std::function<void(const IndexedRow&)>& each) {
    // Only the columns the indexes read are decoded.
    std::vector<const ColumnDefinition*> keyColumns;
    for (const auto& index : table.indexes->Definitions().real) {
        for (const auto& key : index.columns) {
            for (const ColumnDefinition& column : table.definition.columns)
                if (column.number == key.number &&
                    std::find(keyColumns.begin(), keyColumns.end(), &column) == keyColumns.end())
                    keyColumns.push_back(&column);
        }
    }
    IndexedRow indexed;
    indexed.values.assign(table.definition.rowColumns, Value());
    for (std::uint32_t number : table.owned->Members(*this, pageCount_)) {
        const Page page = Read(number);
        if (page[0] != kDataPage || Get32(page.data() + kDataOwner) != table.Page()) continue;
        std::vector<std::pair<std::size_t, std::size_t>> rows;
        try {
            rows = LiveRows(page);
        } catch (const std::out_of_range&) {
            detail::RaiseDamaged(
                provider_, "una riga della tabella '" + table.name + "' non sta nella sua pagina");
        }
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const unsigned offset = Get16(page.data() + kDataRowOffsets + 2 * r);
            auto [start, end] = rows[r];
            // A row that Jet moved as it grew: its values lie where its slot points, while the
            // indexes name the slot itself.
            const Page* holder = &page;
            Page moved;
            if ((offset & (kRowMoved | kRowDeleted)) == kRowMoved) {
                try {
                    const auto address =
                        FollowRow(*this, pageCount_, RowAddress{number, static_cast<unsigned>(r)});
                    if (!address) continue;
                    moved = Read(address->page);
                    std::tie(start, end) = SlotSpan(moved, address->row);
                    holder = &moved;
                } catch (const std::out_of_range&) {
                    detail::RaiseDamaged(provider_, "una riga spostata della tabella '" +
                                                        table.name + "' non si trova");
                }
            }
            if (end == 0) continue;
            indexed.page = number;
            indexed.row = static_cast<std::uint8_t>(r);
            try {
                const StoredRow row(holder->data() + start, end - start);
                for (const ColumnDefinition* column : keyColumns) {
                    auto value = DecodeValue(row, *column);
                    indexed.values[column->number] = value ? std::move(*value) : Value();
                }
            } catch (const std::out_of_range&) {
                detail::RaiseDamaged(provider_,
                                     "una riga della tabella '" + table.name + "' è danneggiata");
            }
            each(indexed);
        }
    }
}

void FileRewrite::CheckOldRows(TableChange& table) {
    // Rows kept from before take their place in the unique indexes before any new one.
    FlushDataPage(table);
    VisitRows(table, [&](const IndexedRow& row) {
        table.indexes->Check(row.values);
        table.indexes->Place(row.page, row.row);
    });
    table.oldRowsChecked = true;
}

void FileRewrite::FlushDataPage(TableChange& table) {
    if (!table.rows.open) return;
    Write(table.rows.number, table.rows.page);
    table.written.push_back(table.rows.number);
    table.rows.open = false;
}

void FileRewrite::Insert(const std::string& name, const std::vector<std::string>& columns,
                         const std::vector<Value>& values) {
    TableChange& table = Table(name);
    const TableDefinition& definition = table.definition;
    table.values.assign(definition.columns.size(), Value());
    table.given.assign(definition.columns.size(), columns.empty() ? 1 : 0);
    if (columns.empty()) {
        if (values.size() != definition.columns.size()) {
            errors::Raise(errors::kErrorsInCommand, provider_,
                          "il numero dei valori non è quello delle colonne della tabella '" +
                              table.name + "'");
        }
        // Without a list the values follow the columns' order.
        std::vector<std::size_t> order(definition.columns.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return definition.columns[a].number < definition.columns[b].number;
        });
        for (std::size_t i = 0; i < order.size(); ++i) table.values[order[i]] = values[i];
    } else {
        if (values.size() != columns.size()) {
            errors::Raise(errors::kErrorsInCommand, provider_,
                          "il numero dei valori non è quello delle colonne elencate");
        }
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const ColumnDefinition* column = definition.Column(columns[i]);
            if (!column) {
                errors::Raise(
                    errors::kNoSuchColumn, provider_,
                    "la tabella '" + table.name + "' non ha la colonna '" + columns[i] + "'");
            }
            const auto index = static_cast<std::size_t>(column - definition.columns.data());
            table.values[index] = values[i];
            table.given[index] = 1;
        }
    }
    // What Access adds to the row: the defaults of the columns left out, then its rules,
    // before any of the row is stored.
    table.fixed.clear();
    if (!table.rules->Empty()) {
        table.rules->ApplyDefaults(table.values, table.given, table.fixed);
        table.rules->Check(table.values, table.fixed);
    }

    // Long values that do not fit in the row go on pages of their own, the last piece first
    // so that each piece can name the one after it.
    const LongValueWriter longValues = [&](const std::vector<std::uint8_t>& value,
                                           std::vector<std::uint8_t>& field) {
        const std::size_t most = RowEncoder::kMostRowBytes;
        std::vector<std::uint8_t> piece;
        std::uint32_t next = 0;
        const bool onePage = value.size() <= most;
        const std::size_t pieceData = most - kLongValueLink;
        std::size_t end = value.size();
        const std::size_t pieces = onePage ? 1 : (value.size() + pieceData - 1) / pieceData;
        for (std::size_t p = pieces; p-- > 0;) {
            const std::size_t begin = onePage ? 0 : p * pieceData;
            piece.clear();
            if (!onePage) {
                piece.resize(kLongValueLink);
                Put32(piece.data(), next);
            }
            piece.insert(piece.end(), value.begin() + static_cast<std::ptrdiff_t>(begin),
                         value.begin() + static_cast<std::ptrdiff_t>(end));
            end = begin;
            if (!table.longValues.Fits(piece.size())) {
                if (table.longValues.open) Write(table.longValues.number, table.longValues.page);
                table.longValues.Start(LongValuePage(table), kLongValueOwner);
            }
            const unsigned row = table.longValues.Add(piece);
            Write(table.longValues.number, table.longValues.page);
            next = row | table.longValues.number << 8;
        }
        field.assign(12, 0);
        Put24(field.data(), static_cast<std::uint32_t>(value.size()));
        field[3] = onePage ? kLongValueOnePage : 0;
        Put32(field.data() + 4, next);
    };
    table.encoder->Encode(table.values, longValues, table.row, table.fixed);
    if (!table.indexes->Empty()) {
        if (!table.deleted && !table.oldRowsChecked) CheckOldRows(table);
        table.byNumber.assign(definition.rowColumns, Value());
        // The row is encoded: its values move on to the indexes.
        for (std::size_t i = 0; i < definition.columns.size(); ++i)
            table.byNumber[definition.columns[i].number] = std::move(table.values[i]);
        table.indexes->Check(table.byNumber);
    }

    try {
        if (!table.rows.open && !table.deleted && table.written.empty()) ResumeLastPage(table);
        if (!table.rows.Fits(table.row.size())) {
            FlushDataPage(table);
            table.rows.Start(Allocate(table.Page()), table.Page());
        }
    } catch (...) {
        table.indexes->ForgetLastChecked();
        throw;
    }
    const unsigned row = table.rows.Add(table.row);
    table.indexes->Place(table.rows.number, static_cast<std::uint8_t>(row));
    ++table.inserted;
}

void FileRewrite::Finish(TableChange& table) {
    FlushDataPage(table);
    table.longValues.open = false;
    for (std::uint32_t page : table.reusable) Release(table.Page(), page);
    table.reusable.clear();
    if (table.deleted) table.freeSpace->Clear(*this);
    for (std::uint32_t page : table.written) {
        const Page& content = Read(page);
        if (Get16(content.data() + kDataFreeSpace) < kRoomWorthListing) {
            table.freeSpace->Remove(page, *this);
            continue;
        }
        try {
            table.freeSpace->Add(page, *this, [this] { return AllocateLoose(); });
        } catch (const std::length_error&) {
            Fail("la tabella '" + table.name + "' non può crescere oltre", EFBIG);
        }
    }
    if (!table.indexes->Empty()) {
        // Every live row was checked and placed on its way in (the old ones before the
        // first new one): the indexes are built from the entries kept then.
        table.indexes->RebuildChecked(*this, table.Page(), table.definition.bytes);
        for (const auto& [location, map] : indexMaps_)
            WriteRow(location >> 8, location & 0xFF, map.Row());
    }
    const std::uint32_t rows = (table.deleted ? 0 : table.definition.rowCount) + table.inserted;
    SetRowCount(table.definition, rows);
    for (std::size_t i = 0; i < table.definition.pages.size(); ++i) {
        Page page;
        std::copy_n(table.definition.bytes.begin() + static_cast<std::ptrdiff_t>(i * kPageSize),
                    kPageSize, page.begin());
        Write(table.definition.pages[i], page);
    }
    WriteRow(table.definition.ownedPages.page, table.definition.ownedPages.row, table.owned->Row());
    WriteRow(table.definition.freeSpacePages.page, table.definition.freeSpacePages.row,
             table.freeSpace->Row());
    for (const auto& column : table.longValueMaps) {
        WriteRow(column.where.owned.page, column.where.owned.row, column.owned->Row());
        WriteRow(column.where.freeSpace.page, column.where.freeSpace.row, column.freeSpace->Row());
    }
}

void FileRewrite::CheckCopy() {
    // The copy is read back as a reader of the file would: every changed table must give
    // back exactly the rows its definition counts.
    const detail::JetFile jet = detail::OpenJetFile(copy_, provider_, "'" + copy_.string() + "'");
    for (const auto& table : tables_) {
        auto entry = detail::FindTable(jet, table->name);
        if (!entry)
            detail::RaiseDamaged(provider_,
                                 "nella copia riscritta manca la tabella '" + table->name + "'");
        mdb::Table read = detail::ReadTable(jet, *entry);
        std::uint32_t rows = 0;
        mdb_rewind_table(read.get());
        while (mdb_fetch_row(read.get())) ++rows;
        if (rows != table->definition.rowCount) {
            errors::Raise(errors::kGeneric, provider_,
                          "la copia riscritta della tabella '" + table->name + "' dà " +
                              std::to_string(rows) + " righe invece di " +
                              std::to_string(table->definition.rowCount) +
                              ". Il database non è stato modificato.");
        }
        // Each index is walked from its root as the file now holds it: one entry a row, or
        // fewer where the index leaves NULLs out. The walk counts the entries without keeping
        // them, so it costs memory for its pages only, whatever the size of the table.
        std::fill(cachedNumber_.begin(), cachedNumber_.end(), UINT32_MAX);
        for (const RealIndex& index : table->indexes->Definitions().real) {
            const std::size_t entries =
                ReadIndex(*this, table->Page(), index.firstPage, false).entryCount;
            if (index.IgnoreNulls() ? entries > rows : entries != rows) {
                errors::Raise(
                    errors::kGeneric, provider_,
                    "l'indice '" + index.name + "' della copia riscritta della tabella '" +
                        table->name + "' ha " + std::to_string(entries) + " voci per " +
                        std::to_string(rows) + " righe. Il database non è stato modificato.");
            }
        }
    }
}

void FileRewrite::Commit() {
    if (done_) throw std::logic_error("the rewrite has already ended");
    try {
        for (auto& table : tables_) Finish(*table);
        std::vector<std::uint8_t> freeMap;
        try {
            freeMap = freePages_->Store(
                *this, [this] { return AllocateLoose(); }, [this] { return pageCount_; });
        } catch (const std::length_error&) {
            Fail("il database non può crescere oltre", EFBIG);
        }
        ClearPages(freePages_->Given());
        WriteRow(kFreePagesPage, 0, freeMap);
        WriteBackAll();
        AwaitCopy();
        if (files_.Sync(fd_) != 0) Fail("non si può salvare su disco la copia di lavoro", errno);
        CheckCopy();
        if (files_.Rename(copy_, file_) != 0)
            Fail("non si può mettere la copia di lavoro al posto del database", errno);
    } catch (...) {
        Discard();
        throw;
    }
    done_ = true;
    ::close(fd_);
    fd_ = -1;
    // The rename is lasting only once the directory is on disk too.
    const std::filesystem::path directory =
        file_.parent_path().empty() ? std::filesystem::path(".") : file_.parent_path();
    const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = dir < 0 ? errno : (files_.Sync(dir) != 0 ? errno : 0);
    if (dir >= 0) ::close(dir);
    if (error != 0) {
        errors::Raise(errors::kGeneric, provider_,
                      "il database è stato aggiornato, ma la cartella che lo contiene non si può "
                      "salvare su disco (" +
                          std::string(std::strerror(error)) +
                          "): dopo un'interruzione di corrente potrebbe tornare com'era");
    }
}

}  // namespace ado::jet
