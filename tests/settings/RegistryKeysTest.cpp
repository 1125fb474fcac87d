// Registry key access and the key-path table, over real hive files.
#include "settings/RegistryKeys.h"

#include <gtest/gtest.h>

#include "platform/registry/Registry.h"
#include "platform/runtime/Error.h"
#include "tests/support/HiveWriter.h"

using namespace settings;
using winreg::HKEY_LOCAL_MACHINE;

namespace {

// Before every test, writes real hive files into a prefix of its own and empties the process-wide
// key table, so handles and paths left by one test can't decide another. A test that needs more
// keys adds them to prefix_ and calls Write again, which rewrites the files with SetUp's keys
// still in them.
class RegistryKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        TabellaChiavi.clear();  // the table lives for the process; each test starts it anew
        prefix_.Machine("SOFTWARE\\ZAF\\QUARVELO").String("SystemInst", "-1");
        prefix_.Machine("SOFTWARE\\ZAF\\QUARVELO\\Altro").String("PrcDir", "D:\\Altro");
        prefix_.Write();
    }
    void TearDown() override { TabellaChiavi.clear(); }

    testing_support::TemporaryPrefix prefix_;
};

}  // namespace

TEST_F(RegistryKeys, RootNames) {
    // The cast turns the unsigned constant into the signed 32-bit form in which handles are
    // passed; 0x80000000 and above become negative numbers.
    EXPECT_EQ(RegNomeRadice(static_cast<std::int32_t>(0x80000000u)), "HKEY_CLASSES_ROOT");
    EXPECT_EQ(RegNomeRadice(static_cast<std::int32_t>(0x80000001u)), "HKEY_CURRENT_USER");
    EXPECT_EQ(RegNomeRadice(static_cast<std::int32_t>(0x80000002u)), "HKEY_LOCAL_MACHINE");
    EXPECT_EQ(RegNomeRadice(static_cast<std::int32_t>(0x80000003u)), "HKEY_USERS");
    EXPECT_EQ(RegNomeRadice(static_cast<std::int32_t>(0x80000005u)), "");  // HKEY_CURRENT_CONFIG
    std::int32_t h = 0;
    ASSERT_TRUE(RegApriChiave(HKEY_LOCAL_MACHINE, "SOFTWARE", h));
    // The open has just recorded this handle, yet it gets no root name: RegNomeRadice answers for
    // the predefined roots alone.
    EXPECT_EQ(RegNomeRadice(h), "");
    RegChiudiChiave(h);
}

TEST_F(RegistryKeys, OpensRecordPathsAndClosingLeavesTheTable) {
    EXPECT_EQ(RegIndiceChiave(42), -1);  // no storage yet
    std::int32_t h = 0;
    ASSERT_TRUE(RegApriChiave(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZAF\\QUARVELO", h));
    ASSERT_EQ(TabellaChiavi.size(), 1u);
    EXPECT_EQ(TabellaChiavi[0].hChiave, h);
    EXPECT_EQ(TabellaChiavi[0].sPercorso, "HKEY_LOCAL_MACHINE\\SOFTWARE\\ZAF\\QUARVELO");
    EXPECT_EQ(RegIndiceChiave(h), 0);

    // Below a recorded key, the recorded path comes first.
    std::int32_t child = 0;
    // The key is stored as "Altro" and opened as "altro". Lookup ignores case, but the recorded
    // path keeps the caller's spelling.
    ASSERT_TRUE(RegApriChiave(h, "altro", child));
    EXPECT_EQ(RegNomeChiave(child), "HKEY_LOCAL_MACHINE\\SOFTWARE\\ZAF\\QUARVELO\\altro");

    EXPECT_TRUE(RegChiudiChiave(child));
    EXPECT_TRUE(RegChiudiChiave(h));
    // The handle value is still in the table, so the refusal of a second close comes from the
    // platform and not from a missing entry.
    EXPECT_FALSE(RegChiudiChiave(h));
    // Both keys are closed and both entries remain, which is why a name can still be asked for
    // below.
    ASSERT_EQ(TabellaChiavi.size(), 2u);
    EXPECT_EQ(RegNomeChiave(h), "HKEY_LOCAL_MACHINE\\SOFTWARE\\ZAF\\QUARVELO");

    std::int32_t failed = 0;
    EXPECT_FALSE(RegApriChiave(HKEY_LOCAL_MACHINE, "SOFTWARE\\Missing", failed));
    EXPECT_EQ(TabellaChiavi.size(), 2u);
}

TEST_F(RegistryKeys, ParentOutsideTheTableGivesAPathStartingWithTheSeparator) {
    std::int32_t parent = 0;
    // Opening through winreg directly bypasses RegApriChiave, so the table has no entry for this
    // parent. Its path counts as empty and the separator is still added: "" + "\" + "QUARVELO".
    ASSERT_EQ(winreg::RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZAF", &parent), 0);
    std::int32_t h = 0;
    ASSERT_TRUE(RegApriChiave(parent, "QUARVELO", h));
    EXPECT_EQ(RegNomeChiave(h), "\\QUARVELO");
    RegChiudiChiave(h);
    winreg::RegCloseKey(parent);
}

TEST_F(RegistryKeys, ReusedHandleValueOverwritesItsEntry) {
    std::int32_t first = 0, second = 0;
    ASSERT_TRUE(RegApriChiave(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZAF\\QUARVELO", first));
    RegChiudiChiave(first);
    ASSERT_TRUE(RegApriChiave(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZAF\\QUARVELO\\Altro", second));
    // Entries are found by handle value, so the overwrite only happens if the value comes back.
    // Without this check the size of 1 below would fail for an unrelated reason.
    ASSERT_EQ(second, first);  // the platform hands the closed value out again
    ASSERT_EQ(TabellaChiavi.size(), 1u);
    EXPECT_EQ(TabellaChiavi[0].sPercorso, "HKEY_LOCAL_MACHINE\\SOFTWARE\\ZAF\\QUARVELO\\Altro");
    RegChiudiChiave(second);
}

TEST_F(RegistryKeys, StringValuesAndWhatIsNoString) {
    prefix_.Machine("SOFTWARE\\ZAF\\QUARVELO\\Valori")
        .String("Testo", "C:\\Società €")
        .Raw("\"SenzaNul\"=hex(1):41,00,42,00")
        .Raw("\"NulFinali\"=hex(1):41,00,00,00,00,00,00,00")
        .String("Interno", std::string("a\0b", 3))
        .String("InizioNul", std::string("\0b", 2))
        .Raw("\"ZeroByte\"=hex(1):")
        .String("Vuoto", "")
        .Dword("Numero", 0xFFFFFFFF)
        .Raw("\"Espandi\"=str(2):\"%TEMP%\"")
        .Raw("\"Multi\"=str(7):\"a\\0b\\0\"")
        .Raw("\"Binario\"=hex:41,00");
    // The Raw lines give bytes that String can't produce: 41,00,42,00 is UTF-16LE "AB" with no
    // terminator, and NulFinali is "A" followed by three NUL units. The explicit lengths 3 and 2
    // keep the embedded NULs, which a plain literal would end at.
    prefix_.Write();
    std::int32_t h = 0;
    ASSERT_TRUE(RegApriChiave(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZAF\\QUARVELO\\Valori", h));
    struct Case {
        const char* name;
        bool read;
        const char* text;
    } cases[] = {
        {"Testo", true, "C:\\Società €"}, {"testo", true, "C:\\Società €"},
        {"SenzaNul", true, "AB"},         {"NulFinali", true, "A"},
        {"Interno", true, "a"},           {"InizioNul", true, ""},
        {"ZeroByte", true, ""},           {"Vuoto", true, ""},
        {"Numero", false, "earlier"},     {"Espandi", false, "earlier"},
        {"Multi", false, "earlier"},      {"Binario", false, "earlier"},
        {"Mancante", false, "earlier"},
    };
    // Only plain string values (type 1) are read; number, expandable, multi-string and binary
    // values are refused like a missing one. An empty string is a successful read, so the result
    // and the text have to be checked separately.
    for (const Case& c : cases) {
        // Set anew for each case, so that a refused read which touched its output would show.
        std::string text = "earlier";
        EXPECT_EQ(RegLeggiValore(h, c.name, text), c.read) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
    RegChiudiChiave(h);
    std::string text = "earlier";
    EXPECT_FALSE(RegLeggiValore(h, "Testo", text));  // a closed key
    EXPECT_EQ(text, "earlier");
}

TEST(TroncaAlNull, CutsAtTheFirstNul) {
    // The length 4 is needed, since the literal alone would build an empty string and test
    // nothing.
    EXPECT_EQ(TroncaAlNull(std::string("\0abc", 4)), "");
    EXPECT_EQ(TroncaAlNull(std::string("ab\0c\0", 5)), "ab");
    EXPECT_EQ(TroncaAlNull("abc"), "abc");
    EXPECT_EQ(TroncaAlNull(""), "");
}

// With 32 768 entries a recorded handle is still found, but any other lookup overflows the
// 16-bit counter: naming an unrecorded key and registering a new one both fail, adding nothing.
TEST_F(RegistryKeys, FullTableOverflows) {
    std::vector<std::int32_t> open;
    // The entries take indexes 0 to 32767, and 32767 is the largest value of a signed 16-bit
    // counter. A search that matches at the last entry ends there; one that doesn't must step to
    // 32768.
    for (int i = 0; i < 32768; ++i) {
        std::int32_t h = 0;
        ASSERT_TRUE(RegApriChiave(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZAF\\QUARVELO", h));
        open.push_back(h);
    }
    ASSERT_EQ(TabellaChiavi.size(), 32768u);
    EXPECT_EQ(RegIndiceChiave(open.front()), 0);
    EXPECT_EQ(RegIndiceChiave(open.back()), 32767);
    // A predefined root is named without a full search of the table, which would overflow here.
    EXPECT_EQ(RegNomeChiave(HKEY_LOCAL_MACHINE), "HKEY_LOCAL_MACHINE");

    std::int32_t extra = 0;
    try {
        // The key is opened before the table refuses it, and extra already holds its handle when
        // the error is thrown; the check on the reused value depends on that.
        RegApriChiave(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZAF\\QUARVELO", extra);
        ADD_FAILURE() << "no overflow";
    } catch (const runtime::Error& e) {
        EXPECT_EQ(e.Number(), runtime::kErrOverflow);
    }
    EXPECT_EQ(TabellaChiavi.size(), 32768u);
    EXPECT_THROW(RegNomeChiave(0x7FFFFFF0), runtime::Error);

    // The refused key was closed: the next open gets that same value again.
    std::int32_t again = 0;
    // Opened through winreg because RegApriChiave would overflow again while the table is full.
    ASSERT_EQ(winreg::RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE", &again), 0);
    EXPECT_EQ(again, extra);
    winreg::RegCloseKey(again);
    // TearDown clears only the table, so the keys themselves have to be closed here.
    for (std::int32_t h : open) RegChiudiChiave(h);
}
