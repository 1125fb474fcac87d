// Text as the Access writer stores it, read back by the reader's own decoder, and a table
// whose columns ask for Unicode compression, read back by libmdb.
#include <gtest/gtest.h>

#include <fstream>

#include "JetWriteSupport.h"
#include "platform/ado/jet/file/JetText.h"
#include "platform/ado/jet/rows/RowEncoder.h"

namespace {

using adotest::kMdb;
using adotest::ReadBytes;
using adotest::TempDir;
using namespace jettest;
namespace fs = std::filesystem;

TEST(JetTextEncoding, CompressedWhenAskedAndEveryCharacterAllowsItElseUtf16) {
    struct Case {
        std::string text;
        bool compress;
        std::size_t bytes;  // stored
        bool oneByte;
    };
    for (const Case& c : {
             Case{"abc", false, 6, false}, Case{"abc", true, 5, true},
             Case{"città ³°", true, 10, true},  // Latin-1 characters fit one byte
             Case{"a ≤ b", true, 10, false},    // U+2264 does not
             Case{"", true, 0, false},          // no mark for an empty text
             Case{"𝄞", true, 4, false},         // a surrogate pair
         }) {
        SCOPED_TRACE(c.text);
        std::vector<std::uint8_t> stored;
        ASSERT_TRUE(ado::jet::EncodeText(c.text, c.compress, 255, stored));
        EXPECT_EQ(stored.size(), c.bytes);
        EXPECT_EQ(stored.size() >= 2 && stored[0] == 0xFF && stored[1] == 0xFE, c.oneByte);
        std::string back;
        ado::AppendJetText(stored.data(), stored.size(), back);
        EXPECT_EQ(back, c.text);
    }
    std::vector<std::uint8_t> stored{1, 2};
    EXPECT_TRUE(ado::jet::EncodeText("àààà", true, 4, stored));
    EXPECT_FALSE(ado::jet::EncodeText("ààààà", true, 4, stored));
    EXPECT_FALSE(ado::jet::EncodeText("𝄞𝄞𝄞", false, 5, stored));  // six UTF-16 units
}

TEST(JetTextEncoding, ColumnsWithUnicodeCompressionReadBackThroughLibmdb) {
    TempDir dir;
    const fs::path file = CopyOf(kMdb / "company-jet.mdb", dir.Path());
    // The definition of taric is page 28, with no index: its three columns from offset 63,
    // 25 bytes each, the compression flag in the byte at 16.
    std::string bytes = ReadBytes(file);
    for (std::size_t column = 0; column < 3; ++column)
        bytes[28 * 4096 + 63 + 25 * column + 16] |= 1;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    Replace(file, kMdb / "taric-sample.mdb");
    EXPECT_EQ(Export(file, "taric"), Export(kMdb / "taric-sample.mdb", "taric"));
    // Most of the sample's texts fit one byte a character: the rows take less room.
    const std::string stored = ReadBytes(file);
    EXPECT_NE(stored.find(std::string("\xFF\xFE") + "Cavalli riproduttori"), std::string::npos);
}

}  // namespace
