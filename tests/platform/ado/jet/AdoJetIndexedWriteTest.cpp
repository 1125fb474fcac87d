// Replacements into Access company databases whose table has indexes: the rows, the row
// count and every index's entries as the mature writer left them after the same replacement.
#include <gtest/gtest.h>

#include <map>

#include "JetIndexSupport.h"
#include "JetWriteSupport.h"
#include "platform/ado/ErrorNumbers.h"
#include "platform/ado/jet/IndexDefinition.h"
#include "platform/ado/jet/IndexPages.h"

namespace {

namespace fs = std::filesystem;
using adotest::ErrorOf;
using adotest::ReadBytes;
using adotest::TempDir;
using jettest::CopyOf;
using jettest::Export;
using jettest::MemoryPageStore;
using jettest::Replace;
const fs::path kData = adotest::kMdb;
constexpr std::uint32_t kTaric = jettest::kTaricDefinition;

// Each index of taric as (key, code of the row the entry points to), in the index's order.
std::map<std::string, std::vector<std::pair<std::string, std::string>>> IndexEntries(
    const fs::path& file) {
    MemoryPageStore store(file);
    const auto definitions = ado::jet::ParseIndexDefinitions(store.Definition(kTaric));
    std::map<std::pair<std::uint32_t, std::uint8_t>, std::string> codes;
    for (const auto& row : jettest::LiveRows(store, kTaric))
        codes[{row.page, row.row}] = row.values[0].IsNull() ? "<NULL>" : row.values[0].Text();
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> entries;
    for (const auto& index : definitions.real) {
        for (const auto& entry : ado::jet::ReadIndex(store, kTaric, index.firstPage).entries) {
            const auto code =
                codes.find({ado::jet::EntryDataPage(entry), ado::jet::EntryRow(entry)});
            entries[index.name].emplace_back(std::string(ado::jet::EntryKey(entry)),
                                             code == codes.end() ? "<none>" : code->second);
        }
    }
    return entries;
}

std::uint32_t RowCount(const fs::path& file) {
    const std::string bytes = ReadBytes(file);
    std::uint32_t count = 0;
    for (int i = 3; i >= 0; --i)
        count = count << 8 | static_cast<unsigned char>(bytes[kTaric * 4096 + 16 + i]);
    return count;
}

TEST(JetIndexedWrite, IndexesEndAsTheMatureWriterLeftThemAfterTheSameReplacement) {
    TempDir dir;
    const fs::path file = CopyOf(kData / "company-jet-indexed.mdb", dir.Path());
    Replace(file, kData / "taric-sample.mdb");
    const fs::path reference = kData / "company-jet-indexed-after-sample.mdb";
    EXPECT_EQ(Export(file, "taric"), Export(reference, "taric"));
    EXPECT_EQ(RowCount(file), RowCount(reference));
    const auto expected = IndexEntries(reference);
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(IndexEntries(file), expected);
    for (const std::string& table : jettest::Tables(reference)) {
        if (table != "taric") {
            EXPECT_EQ(Export(file, table), Export(kData / "company-jet-indexed.mdb", table));
        }
    }
}

TEST(JetIndexedWrite, PrimaryKeysAndMemosOfTheCompanyFixturesAreReplaced) {
    struct Case {
        const char* company;
        const char* source;
    };
    for (const Case& c : {Case{"company-jet-pk.mdb", "taric-sample.mdb"},
                          Case{"company-jet-memo.mdb", "taric-memo.mdb"},
                          Case{"company-jet-password.mdb", "taric-sample.mdb"}}) {
        SCOPED_TRACE(c.company);
        TempDir dir;
        const fs::path file = CopyOf(kData / c.company, dir.Path());
        const std::string password = std::string(c.company) == "company-jet-password.mdb"
                                         ? "Jet OLEDB:Database Password=Dogana2012;"
                                         : "";
        Replace(file, kData / c.source, password);
        EXPECT_EQ(Export(file, "taric"), Export(kData / c.source, "taric"));
        EXPECT_EQ(Export(file, "release"), Export(kData / c.company, "release"));
        // The primary key holds every code once, in order.
        const auto entries = IndexEntries(file);
        ASSERT_EQ(entries.count("PrimaryKey"), 1u);
        const auto& keys = entries.at("PrimaryKey");
        EXPECT_EQ(keys.size(), RowCount(file));
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    }
}

TEST(JetIndexedWrite, ADuplicateKeyFailsItsInsertAndTheFileStaysAsItWas) {
    TempDir dir;
    const fs::path file = CopyOf(kData / "company-jet-pk.mdb", dir.Path());
    const std::string before = ReadBytes(file);
    {
        ado::Connection cn;
        cn.Open(jettest::JetText(file));
        cn.BeginTrans();
        jettest::RunAll(cn, {"DELETE FROM taric",
                             "INSERT INTO taric (ta_codnomc, ta_desnomc) VALUES ('01', 'uno')"});
        ado::Command cmd;
        cmd.SetActiveConnection(cn);
        // Each refusal names the row by its code, and the column.
        const std::pair<const char*, const char*> refused[] = {
            {"INSERT INTO taric (ta_codnomc, ta_desnomc) VALUES ('01', 'ancora')",
             "riga con codice '01', colonna 'ta_codnomc': le modifiche non sono state apportate"},
            {"INSERT INTO taric (ta_desnomc) VALUES ('senza codice')",
             "riga senza codice, colonna 'ta_codnomc': "},
        };
        for (const auto& [statement, named] : refused) {
            cmd.SetCommandText(statement);
            const runtime::Error error = ErrorOf([&] { cmd.Execute(); });
            EXPECT_EQ(error.Number(), ado::errors::kIntegrity);
            EXPECT_NE(error.Description().find(named), std::string::npos) << error.Description();
        }
        cn.RollbackTrans();
    }
    EXPECT_TRUE(ReadBytes(file) == before);
}

TEST(JetIndexedWrite, InsertsThatKeepTheOldRowsMeetThemInTheUniqueIndex) {
    TempDir dir;
    const fs::path file = CopyOf(kData / "company-jet-pk.mdb", dir.Path());
    const auto old = jettest::ReplacementStatements(kData / "company-jet-pk.mdb");
    ASSERT_EQ(old.size(), 3u);  // DELETE and the two old rows
    ado::Connection cn;
    cn.Open(jettest::JetText(file));
    ado::Command cmd;
    cmd.SetActiveConnection(cn);
    cmd.SetCommandText(old[1]);  // an old row again
    EXPECT_EQ(ErrorOf([&] { cmd.Execute(); }).Number(), ado::errors::kIntegrity);
    jettest::RunAll(cn, {"INSERT INTO taric (ta_codnomc, ta_desnomc) VALUES ('9', 'nuovo')"});
    const auto entries = IndexEntries(file);
    EXPECT_EQ(entries.at("PrimaryKey").size(), 3u);
    EXPECT_EQ(RowCount(file), 3u);
}

}  // namespace
