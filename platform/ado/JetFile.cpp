/*
 * Opens an Access file for reading through libmdb, then finds and loads its tables, testing sizes,
 * links and page numbers along the way. OpenJetFile comes first, because the page count it works
 * out is the bound for the later checks. FindTable loads the table of objects through ReadTable,
 * walks its rows and returns an entry for the matching name, which can be given to ReadTable in
 * turn. A failed check ends in an exception. The helpers share the handle's second page buffer, so
 * what one call reads there lasts until the next.
 */
#include "platform/ado/JetFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/ado/ErrorNumbers.h"
#include "platform/ado/JetText.h"

namespace ado::detail {
namespace {

constexpr std::size_t kHeaderSize = 0x20;
constexpr int kVersionOffset = 0x14;
constexpr std::uint32_t kJet3PageSize = 2048;
constexpr std::uint32_t kPageSize = 4096;
// The header page, the first free-space page, the definition of the objects' table.
constexpr std::uint32_t kObjectsPage = 2;
constexpr std::uint32_t kFewestPages = kObjectsPage + 1;
constexpr unsigned char kDataPage = 0x01;
constexpr unsigned char kDefinitionPage = 0x02;
// Access allows at most 255 columns in a table.
constexpr unsigned kMostColumns = 255;
constexpr int kPageMapInline = 0;
constexpr int kPageMapOfPages = 1;
constexpr std::size_t kPageMapHeader = 5;

class Descriptor {
  public:
    explicit Descriptor(const std::filesystem::path& file)
        : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

  private:
    int fd_;
};

// Puts a little-endian number together byte by byte, so neither the alignment of `data` nor the
// byte order of the machine matters: 34 12 00 00 gives 0x1234.
std::uint32_t Int32(const unsigned char* data) {
    return std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 | std::uint32_t{data[2]} << 16 |
           std::uint32_t{data[3]} << 24;
}
unsigned Int16(const unsigned char* data) { return unsigned{data[0]} | unsigned{data[1]} << 8; }

void RaiseUnreadable(const JetFile& file, const std::string& shownPath, int error) {
    errors::Raise(errors::kGeneric, file.provider,
                  "the file " + shownPath + " cannot be read: " + std::strerror(error) + ".");
}

// Reads page `page` into the handle's second buffer, which nothing uses while a table is
// being opened.
const unsigned char* ReadSparePage(const JetFile& file, std::uint32_t page,
                                   const std::string& what) {
    if (page == 0 || page >= file.pageCount) {
        RaiseDamaged(file.provider, what + " points to page " + std::to_string(page) +
                                        ", past the end of the file (" +
                                        std::to_string(file.pageCount) + " pages)");
    }
    if (mdb_read_alt_pg(file.handle.get(), page) != file.handle->fmt->pg_size)
        RaiseDamaged(file.provider, "page " + std::to_string(page) + " cannot be read");
    return file.handle->alt_pg_buf;
}

// The definition of a table may go on over further pages, linked from each page's header.
void CheckDefinition(const JetFile& file, const MdbCatalogEntry& entry) {
    const std::string what = "the definition of table '" + std::string(entry.object_name) + "'";
    const MdbFormatConstants& fmt = *file.handle->fmt;
    const unsigned char* page =
        ReadSparePage(file, static_cast<std::uint32_t>(entry.table_pg), what);
    if (page[0] != kDefinitionPage) RaiseDamaged(file.provider, what + " is not a definition page");
    const unsigned columns = Int16(page + fmt.tab_num_cols_offset);
    const unsigned variable = Int16(page + fmt.tab_num_cols_offset - 2);
    const std::uint32_t indexes = Int32(page + fmt.tab_num_ridxs_offset);
    if (columns == 0 || columns > kMostColumns || variable > columns)
        RaiseDamaged(file.provider, what + " has an impossible number of columns");
    // The index entries come before the columns, on the first page.
    if (indexes > static_cast<std::uint32_t>(fmt.pg_size - fmt.tab_cols_start_offset) /
                      fmt.tab_ridx_entry_size)
        RaiseDamaged(file.provider, what + " has an impossible number of indexes");
    // Both numbers are taken now because reading the map's page below overwrites the buffer `page`
    // points into. The low byte of pageMapRow is a row and the rest a page: 0x1203 is row 3 of
    // page 18.
    const std::uint32_t pageMapRow = Int32(page + fmt.tab_usage_map_offset);
    std::uint32_t next = Int32(page + 4);
    if (pageMapRow >> 8 == 0 || pageMapRow >> 8 >= file.pageCount)
        RaiseDamaged(file.provider, what + " puts its page map outside the file");
    // The page map is a row of a data page: the row must be there.
    const unsigned char* mapPage = ReadSparePage(file, pageMapRow >> 8, what);
    if (mapPage[0] != kDataPage || (pageMapRow & 0xFF) >= Int16(mapPage + fmt.row_count_offset))
        RaiseDamaged(file.provider, what + " names a page map that is not there");
    // A chain without repeats cannot have more links than the file has pages, so a link still to
    // follow after pageCount hops proves a loop. Without this bound a circular chain would never
    // end.
    for (std::uint32_t hops = 0; next != 0; ++hops) {
        if (hops == file.pageCount) RaiseDamaged(file.provider, what + " runs in a circle");
        page = ReadSparePage(file, next, what);
        if (page[0] != kDefinitionPage)
            RaiseDamaged(file.provider, what + " goes on on a page that is not a definition page");
        next = Int32(page + 4);
    }
}

// libmdb reads every page the map names: they must all be inside the file.
void CheckPageMap(const JetFile& file, const MdbTableDef& table) {
    const std::string what = "the page map of table '" + std::string(table.name) + "'";
    if (!table.usage_map || table.map_sz < kPageMapHeader)
        RaiseDamaged(file.provider, what + " cannot be read");
    const unsigned char* map = table.usage_map;
    if (map[0] == kPageMapInline) {
        const std::uint32_t first = Int32(map + 1);
        for (std::size_t i = kPageMapHeader; i < table.map_sz; ++i) {
            if (map[i] == 0) continue;
            // Each byte stands for eight pages, lowest bit first: with `first` at 100, byte 6
            // covers pages 108 to 115 and `last` is 115. The sum is made in 64 bits so that a
            // large `first` cannot wrap round to a small page number.
            const std::uint64_t last = std::uint64_t{first} + (i - kPageMapHeader) * 8 + 7;
            if (last >= file.pageCount) {
                // A byte that reaches past the end is refused only for bits that are set: in a
                // file of 112 pages the byte for 108 to 115 may use bits 0 to 3, but not 4 to 7.
                for (int bit = 7; bit >= 0; --bit) {
                    if ((map[i] >> bit & 1) && last - 7 + bit >= file.pageCount)
                        RaiseDamaged(file.provider, what + " names pages past the end of the file");
                }
            }
        }
        return;
    }
    if (map[0] == kPageMapOfPages) {
        // Four-byte page numbers follow the kind byte. Zero passes the test, and a remainder of
        // fewer than four bytes is not read.
        for (std::size_t at = 1; at + 4 <= table.map_sz; at += 4) {
            const std::uint32_t page = Int32(map + at);
            if (page >= file.pageCount)
                RaiseDamaged(file.provider, what + " names pages past the end of the file");
        }
        return;
    }
    RaiseDamaged(file.provider, what + " is of an unknown kind");
}

bool SameName(const char* a, const std::string& b) { return g_ascii_strcasecmp(a, b.c_str()) == 0; }

MdbColumn* ColumnNamed(const MdbTableDef& table, const char* name) {
    for (guint i = 0; i < table.columns->len; ++i) {
        auto* column = static_cast<MdbColumn*>(g_ptr_array_index(table.columns, i));
        if (g_ascii_strcasecmp(column->name, name) == 0) return column;
    }
    return nullptr;
}

}  // namespace

void RaiseDamaged(std::string_view provider, const std::string& what) {
    errors::Raise(errors::kGeneric, provider,
                  "the file is damaged or is not an Access database: " + what + ".");
}

void RaiseBadField(const JetFile& file, const MdbColumn& column) {
    RaiseDamaged(file.provider,
                 "a value of column '" + std::string(column.name) + "' lies outside its page");
}

JetFile OpenJetFile(const std::filesystem::path& path, std::string provider,
                    const std::string& shownPath) {
    JetFile file;
    file.provider = std::move(provider);
    // The size and the header are read here, before libmdb sees the file: it reads pages
    // wherever the file says they are.
    std::array<unsigned char, kHeaderSize> header{};
    std::uint64_t size = 0;
    {
        Descriptor fd(path);
        if (fd.Get() < 0) RaiseUnreadable(file, shownPath, errno);
        const off_t end = ::lseek(fd.Get(), 0, SEEK_END);
        if (end < 0) RaiseUnreadable(file, shownPath, errno);
        size = static_cast<std::uint64_t>(end);
        // A file shorter than the header is not read; the size test below refuses it. A short read
        // may leave errno at zero, and EIO then gives the message a reason.
        if (size >= kHeaderSize &&
            ::pread(fd.Get(), header.data(), header.size(), 0) != static_cast<ssize_t>(kHeaderSize))
            RaiseUnreadable(file, shownPath, errno ? errno : EIO);
    }
    static constexpr unsigned char kMagic[] = {0x00, 0x01, 0x00, 0x00};
    if (size < kHeaderSize || std::memcmp(header.data(), kMagic, sizeof kMagic) != 0) {
        errors::Raise(errors::kGeneric, file.provider,
                      "Unrecognized database format " + shownPath + ".");
    }
    // A version byte of 0 means pages of 2048 bytes, any other value 4096. So 10240 bytes make
    // five whole pages in the first case and are refused in the second.
    const std::uint32_t pageSize = header[kVersionOffset] == 0 ? kJet3PageSize : kPageSize;
    if (size % pageSize != 0) {
        RaiseDamaged(file.provider, "its size (" + std::to_string(size) +
                                        " bytes) is not a whole number of pages of " +
                                        std::to_string(pageSize) + " bytes, " + shownPath);
    }
    // Page 2 must exist for FindTable, so three pages are the least; the upper limit keeps the
    // cast below from dropping bits.
    if (size / pageSize < kFewestPages || size / pageSize > UINT32_MAX)
        RaiseDamaged(file.provider, "it has too few pages, " + shownPath);
    file.pageCount = static_cast<std::uint32_t>(size / pageSize);

    file.handle.reset(mdb_open(path.c_str(), MDB_NOFLAGS));
    // pageCount was worked out from pageSize, so libmdb must use the same size or the later page
    // bounds would be wrong.
    if (!file.handle || file.handle->fmt->pg_size != static_cast<ssize_t>(pageSize)) {
        errors::Raise(errors::kGeneric, file.provider,
                      "Unrecognized database format " + shownPath + ".");
    }
    return file;
}

// The order matters: the definition is checked before libmdb follows its links and counts, the
// page map as soon as mdb_read_table has loaded it, and the columns last. The table returned keeps
// a pointer to `entry`, which must therefore outlive it.
mdb::Table ReadTable(const JetFile& file, MdbCatalogEntry& entry) {
    CheckDefinition(file, entry);
    const std::string what = "the definition of table '" + std::string(entry.object_name) + "'";
    mdb::Table table(mdb_read_table(&entry));
    if (!table) RaiseDamaged(file.provider, what + " cannot be read");
    CheckPageMap(file, *table);
    if (!mdb_read_columns(table.get()) || table->columns->len != table->num_cols)
        RaiseDamaged(file.provider, "the columns of table '" + std::string(entry.object_name) +
                                        "' cannot be read");
    for (guint i = 0; i < table->columns->len; ++i) {
        const auto* column = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
        if (column->col_type < MDB_BOOL || column->col_type > MDB_COMPLEX) {
            RaiseDamaged(file.provider, "column " + std::to_string(i + 1) + " of table '" +
                                            std::string(entry.object_name) +
                                            "' is of an unknown type");
        }
    }
    return table;
}

// Returns the first row that matches, or nothing after the last one. The entry points at the
// handle of `file`, so it must not be used once that is closed.
std::optional<MdbCatalogEntry> FindTable(const JetFile& file, const std::string& name) {
    // This entry is filled in by hand, since the table of objects is where the others come from.
    // It is declared before `table` so that it is destroyed after it.
    MdbCatalogEntry objects{};
    objects.mdb = file.handle.get();
    objects.object_type = MDB_TABLE;
    objects.table_pg = kObjectsPage;
    std::strcpy(objects.object_name, "MSysObjects");
    mdb::Table table = ReadTable(file, objects);
    MdbColumn* id = ColumnNamed(*table, "Id");
    MdbColumn* objectName = ColumnNamed(*table, "Name");
    MdbColumn* type = ColumnNamed(*table, "Type");
    if (!id || !objectName || !type)
        RaiseDamaged(file.provider, "the table of its objects lacks a column");
    // No output buffers are bound, because the loop takes the values straight from the page.
    for (MdbColumn* column : {id, objectName, type}) {
        column->bind_ptr = nullptr;
        column->len_ptr = nullptr;
    }
    const bool unicode = file.handle->f->jet_version != MDB_VER_JET3;
    // The handle's first buffer, which mdb_fetch_row refills as it moves from page to page. The
    // spans are offsets into it and hold for the current row only.
    const unsigned char* page = file.handle->pg_buf;
    std::string text;
    mdb_rewind_table(table.get());
    while (mdb_fetch_row(table.get())) {
        const FieldSpan typeSpan = CheckedField(file, *type);
        const FieldSpan idSpan = CheckedField(file, *id);
        const FieldSpan nameSpan = CheckedField(file, *objectName);
        if (typeSpan.size < 2 || idSpan.size < 4) continue;
        // Just the low seven bits of Type are compared, so higher bits do not hide a table.
        if ((Int16(page + typeSpan.start) & 0x7F) != MDB_TABLE) continue;
        text.clear();
        if (unicode) {
            AppendJetText(page + nameSpan.start, static_cast<std::size_t>(nameSpan.size), text);
        } else {
            text.assign(reinterpret_cast<const char*>(page) + nameSpan.start,
                        static_cast<std::size_t>(nameSpan.size));
        }
        if (!SameName(text.c_str(), name)) continue;
        MdbCatalogEntry entry{};
        entry.mdb = file.handle.get();
        entry.object_type = MDB_TABLE;
        // The low three bytes of Id give the page of the definition: 0x01000012 is page 18.
        // Whether that page lies inside the file is checked later, by ReadTable.
        entry.table_pg = Int32(page + idSpan.start) & 0x00FFFFFFu;
        // The name is kept as the file spells it, which may differ in case from `name`; one too
        // long for the array is cut and still ends in a NUL.
        std::snprintf(entry.object_name, sizeof entry.object_name, "%s", text.c_str());
        return entry;
    }
    return std::nullopt;
}

}  // namespace ado::detail
