// The property Required of a table's columns, read from the properties Access keeps, and a
// NULL refused where it is set.
#include <gtest/gtest.h>

#include "platform/ado/ErrorNumbers.h"
#include "platform/ado/jet/catalogue/ColumnProperties.h"
#include "platform/ado/jet/rows/RowEncoder.h"
#include "tests/platform/ado/AdoTestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put(Bytes& out, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void PutName(Bytes& out, const std::string& ascii) {
    Put(out, static_cast<std::uint32_t>(ascii.size() * 2), 2);
    for (char c : ascii) Put(out, static_cast<unsigned char>(c), 2);
}
Bytes Block(std::uint16_t type, const Bytes& body) {
    Bytes block;
    Put(block, static_cast<std::uint32_t>(body.size() + 6), 4);
    Put(block, type, 2);
    block.insert(block.end(), body.begin(), body.end());
    return block;
}
// The properties of one owner (a column, or the table for ""): (name number, type, value).
Bytes Owner(const std::string& name, const std::vector<std::tuple<int, int, Bytes>>& properties) {
    Bytes body;
    Put(body, static_cast<std::uint32_t>(6 + name.size() * 2), 4);
    PutName(body, name);
    for (const auto& [number, type, value] : properties) {
        Put(body, static_cast<std::uint32_t>(8 + value.size()), 2);
        body.push_back(0);
        body.push_back(static_cast<std::uint8_t>(type));
        Put(body, static_cast<std::uint32_t>(number), 2);
        Put(body, static_cast<std::uint32_t>(value.size()), 2);
        body.insert(body.end(), value.begin(), value.end());
    }
    return Block(0x01, body);
}

Bytes Properties() {
    Bytes names;
    for (const char* name : {"Required", "AllowZeroLength", "Description"}) PutName(names, name);
    Bytes all = {'M', 'R', '2', 0};
    for (const Bytes& block :
         {Block(0x80, names), Owner("", {{2, 0x0A, {'x', 0}}}),
          Owner("ta_codnomc", {{1, 0x01, {0x00}}, {0, 0x01, {0xFF}}}),
          Owner("ta_desnomc", {{0, 0x01, {0x00}}}), Owner("ta_um2", {{2, 0x0A, {'k', 0}}})})
        all.insert(all.end(), block.begin(), block.end());
    return all;
}

TEST(JetColumnProperties, RequiredIsReadForEachColumn) {
    EXPECT_EQ(ado::jet::RequiredColumns(Properties()), std::vector<std::string>{"ta_codnomc"});
    // No properties at all, or a value of another kind: nothing is required.
    EXPECT_TRUE(ado::jet::RequiredColumns({}).empty());
    EXPECT_TRUE(ado::jet::RequiredColumns({'K', 'K', 'D', 0}).empty());
    // A block that runs past the end is damage, not "not required".
    Bytes damaged = Properties();
    damaged.resize(damaged.size() - 3);
    EXPECT_THROW(ado::jet::RequiredColumns(damaged), std::out_of_range);
}

Bytes Utf16(const std::string& ascii) {
    Bytes out;
    for (char c : ascii) Put(out, static_cast<unsigned char>(c), 2);
    return out;
}

TEST(JetColumnProperties, DefaultsAndRulesOfTheColumnsAndOfTheTableAreRead) {
    Bytes names;
    for (const char* name : {"DefaultValue", "ValidationRule", "ValidationText", "Format"})
        PutName(names, name);
    Bytes all = {'M', 'R', '2', 0};
    Bytes table = Owner("taric", {{1, 0x0A, Utf16("[a]<>[b]")}, {3, 0x0A, Utf16("@")}});
    table[4] = 0x00;  // the block of the table's own properties
    // A compressed text (FF FE, one byte a character) reads as well.
    Bytes compressed = {0xFF, 0xFE};
    for (char c : std::string("\"IT\"")) compressed.push_back(static_cast<std::uint8_t>(c));
    for (const Bytes& block :
         {Block(0x80, names), table,
          Owner("ta_um2", {{0, 0x0C, compressed},
                           {1, 0x0A, Utf16("Len([ta_um2])<=2")},
                           {2, 0x0A, Utf16("Due lettere")}}),
          Owner("ta_desnomc", {{0, 0x0C, Utf16("  ")}, {1, 0x04, {1, 0, 0, 0}}})})
        all.insert(all.end(), block.begin(), block.end());
    const auto read = ado::jet::ReadObjectProperties(all);
    EXPECT_EQ(read.table.validationRule, "[a]<>[b]");
    EXPECT_FALSE(read.table.validationText);
    ASSERT_EQ(read.columns.size(), 2u);
    EXPECT_EQ(read.columns[0].first, "ta_um2");
    EXPECT_EQ(read.columns[0].second.defaultValue, "\"IT\"");
    EXPECT_EQ(read.columns[0].second.validationRule, "Len([ta_um2])<=2");
    EXPECT_EQ(read.columns[0].second.validationText, "Due lettere");
    // A blank default is none; a rule kept as a number cannot be read as a rule.
    EXPECT_FALSE(read.columns[1].second.defaultValue);
    EXPECT_EQ(read.columns[1].second.unreadable, std::vector<std::string>{"ValidationRule"});
}

TEST(JetColumnProperties, ANullInARequiredColumnIsAnIntegrityViolation) {
    ado::jet::TableDefinition definition;
    definition.rowColumns = 2;
    for (std::uint16_t i = 0; i < 2; ++i) {
        ado::jet::ColumnDefinition column;
        column.name = i == 0 ? "ta_codnomc" : "ta_um2";
        column.type = ado::jet::kText;
        column.number = column.variableIndex = i;
        column.length = 20;
        column.required = i == 0;
        definition.columns.push_back(column);
    }
    ado::jet::RowEncoder encoder(definition, "Microsoft.Jet.OLEDB.4.0");
    std::vector<std::uint8_t> row;
    encoder.Encode({ado::Value("01"), ado::Value()}, nullptr, row);
    const runtime::Error error = adotest::ErrorOf([&] {
        encoder.Encode({ado::Value(), ado::Value("kg")}, nullptr, row);
    });
    EXPECT_EQ(error.Number(), ado::errors::kIntegrity);
    EXPECT_NE(error.Description().find("'ta_codnomc' è obbligatoria"), std::string::npos);
    EXPECT_NE(error.Description().find("riga con ta_codnomc Null, colonna 'ta_codnomc'"),
              std::string::npos);
}

}  // namespace
