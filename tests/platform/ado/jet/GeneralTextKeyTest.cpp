// The General sort order text keys against the keys Access itself wrote for 1 000 texts.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "platform/ado/jet/GeneralTextKey.h"
#include "platform/runtime/Utf8.h"

namespace {

using ado::jet::GeneralTextKey;

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The first column: a JSON string (escapes \" \\ \uXXXX, surrogate pairs) or null.
std::optional<std::string> ParseJsonString(const std::string& json) {
    if (json == "null") return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i + 1 < json.size(); ++i) {
        if (json[i] != '\\') {
            out.push_back(json[i]);
            continue;
        }
        const char escape = json[++i];
        if (escape != 'u') {
            out.push_back(escape == 'n' ? '\n' : escape == 't' ? '\t' : escape);
            continue;
        }
        char32_t cp = std::stoul(json.substr(i + 1, 4), nullptr, 16);
        i += 4;
        if (cp >= 0xD800 && cp < 0xDC00) {
            const char32_t low = std::stoul(json.substr(i + 3, 4), nullptr, 16);
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
        }
        runtime::AppendUtf8(out, cp);
    }
    return out;
}

TEST(GeneralTextKey, EveryKeyAccessWroteAscendingAndDescending) {
    std::ifstream in(QUARVELO_TEST_DATA "/jet/text-index-keys.tsv");
    ASSERT_TRUE(in) << "missing text-index-keys.tsv";
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto tab1 = line.find('\t');
        const auto tab2 = line.find('\t', tab1 + 1);
        const auto text = ParseJsonString(line.substr(0, tab1));
        const ado::Value value = text ? ado::Value(*text) : ado::Value();
        const auto ascending = GeneralTextKey(value, false);
        const auto descending = GeneralTextKey(value, true);
        ASSERT_TRUE(ascending && descending) << line.substr(0, tab1);
        EXPECT_EQ(Hex(*ascending), line.substr(tab1 + 1, tab2 - tab1 - 1)) << line.substr(0, tab1);
        EXPECT_EQ(Hex(*descending), line.substr(tab2 + 1)) << line.substr(0, tab1);
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST(GeneralTextKey, RefusesWhatItCannotEncodeWithCertainty) {
    const std::string refused[] = {
        "\xe4\xb8\xad",          // a CJK character: its codes are not known
        "caff\xc3",              // a cut UTF-8 sequence
        "a\xff\x62",             // not UTF-8 at all
        "\xc2\x81",              // a C1 control
        std::string("a\0b", 3),  // a NUL character
    };
    for (const std::string& text : refused)
        EXPECT_FALSE(GeneralTextKey(ado::Value(text), false)) << text;
}

}  // namespace
