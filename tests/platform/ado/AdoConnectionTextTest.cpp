// Connection texts and Windows paths.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "AdoTestSupport.h"
#include "platform/ado/ConnectionString.h"
#include "platform/ado/ErrorNumbers.h"
#include "platform/ado/WindowsPath.h"

namespace {

using adotest::ErrorOf;
using adotest::TempDir;
namespace fs = std::filesystem;

// Keys match without regard to case and may contain a colon or blanks. The empty entry left by the
// final ";;" is ignored.
TEST(ConnectionString, ReadsTheTextsTheSystemBuilds) {
    const auto text = ado::ConnectionString::Parse(
        "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=D:\\Archivi\\TORVADE.mdb;"
        "Jet OLEDB:Database Password=segreto;;");
    EXPECT_EQ(text.Get("provider"), "Microsoft.Jet.OLEDB.4.0");
    EXPECT_EQ(text.Get("DATA SOURCE"), "D:\\Archivi\\TORVADE.mdb");
    EXPECT_EQ(text.Get("jet oledb:database password"), "segreto");
    // Get tells an absent key from an empty value, while GetOrEmpty turns both into "".
    EXPECT_FALSE(text.Get("User ID").has_value());
    EXPECT_EQ(text.GetOrEmpty("User ID"), "");
}

// Blanks around keys and values are dropped, and a semicolon inside quotes does not end the value.
// Pwd is present with an empty value, which is not the same as absent.
TEST(ConnectionString, BlanksQuotesAndRepeatedKeys) {
    const auto text = ado::ConnectionString::Parse(
        " Provider = SQLite ; Data Source=\"C:\\a;b\\x.db\";Pwd='';provider=Other");
    EXPECT_EQ(text.Get("Data Source"), "C:\\a;b\\x.db");
    EXPECT_EQ(text.Get("pwd"), "");
    EXPECT_EQ(text.Get("Provider"), "Other");  // the later entry wins
}

TEST(ConnectionString, ADoubledQuoteInsideQuotesIsOneQuote) {
    // In the four single quotes the outer two are the delimiters and the inner pair stands for one
    // quote. With six double quotes, two pairs remain inside and give two.
    const std::pair<const char*, const char*> cases[] = {
        {"Password=\"a\"\"b\";", "a\"b"},
        {"Password='a''b'", "a'b"},
        {"Password=\"it's;{x}\"", "it's;{x}"},  // the other kind, semicolons, braces as they are
        {"Password=''''", "'"},
        {"Password=\"\"\"\"\"\";", "\"\""},
        {"Password=''", ""},
    };
    for (const auto& [written, value] : cases)
        EXPECT_EQ(ado::ConnectionString::Parse(written).Get("password"), value) << written;
}

TEST(ConnectionString, BracedValuesAndTheOrderOfTheEntries) {
    const auto text = ado::ConnectionString::Parse(
        "Provider=MSDASQL;Driver={PostgreSQL Unicode};PWD={a;b}}c{=d} ;UID=u;driver={Other};;");
    // Inside braces only the closing one is special: "}}" gives one brace and a single "}" ends
    // the value. The semicolon, "{" and "=" are plain text, and the blank after the value is
    // dropped.
    EXPECT_EQ(text.Get("pwd"), "a;b}c{=d");
    using Entry = ado::ConnectionString::Entry;
    // Copied into plain pairs, which can be compared with the expected list in one step.
    std::vector<std::pair<std::string, std::string>> entries;
    for (const Entry& e : text.EntriesInOrder()) entries.emplace_back(e.key, e.value);
    // Each key once, where it first stood, with its last value.
    EXPECT_EQ(
        entries,
        (std::vector<std::pair<std::string, std::string>>{
            {"Provider", "MSDASQL"}, {"Driver", "Other"}, {"PWD", "a;b}c{=d"}, {"UID", "u"}}));
}

TEST(ConnectionString, RefusesWhatItCannotRead) {
    // An unquoted semicolon ends the value, so "Password=se;greto;" leaves "greto" as an entry
    // without an equals sign. The others lack a key, leave a quote or brace open, or have text
    // after the closing one.
    for (const char* bad :
         {"Provider", "=x;", "Password=se;greto;", "Data Source=\"open;", "A=\"q\" tail;",
          "PWD={se;greto", "PWD={se}greto}", "Password='se''greto", "Password=\"se\"greto\""}) {
        const auto error = ErrorOf([&] { ado::ConnectionString::Parse(bad); });
        EXPECT_EQ(error.Number(), ado::errors::kBadConnectionText) << bad;
        // A password may stand in the text: the message quotes none of it.
        EXPECT_EQ(error.Description().find("greto"), std::string::npos) << error.Description();
    }
}

// Builds a small Wine prefix whose drive D: is a symbolic link to a directory outside it, and
// points WINEPREFIX there for the length of one test.
class WindowsPathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Remembered only if it was set, so TearDown can tell an empty value from none and restore
        // either.
        if (const char* old = getenv("WINEPREFIX")) saved_ = old;
        setenv("WINEPREFIX", (temp_.Path() / "prefix").c_str(), 1);
        fs::create_directories(temp_.Path() / "prefix" / "dosdevices");
        fs::create_directories(temp_.Path() / "drive_d" / "Archivi" / "Quarvelo");
        std::ofstream(temp_.Path() / "drive_d" / "Archivi" / "Quarvelo" / "TORVADE.db") << "x";
        fs::create_directory_symlink(temp_.Path() / "drive_d",
                                     temp_.Path() / "prefix" / "dosdevices" / "d:");
    }
    void TearDown() override {
        if (saved_)
            setenv("WINEPREFIX", saved_->c_str(), 1);
        else
            unsetenv("WINEPREFIX");
    }
    // The file's path without the drive link, to check that a resolved path leads to the same
    // file.
    fs::path File() const {
        return temp_.Path() / "drive_d" / "Archivi" / "Quarvelo" / "TORVADE.db";
    }

    TempDir temp_;
    std::optional<std::string> saved_;
};

TEST_F(WindowsPathTest, DriveLettersGoThroughThePrefixWithoutRegardToCase) {
    const fs::path linked =
        temp_.Path() / "prefix" / "dosdevices" / "d:" / "Archivi" / "Quarvelo" / "TORVADE.db";
    // Altro does not exist, so ".." has to be worked out on the text and not by the file system. A
    // ".." at the root of the drive stays at the root.
    for (const char* path :
         {"D:\\Archivi\\Quarvelo\\TORVADE.db", "d:\\archivi\\QUARVELO\\torvade.DB",
          "D:\\Archivi\\\\Quarvelo\\TORVADE.db", "D:/Archivi/Quarvelo/TORVADE.db",
          "D:\\Altro\\..\\Archivi\\.\\Quarvelo\\TORVADE.db",
          "D:\\..\\Archivi\\Quarvelo\\TORVADE.db"}) {
        const fs::path resolved = ado::ResolveWindowsPath(path);
        // The result keeps the "d:" link instead of following it, so the paths are compared as
        // text here and as files below.
        EXPECT_EQ(resolved, linked) << path;
        EXPECT_TRUE(fs::equivalent(resolved, File())) << path;
    }
}

TEST_F(WindowsPathTest, ExactCaseWinsAndMissingNamesStayAsWritten) {
    std::ofstream(temp_.Path() / "drive_d" / "Archivi" / "torvade.db") << "lower";
    std::ofstream(temp_.Path() / "drive_d" / "Archivi" / "TORVADE.db") << "upper";
    // Two files differ only in case, so the name as written must decide. The directory is still
    // found by ignoring case: archivi leads to Archivi.
    EXPECT_EQ(ado::ResolveWindowsPath("D:\\archivi\\torvade.db").filename(), "torvade.db");
    EXPECT_EQ(ado::ResolveWindowsPath("D:\\archivi\\TORVADE.db").filename(), "TORVADE.db");

    // There is no link for drive E:. The path is still built, with the drive letter in lower case
    // and the other names unchanged, so a caller can name a file not yet created.
    const fs::path missing = ado::ResolveWindowsPath("E:\\Archivi\\Nuovo.db");
    EXPECT_EQ(missing, temp_.Path() / "prefix" / "dosdevices" / "e:" / "Archivi" / "Nuovo.db");
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(WindowsPathTest, TheProgramsOwnLinuxDirectoryWithABackslashedName) {
    const fs::path directory = temp_.Path() / "drive_d" / "Archivi" / "Quarvelo";
    // A Linux path joined to a file name with a backslash: no drive is looked up, the directory
    // stays as it is, and the last name is matched without regard to case.
    EXPECT_EQ(ado::ResolveWindowsPath(directory.string() + "\\torvade.db"), File());
}

}  // namespace
