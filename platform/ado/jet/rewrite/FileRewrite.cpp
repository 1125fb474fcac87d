// The rewrite as a transaction: the working copy made, the tables it changes read, the
// statements (DELETE of every row, INSERT of one), and what is left when it ends unfinished.
#include "platform/ado/jet/rewrite/FileRewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <tuple>

#include "platform/ado/ErrorNumbers.h"
#include "platform/ado/jet/catalogue/ColumnProperties.h"
#include "platform/ado/jet/file/BackgroundCopy.h"
#include "platform/ado/jet/file/Bytes.h"
#include "platform/ado/jet/file/JetFile.h"
#include "platform/ado/jet/file/WriteBehind.h"
#include "platform/ado/jet/pages/FreePageMap.h"
#include "platform/ado/jet/rewrite/TableChange.h"
#include "platform/ado/jet/rows/StoredRow.h"
#include "platform/ado/jet/rows/TableProperties.h"

namespace ado::jet {

namespace {

// A hidden name beside the real file, which a listing of the directory does not show.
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
    table->autoNumbers = std::make_unique<AutoNumbers>(table->definition, provider_);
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
    // What Access adds to the row: the defaults of the columns left out and its AutoNumbers,
    // then its rules, before any of the row is stored.
    table.fixed.clear();
    if (!table.rules->Empty()) table.rules->ApplyDefaults(table.values, table.given, table.fixed);
    if (!table.autoNumbers->Empty())
        table.autoNumbers->Fill(table.values, table.given, table.fixed);
    if (!table.rules->Empty()) table.rules->Check(table.values, table.fixed);

    const LongValueWriter longValues = [&](const std::vector<std::uint8_t>& value,
                                           std::vector<std::uint8_t>& field) {
        StoreLongValue(table, value, field);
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

}  // namespace ado::jet
