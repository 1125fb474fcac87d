// Which store holds the settings, and reading one setting from it, over real hive files.
#include "settings/SettingsReader.h"

#include <gtest/gtest.h>

#include "platform/registry/Registry.h"
#include "platform/runtime/Error.h"
#include "tests/support/HiveWriter.h"

using namespace settings;

namespace {

// Holds the SystemInst flag and is also the parent of the machine-wide profiles, which are its
// subkeys.
constexpr const char* kFlagKey = "Software\\ZAF\\QUARVELO";
// The place where Visual Basic's own GetSetting and SaveSetting keep an application's section,
// below the user's hive.
constexpr const char* kUserProfile = "Software\\VB and VBA Program Settings\\QUARVELO\\Demo";

// The value the next open is given: when every read closes its keys it is always the same.
std::int32_t NextHandle() {
    // Call this after the hives are written, since the key must exist. The probe closes its key at
    // once and so doesn't shift the next value itself.
    std::int32_t h = 0;
    EXPECT_EQ(winreg::RegOpenKeyA(winreg::HKEY_LOCAL_MACHINE, "Software", &h), 0);
    winreg::RegCloseKey(h);
    return h;
}

// SetUp only gathers the keys in memory; nothing reaches the disk until a test calls Flag or
// Write.
class SettingsReader : public ::testing::Test {
  protected:
    // A profile "Demo" in both stores, each with its own text, so a read shows which it used.
    void SetUp() override {
        // The spaces around PrcDir show that text comes back untrimmed, and PrcNul starts with a
        // NUL, so it reads as empty.
        prefix_.Machine("Software\\ZAF\\QUARVELO\\Demo")
            .String("PrcDir", "  D:\\Macchina È ")
            .String("PrcVuoto", "")
            .String("PrcNul", std::string("\0x", 2));
        prefix_.User(kUserProfile).String("PrcDir", "C:\\Utente").String("PrcVuoto", "");
        prefix_.User(kUserProfile).String("PrcSoloUtente", "utente");
    }
    // Puts one flag line in place of the earlier one and writes both hives. Remove finds the old
    // line by its start, "SystemInst"=, so each line passed must begin that way. An empty line
    // leaves the key present without the value.
    void Flag(const std::string& line) {
        prefix_.Machine(kFlagKey).Remove("SystemInst");
        if (!line.empty()) prefix_.Machine(kFlagKey).Raw(line);
        prefix_.Write();
    }

    testing_support::TemporaryPrefix prefix_;
};

}  // namespace

// The text is read as a number, rounded to an integer and compared with -1: -0.6 and -1.4 round to
// -1, while -1.5 rounds to -2. A comma ends the number, so "-1,5" is -1, and &HFFFF is -1 in 16
// bits. Values that aren't plain strings count as no flag. In the raw literals \t and \0 stay as
// written, for the hive parser to decode.
TEST_F(SettingsReader, FlagDecidesTheStore) {
    struct Case {
        const char* line;
        bool machineWide;
    } cases[] = {
        {R"("SystemInst"="-1")", true},
        {R"("SystemInst"="   -1")", true},
        {R"("SystemInst"="\t-1")", true},
        {R"("SystemInst"="-1,5")", true},
        {R"("SystemInst"="-1;altro")", true},
        {R"("SystemInst"="-1.4")", true},
        {R"("SystemInst"="-0.6")", true},
        {R"("SystemInst"="&HFFFF")", true},
        {R"("SystemInst"="-1\0x")", true},
        {R"("SystemInst"="1")", false},
        {R"("SystemInst"="0")", false},
        {R"("SystemInst"="-2")", false},
        {R"("SystemInst"="-1.5")", false},
        {R"("SystemInst"="   ")", false},
        {R"("SystemInst"="Vero")", false},
        {R"("SystemInst"="")", false},
        {R"("SystemInst"="\0-1")", false},
        {R"("SystemInst"=dword:ffffffff)", false},
        {R"("SystemInst"=str(2):"-1")", false},
        {R"("SystemInst"=hex(1):)", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Flag(c.line);
        EXPECT_EQ(GetSystemInst(), c.machineWide);
        // The two stores hold different texts for PrcDir, so the text returned tells which one was
        // read.
        EXPECT_EQ(LeggiImpostazione("QUARVELO", "Demo", "PrcDir", "?"),
                  c.machineWide ? "  D:\\Macchina È " : "C:\\Utente");
    }
}

TEST_F(SettingsReader, MissingFlagKeyMeansPerUser) {
    // Written without Flag, so the hive has a section for the Demo key but none for the flag's own
    // key.
    prefix_.Write();
    EXPECT_FALSE(GetSystemInst());
    EXPECT_EQ(LeggiImpostazione("QUARVELO", "Demo", "PrcDir", "?"), "C:\\Utente");
}

TEST_F(SettingsReader, FlagOutOfRangeOverflowsWithItsKeyClosed) {
    // The number is beyond the 32-bit range, so the conversion raises an error instead of
    // answering false.
    Flag(R"("SystemInst"="99999999999")");
    const std::int32_t before = NextHandle();
    // The unary plus turns both lambdas into plain function pointers, giving the list a single
    // element type.
    for (auto read : {+[] { GetSystemInst(); },
                      +[] { LeggiImpostazione("QUARVELO", "Demo", "PrcDir", "?"); }}) {
        try {
            read();
            ADD_FAILURE() << "no overflow";
        } catch (const runtime::Error& e) {
            EXPECT_EQ(e.Number(), runtime::kErrOverflow);
        }
        // A key left open by the throw would keep its value taken, and the probe would get another
        // one.
        EXPECT_EQ(NextHandle(), before);
    }
}

// Names match without regard to case but aren't trimmed, so " Demo" is another section. An empty
// value gives the default just as a missing one does, and a value that only the user's store has
// is not looked for there.
TEST_F(SettingsReader, MachineWideReads) {
    Flag(R"("SystemInst"="-1")");
    struct Case {
        const char* application;
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"QUARVELO", "Demo", "PrcDir", "  D:\\Macchina È "},
        {"Quarvelo", "demo", "prcdir", "  D:\\Macchina È "},
        {"QUARVELO", "Demo", "PrcVuoto", "predefinito"},
        {"QUARVELO", "Demo", "PrcNul", "predefinito"},
        {"QUARVELO", "Demo", "Mancante", "predefinito"},
        {"QUARVELO", "Demo", "PrcSoloUtente", "predefinito"},
        {"QUARVELO", "Nessuno", "PrcDir", "predefinito"},
        {"QUARVELO", " Demo", "PrcDir", "predefinito"},
    };
    const std::int32_t before = NextHandle();
    for (const Case& c : cases)
        EXPECT_EQ(LeggiImpostazione(c.application, c.section, c.key, "predefinito"), c.expected)
            << c.application << "/" << c.section << "/" << c.key;
    EXPECT_EQ(NextHandle(), before);  // no key left open
}

TEST_F(SettingsReader, PerUserReads) {
    Flag(R"("SystemInst"="0")");
    EXPECT_EQ(LeggiImpostazione("Quarvelo", "DEMO", "PrcDir", "?"), "C:\\Utente");
    // Here a stored empty text is returned as it is, whereas the machine-wide store gives the
    // default for it.
    EXPECT_EQ(LeggiImpostazione("QUARVELO", "Demo", "PrcVuoto", "?"), "");
    EXPECT_EQ(LeggiImpostazione("QUARVELO", "Demo", "PrcNul", "?"), "?");  // machine-wide only
    EXPECT_EQ(LeggiImpostazione("QUARVELO", "Demo", "Mancante", "?"), "?");
}

// The hives are rewritten between calls in one process, so a flag remembered from an earlier call
// would pick the wrong store.
TEST_F(SettingsReader, EachCallFollowsTheFlagAsItIsThen) {
    Flag(R"("SystemInst"="-1")");
    EXPECT_TRUE(GetSystemInst());
    Flag(R"("SystemInst"="0")");
    EXPECT_EQ(LeggiImpostazione("QUARVELO", "Demo", "PrcDir", "?"), "C:\\Utente");
    Flag(R"("SystemInst"="-1")");
    EXPECT_EQ(LeggiImpostazione("QUARVELO", "Demo", "PrcDir", "?"), "  D:\\Macchina È ");
    Flag(R"("SystemInst"="1")");
    EXPECT_FALSE(GetSystemInst());
}
