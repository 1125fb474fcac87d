// Small Access files whose `taric` has the properties Access keeps for a table: Required,
// DefaultValue, ValidationRule and ValidationText of its columns and of the table, stored in
// its row of MSysObjects, which is moved as Jet moves a row that grows (its slot keeps only a
// pointer; the row lies in a slot flagged deleted). Made from company-jet.mdb; the table may
// gain four columns of other types for the defaults: ta_paese TEXT(2), ta_qta LONG, ta_attivo
// YES/NO and ta_datagg DATE/TIME.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/ado/jet/catalogue/TableDefinition.h"
#include "platform/ado/jet/file/Bytes.h"
#include "tests/platform/ado/AdoTestSupport.h"

namespace jettest {

struct PropertiesOf {
    PropertiesOf(std::string owner, bool required = false,
                 std::optional<std::string> defaultValue = std::nullopt,
                 std::optional<std::string> validationRule = std::nullopt,
                 std::optional<std::string> validationText = std::nullopt)
        : owner(std::move(owner)),
          required(required),
          defaultValue(std::move(defaultValue)),
          validationRule(std::move(validationRule)),
          validationText(std::move(validationText)) {}
    std::string owner;  // a column, or "" for the table
    bool required = false;
    std::optional<std::string> defaultValue;
    std::optional<std::string> validationRule;
    std::optional<std::string> validationText;
};

namespace fixture {

using Bytes = std::vector<std::uint8_t>;
inline constexpr std::size_t kPage = 4096;
inline constexpr std::uint32_t kTaricDefinition = 28;  // in company-jet.mdb
inline constexpr std::uint32_t kObjectsData = 14;

inline void Put(Bytes& out, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
inline Bytes Utf16(const std::string& ascii) {
    Bytes out;
    for (char c : ascii) Put(out, static_cast<unsigned char>(c), 2);
    return out;
}
inline void PutName(Bytes& out, const std::string& ascii) {
    const Bytes name = Utf16(ascii);
    Put(out, static_cast<std::uint32_t>(name.size()), 2);
    out.insert(out.end(), name.begin(), name.end());
}

// The LvProp value: the names, then one block per owner.
inline Bytes PropertyValue(const std::vector<PropertiesOf>& owners) {
    const std::vector<std::string> names = {"Required", "DefaultValue", "ValidationRule",
                                            "ValidationText"};
    Bytes all = {'M', 'R', '2', 0};
    const auto block = [&](std::uint16_t type, const Bytes& body) {
        Put(all, static_cast<std::uint32_t>(body.size() + 6), 4);
        Put(all, type, 2);
        all.insert(all.end(), body.begin(), body.end());
    };
    Bytes list;
    for (const auto& name : names) PutName(list, name);
    block(0x80, list);
    for (const PropertiesOf& owner : owners) {
        Bytes body;
        Put(body, static_cast<std::uint32_t>(6 + owner.owner.size() * 2), 4);
        PutName(body, owner.owner);
        const auto property = [&](int number, std::uint8_t type, const Bytes& value) {
            Put(body, static_cast<std::uint32_t>(8 + value.size()), 2);
            body.push_back(0);
            body.push_back(type);
            Put(body, static_cast<std::uint32_t>(number), 2);
            Put(body, static_cast<std::uint32_t>(value.size()), 2);
            body.insert(body.end(), value.begin(), value.end());
        };
        if (owner.required) property(0, 0x01, {0xFF});
        if (owner.defaultValue) property(1, 0x0C, Utf16(*owner.defaultValue));
        if (owner.validationRule) property(2, 0x0A, Utf16(*owner.validationRule));
        if (owner.validationText) property(3, 0x0A, Utf16(*owner.validationText));
        block(owner.owner.empty() ? 0x00 : 0x01, body);
    }
    return all;
}

// `row` with its variable value number `index` replaced by `value` (non-NULL).
inline Bytes WithVariable(const Bytes& row, unsigned index, unsigned number, const Bytes& value) {
    using ado::jet::Get16;
    const unsigned columns = Get16(row.data());
    const std::size_t maskBytes = (columns + 7) / 8;
    const std::size_t count = row.size() - maskBytes - 2;
    const unsigned variables = Get16(row.data() + count);
    const auto offset = [&](unsigned i) {
        return std::size_t{Get16(row.data() + count - 2 * (i + 1))};
    };
    Bytes out(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(offset(0)));
    std::vector<std::size_t> starts;
    for (unsigned i = 0; i < variables; ++i) {
        starts.push_back(out.size());
        if (i == index) {
            out.insert(out.end(), value.begin(), value.end());
        } else {
            out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(offset(i)),
                       row.begin() + static_cast<std::ptrdiff_t>(offset(i + 1)));
        }
    }
    Put(out, static_cast<std::uint32_t>(out.size()), 2);
    for (unsigned i = variables; i-- > 0;) Put(out, static_cast<std::uint32_t>(starts[i]), 2);
    Put(out, variables, 2);
    Bytes mask(row.end() - static_cast<std::ptrdiff_t>(maskBytes), row.end());
    mask[number / 8] |= static_cast<std::uint8_t>(1u << (number % 8));
    out.insert(out.end(), mask.begin(), mask.end());
    return out;
}

// A column entry of a table definition.
inline Bytes Column(std::uint8_t type, unsigned number, unsigned variable, std::uint8_t flags,
                    unsigned fixedOffset, unsigned length) {
    Bytes entry = {type, 0x59, 0x06, 0x00, 0x00};
    Put(entry, number, 2);
    Put(entry, variable, 2);
    Put(entry, number, 2);
    Put(entry, type == 0x0A ? 0x0409 : 0, 2);
    Put(entry, 0, 2);
    entry.push_back(flags);
    entry.push_back(0);
    Put(entry, 0, 4);
    Put(entry, fixedOffset, 2);
    Put(entry, length, 2);
    return entry;
}

// The definition of `taric` with the four columns added after its three.
inline void AddColumns(Bytes& file) {
    using ado::jet::Get16;
    using ado::jet::Put16;
    using ado::jet::Put32;
    std::uint8_t* page = file.data() + kTaricDefinition * kPage;
    constexpr std::size_t kColumns = 63;
    const unsigned old = Get16(page + 45);
    ASSERT_EQ(old, 3u);
    Bytes entries(page + kColumns, page + kColumns + 25 * old);
    for (const Bytes& entry : {Column(0x0A, 3, 3, 0x02, 0, 4), Column(0x04, 4, 0, 0x03, 0, 4),
                               Column(0x01, 5, 0, 0x03, 0, 1), Column(0x08, 6, 0, 0x03, 4, 8)})
        entries.insert(entries.end(), entry.begin(), entry.end());
    std::size_t names = kColumns + 25 * old;
    Bytes tail;
    for (unsigned i = 0; i < old; ++i) {
        const std::size_t size = 2 + Get16(page + names);
        tail.insert(tail.end(), page + names, page + names + size);
        names += size;
    }
    for (const char* name : {"ta_paese", "ta_qta", "ta_attivo", "ta_datagg"}) PutName(tail, name);
    tail.push_back(0xFF);
    tail.push_back(0xFF);
    std::fill(page + kColumns, page + kPage, 0);
    std::copy(entries.begin(), entries.end(), page + kColumns);
    std::copy(tail.begin(), tail.end(), page + kColumns + entries.size());
    const std::size_t length = kColumns + entries.size() + tail.size();
    Put32(page + 8, static_cast<std::uint32_t>(length));
    Put16(page + 2, static_cast<std::uint32_t>(kPage - length - 8));
    Put16(page + 41, 7);  // the column count of a row
    Put16(page + 43, 4);  // variable columns
    Put16(page + 45, 7);  // columns
}

// Moves row `slot` of data page `number` as Jet moves a row that grows, with `bytes` as its
// new content: they go into a new slot of the same page, flagged deleted, and the old slot
// keeps the new slot's number and page, flagged moved.
inline void MoveRow(Bytes& file, std::uint32_t number, unsigned slot, const Bytes& bytes) {
    using ado::jet::Get16;
    using ado::jet::Put16;
    std::uint8_t* page = file.data() + number * kPage;
    const unsigned rows = Get16(page + 12);
    const std::size_t start = Get16(page + 14 + 2 * slot) & 0x1FFF;
    const std::size_t end = slot == 0 ? kPage : Get16(page + 14 + 2 * (slot - 1)) & 0x1FFF;
    const std::size_t lowest = Get16(page + 14 + 2 * (rows - 1)) & 0x1FFF;
    const std::size_t at = lowest - bytes.size();
    ASSERT_GE(at, 14 + 2 * (rows + 1));
    std::copy(bytes.begin(), bytes.end(), page + at);
    Put16(page + 14 + 2 * rows, static_cast<std::uint32_t>(at | 0x8000));
    Put16(page + 12, rows + 1);
    Put16(page + 2, Get16(page + 2) - static_cast<std::uint32_t>(bytes.size() + 2));
    std::fill(page + start, page + end, 0);
    page[start] = static_cast<std::uint8_t>(rows);
    ado::jet::Put24(page + start + 1, number);
    Put16(page + 14 + 2 * slot, Get16(page + 14 + 2 * slot) | 0x4000);
}

// Gives taric's row of MSysObjects the properties and moves it, as Jet moves a row that
// grows.
inline void SetProperties(Bytes& file, const std::vector<PropertiesOf>& owners) {
    using ado::jet::Get16;
    using ado::jet::Get32;
    using ado::jet::Put16;
    Bytes objects(file.begin() + 2 * kPage, file.begin() + 3 * kPage);
    const auto definition = ado::jet::ParseTableDefinition({2}, objects, "test", "MSysObjects");
    const ado::jet::ColumnDefinition* id = definition.Column("Id");
    const ado::jet::ColumnDefinition* lvProp = definition.Column("LvProp");
    ASSERT_TRUE(id && lvProp);
    std::uint8_t* page = file.data() + kObjectsData * kPage;
    ASSERT_EQ(page[0], 1);
    const unsigned rows = Get16(page + 12);
    for (unsigned slot = 0; slot < rows; ++slot) {
        const std::size_t start = Get16(page + 14 + 2 * slot) & 0x1FFF;
        const std::size_t end = slot == 0 ? kPage : Get16(page + 14 + 2 * (slot - 1)) & 0x1FFF;
        const Bytes row(page + start, page + end);
        if ((Get32(row.data() + 2 + id->fixedOffset) & 0xFFFFFF) != kTaricDefinition) continue;
        Bytes value(12, 0);
        const Bytes properties = PropertyValue(owners);
        value[0] = static_cast<std::uint8_t>(properties.size());
        value[1] = static_cast<std::uint8_t>(properties.size() >> 8);
        value[3] = 0x80;  // kept in the row
        value.insert(value.end(), properties.begin(), properties.end());
        MoveRow(file, kObjectsData, slot,
                WithVariable(row, lvProp->variableIndex, lvProp->number, value));
        return;
    }
    FAIL() << "taric has no row in MSysObjects";
}

}  // namespace fixture

// A copy of `fixture` in `directory` in which Jet has moved the first row of taric's first
// data page (the row itself unchanged).
inline std::filesystem::path MovedRowFixture(const std::filesystem::path& fixture,
                                             const std::filesystem::path& directory) {
    const std::string read = adotest::ReadBytes(fixture);
    fixture::Bytes file(read.begin(), read.end());
    std::u16string wide(u"ta_codnomc");
    const std::string name(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    std::uint32_t definition = 0;
    for (std::uint32_t page = 0; page * fixture::kPage < read.size() && !definition; ++page)
        if (read[page * fixture::kPage] == 2 &&
            read.substr(page * fixture::kPage, fixture::kPage).find(name) != std::string::npos)
            definition = page;
    for (std::uint32_t page = 0; page * fixture::kPage < read.size(); ++page) {
        const std::uint8_t* at = file.data() + page * fixture::kPage;
        if (at[0] != 1 || ado::jet::Get32(at + 4) != definition) continue;
        const std::size_t start = ado::jet::Get16(at + 14) & 0x1FFF;
        fixture::MoveRow(file, page, 0, fixture::Bytes(at + start, at + fixture::kPage));
        break;
    }
    const auto path = directory / "ditta.mdb";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    return path;
}

// A copy of company-jet.mdb in `directory` whose taric has the properties `owners`, with
// the four added columns when `extraColumns`.
inline std::filesystem::path PropertiesFixture(const std::filesystem::path& directory,
                                               const std::vector<PropertiesOf>& owners,
                                               bool extraColumns = false,
                                               const std::string& name = "ditta.mdb") {
    const std::string read = adotest::ReadBytes(adotest::kMdb / "company-jet.mdb");
    fixture::Bytes file(read.begin(), read.end());
    if (extraColumns) fixture::AddColumns(file);
    fixture::SetProperties(file, owners);
    const auto path = directory / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    return path;
}

}  // namespace jettest
