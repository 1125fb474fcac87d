// The AutoNumbers of a replication ID: a new random GUID for each row, stored in the row as
// Jet stores a GUID, and a GUID an INSERT gives kept as given.
#include <gtest/gtest.h>

#include <set>

#include "platform/ado/ErrorNumbers.h"
#include "platform/ado/jet/rows/AutoNumbers.h"
#include "platform/ado/jet/rules/TableRules.h"
#include "tests/platform/ado/AdoTestSupport.h"

namespace {

namespace jet = ado::jet;

// A table of a replication ID `ta_guid` and the text `ta_codnomc`.
jet::TableDefinition GuidTable() {
    jet::TableDefinition definition;
    definition.rowColumns = 2;
    jet::ColumnDefinition guid;
    guid.name = "ta_guid";
    guid.type = jet::kGuid;
    guid.fixed = true;
    guid.length = 16;
    guid.autoNumber = jet::AutoNumber::Guid;
    jet::ColumnDefinition code;
    code.name = "ta_codnomc";
    code.type = jet::kText;
    code.number = 1;
    code.length = 20;
    definition.columns = {guid, code};
    return definition;
}

TEST(JetAutoNumberGuid, EachRowGetsANewRandomGuidStoredInItsRow) {
    jet::TableDefinition definition = GuidTable();
    jet::AutoNumbers numbers(definition, "Microsoft.Jet.OLEDB.4.0");
    jet::RowEncoder encoder(definition, "Microsoft.Jet.OLEDB.4.0");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::vector<ado::Value> values = {ado::Value(), ado::Value("0101210000")};
        std::vector<jet::FixedValue> fixed;
        numbers.Fill(values, {0, 1}, fixed);
        ASSERT_EQ(fixed.size(), 1u);
        const std::string text = values[0].Text();
        // Version 4, the standard variant, as the system's random GUIDs.
        ASSERT_EQ(text.size(), 38u) << text;
        EXPECT_EQ(text[15], '4') << text;
        EXPECT_NE(std::string("89AB").find(text[20]), std::string::npos) << text;
        EXPECT_TRUE(seen.insert(text).second) << text;
        std::vector<std::uint8_t> row;
        encoder.Encode(values, nullptr, row, fixed);
        EXPECT_EQ(jet::GuidText(row.data() + 2), text);
    }
    EXPECT_EQ(definition.lastAutoNumber, 0);  // a GUID takes nothing from the counter
}

TEST(JetAutoNumberGuid, AGivenGuidIsKeptAndAnythingElseIsRefusedNamingTheRow) {
    jet::TableDefinition definition = GuidTable();
    jet::AutoNumbers numbers(definition, "Microsoft.Jet.OLEDB.4.0");
    // The first three groups are stored little-endian, the rest as they read.
    for (const char* given :
         {"{6B29FC40-CA47-1067-B31D-00DD010662DA}", "6b29fc40-ca47-1067-b31d-00dd010662da"}) {
        std::vector<ado::Value> values = {ado::Value(given), ado::Value("01")};
        std::vector<jet::FixedValue> fixed;
        numbers.Fill(values, {1, 1}, fixed);
        EXPECT_EQ(values[0].Text(), "{6B29FC40-CA47-1067-B31D-00DD010662DA}");
        const std::vector<std::uint8_t> stored(fixed[0].bytes.begin(), fixed[0].bytes.end());
        EXPECT_EQ(stored,
                  (std::vector<std::uint8_t>{0x40, 0xFC, 0x29, 0x6B, 0x47, 0xCA, 0x67, 0x10, 0xB3,
                                             0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}));
    }
    for (const char* given : {"", "6B29FC40-CA47-1067-B31D-00DD010662D", "{6B29FC40CA47-1067}",
                              "{6B29FC40-CA47-1067-B31D-00DD010662DG}"}) {
        SCOPED_TRACE(given);
        std::vector<ado::Value> values = {ado::Value(given), ado::Value("01")};
        std::vector<jet::FixedValue> fixed;
        const runtime::Error error = adotest::ErrorOf([&] { numbers.Fill(values, {1, 1}, fixed); });
        EXPECT_EQ(error.Number(), ado::errors::kIntegrity);
        EXPECT_NE(error.Description().find("riga con ta_codnomc '01', colonna 'ta_guid': "),
                  std::string::npos)
            << error.Description();
    }
}

// A replication ID keeps GenGUID() as its default, which the AutoNumber stands for; a LONG
// AutoNumber with a default draws random numbers (GenUniqueID()), which are Jet's own to draw:
// refused when the table is first written, naming it.
TEST(JetAutoNumberGuid, ARandomLongAutoNumberIsRefusedAndGenGuidIsTheReplicationIdsOwn) {
    jet::TableDefinition definition = GuidTable();
    jet::ColumnDefinition counter;
    counter.name = "ta_id";
    counter.type = jet::kLongInteger;
    counter.fixed = true;
    counter.length = 4;
    counter.number = 2;
    counter.autoNumber = jet::AutoNumber::Counter;
    definition.columns.push_back(counter);
    definition.rowColumns = 3;
    const auto withDefault = [](const char* column, const char* text) {
        jet::ObjectProperties properties;
        jet::ValueProperties values;
        values.defaultValue = text;
        properties.columns.emplace_back(column, values);
        return properties;
    };
    EXPECT_NO_THROW(jet::TableRules(definition, "taric", withDefault("ta_guid", "GenGUID()"),
                                    "Microsoft.Jet.OLEDB.4.0"));
    const runtime::Error error = adotest::ErrorOf([&] {
        jet::TableRules(definition, "taric", withDefault("ta_id", "GenUniqueID()"),
                        "Microsoft.Jet.OLEDB.4.0");
    });
    EXPECT_EQ(error.Number(), ado::errors::kGeneric);
    for (const char* named : {"'GenUniqueID()'", "colonna 'ta_id'", "tabella 'taric'",
                              "numerazione automatica", "non è stato modificato"})
        EXPECT_NE(error.Description().find(named), std::string::npos) << error.Description();
}

}  // namespace
