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
        EXPECT_EQ(fs::file_size(file) % 4096, 0u);
    }
}

}  // namespace
