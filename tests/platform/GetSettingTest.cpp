// The per-user settings store over user.reg.
#include <gtest/gtest.h>

#include "platform/registry/GetSetting.h"
#include "tests/support/HiveWriter.h"

using testing_support::TemporaryPrefix;
using winreg::GetSetting;

// One user hive and one machine hive are written first, then each lookup names an application,
// section and key. The default must come back unless the user hive holds that key as a plain text
// value.
TEST(GetSetting, StoredTextOrTheDefault) {
    TemporaryPrefix prefix;
    prefix.User("Software\\VB and VBA Program Settings\\QUARVELO\\Caffè")
        .String("PrcDir", "C:\\Archivi è")
        .String("PrcEmpty", "")
        .String("PrcNul", std::string("ab\0cd", 5))
        .Dword("PrcDword", 1)
        .Raw("\"PrcExpand\"=str(2):\"%TEMP%\"")
        .Raw("\"PrcZero\"=hex(1):");
    // Same path in the machine hive, so PrcMachine shows that a lookup does not fall through to
    // it.
    prefix.Machine("Software\\VB and VBA Program Settings\\QUARVELO\\Caffè")
        .String("PrcMachine", "not here");
    prefix.Write();
    const std::string section = "Caffè";
    // PrcNul is cut at its embedded NUL. PrcZero is text of no bytes, so it gives "" and not the
    // default.
    struct Case {
        const char* app;
        const char* key;
        const char* expected;
    } cases[] = {
        {"QUARVELO", "PrcDir", "C:\\Archivi è"},
        {"quarvelo", "prcdir", "C:\\Archivi è"},
        {"QUARVELO", "PrcEmpty", ""},
        {"QUARVELO", "PrcNul", "ab"},
        {"QUARVELO", "PrcZero", ""},
        {"QUARVELO", "PrcDword", "default"},
        {"QUARVELO", "PrcExpand", "default"},
        {"QUARVELO", "Missing", "default"},
        {"QUARVELO", "PrcMachine", "default"},
        {"Other", "PrcDir", "default"},
        {"", "PrcDir", "default"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetSetting(c.app, section, c.key, "default"), c.expected)
            << c.app << " " << c.key;
    // The accented capital must match too, so folding ASCII letters alone is not enough.
    EXPECT_EQ(GetSetting("QUARVELO", "CAFFÈ", "PrcDir", "?"), "C:\\Archivi è");
    EXPECT_EQ(GetSetting("QUARVELO", "", "PrcDir", "?"), "?");
}
