// Replacing the rows of a table in an Access file through the Jet provider, read back by
// libmdb and by the provider.
#include <gtest/gtest.h>

#include "JetWriteSupport.h"
#include "platform/ado/ErrorNumbers.h"

namespace {

using adotest::ErrorOf;
using adotest::kMdb;
using adotest::ReadBytes;
using adotest::TempDir;
using namespace jettest;
namespace fs = std::filesystem;
namespace errors = ado::errors;

std::uint32_t Int(const std::string& bytes, std::size_t at, int size = 4) {
    std::uint32_t value = 0;
    for (int i = size; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The definition page of `table`: the first one whose column names include `column`.
std::uint32_t DefinitionPage(const std::string& file, const std::string& column) {
    std::u16string wide(column.begin(), column.end());
    const std::string needle(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    for (std::size_t page = 0; page * 4096 < file.size(); ++page) {
        const std::string content = file.substr(page * 4096, 4096);
        if (content[0] == 2 && content.find(needle) != std::string::npos)
            return static_cast<std::uint32_t>(page);
    }
    return 0;
}

// Only what belongs to `taric` changed: the file's free-page map, its definition and page
// maps, and pages that are or were its own; the definition counts its rows.
void ExpectOnlyTaricPagesChanged(const fs::path& before, const fs::path& after,
                                 std::uint32_t rows) {
    const std::string old = ReadBytes(before), now = ReadBytes(after);
    const std::uint32_t definition = DefinitionPage(old, "ta_codnomc");
    ASSERT_NE(definition, 0u);
    EXPECT_EQ(DefinitionPage(now, "ta_codnomc"), definition);
    const std::string page = now.substr(definition * 4096, 4096);
    EXPECT_EQ(Int(page, 16), rows);
    const std::uint32_t maps = Int(page, 56, 3);
    const auto owned = [&](const std::string& file, std::size_t number) {
        if (number * 4096 >= file.size()) return false;
        const std::uint32_t owner = Int(file, number * 4096 + 4);
        return file[number * 4096] == 1 && (owner == definition || owner == 0x4C41564Cu);
    };
    for (std::size_t number = 0; number * 4096 < now.size(); ++number) {
        if (number * 4096 < old.size() &&
            old.compare(number * 4096, 4096, now, number * 4096, 4096) == 0)
            continue;
        const bool expected = number == 1 || number == definition || number == maps ||
                              owned(old, number) || owned(now, number) || now[number * 4096] == 5;
        EXPECT_TRUE(expected) << "page " << number << " changed";
    }
}

// Everything but `taric` reads back exactly as before; `taric` holds the source's rows.
void ExpectReplaced(const fs::path& before, const fs::path& after, const fs::path& source) {
    const std::string rows = Export(source, "taric");
    ASSERT_GT(rows.size(), 40u);  // the header line and at least one row
    EXPECT_EQ(Export(after, "taric"), rows);
    const auto tables = Tables(before);
    EXPECT_EQ(Tables(after), tables);
    for (const std::string& table : tables) {
        if (table != "taric") {
            EXPECT_EQ(Export(after, table), Export(before, table)) << table;
        }
    }
}

TEST(JetWrite, ReplacementIsReadBackByLibmdbWithOtherTablesUnchanged) {
    for (const char* source : {"taric-sample.mdb", "taric-one.mdb", "taric-20k.mdb"}) {
        SCOPED_TRACE(source);
        TempDir dir;
        const fs::path file = CopyOf(kMdb / "company-jet.mdb", dir.Path());
        Replace(file, kMdb / source);
        ExpectReplaced(kMdb / "company-jet.mdb", file, kMdb / source);
        ado::Connection cn;
        cn.Open(JetText(kMdb / source));
        ado::Recordset rs;
        rs.Open("SELECT * FROM taric", cn);
        rs.MoveLast();
        ExpectOnlyTaricPagesChanged(kMdb / "company-jet.mdb", file,
                                    static_cast<std::uint32_t>(rs.RecordCount()));
        EXPECT_EQ(fs::file_size(file) % 4096, 0u);
    }
}

}  // namespace
