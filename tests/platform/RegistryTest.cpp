// The registry calls against real hive files: Wine's own samples and files written per test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "platform/registry/Codepage.h"
#include "platform/registry/Registry.h"
#include "tests/support/HiveWriter.h"

using namespace winreg;
using testing_support::ScopedWinePrefix;
using testing_support::TemporaryDirectory;
using testing_support::TemporaryPrefix;

namespace {

// The outcome of one lookup. On failure type is 0 and bytes is empty, so the table-driven tests
// can compare all three fields for failures and successes alike.
struct Read {
    std::int32_t status;
    std::uint32_t type = 0;
    std::string bytes;
};

// Both queries a caller makes: the size first, then the data in a buffer of that size.
Read Query(HKEY key, const char* name) {
    std::uint32_t type = 0, size = 0;
    // A null data pointer asks for the size alone. The size includes whatever terminator the value
    // is returned with: "-1" gives 3.
    std::int32_t status = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS) return {status, 0, {}};
    // Filled with a visible character, so bytes that the second call reports but does not write
    // appear as '#' in the comparison.
    std::string buffer(size, '#');
    status = RegQueryValueExA(key, name, nullptr, &type,
                              reinterpret_cast<std::uint8_t*>(buffer.data()), &size);
    // The second call sets size again, and the text is cut to it. Its own status is returned, so a
    // failure between the two calls is not hidden.
    return {status, type, buffer.substr(0, size)};
}

// Opens, queries and closes in one step. The root may be a predefined key or any key already open,
// and the handle is closed whether or not the value was found.
Read QueryAt(HKEY root, const char* path, const char* name) {
    HKEY key = 0;
    if (std::int32_t status = RegOpenKeyA(root, path, &key); status != ERROR_SUCCESS)
        return {status, 0, {}};
    Read read = Query(key, name);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    return read;
}

// Gives each test its own copy of the sample hives, so a test may rewrite them without changing
// what the next one reads.
class WineSamples : public ::testing::Test {
  protected:
    // Runs after the members are constructed: the prefix is already selected, and the files arrive
    // before the test body makes its first registry call.
    void SetUp() override {
        for (const char* file : {"system.reg", "user.reg"})
            std::filesystem::copy_file(
                std::filesystem::path(QUARVELO_TEST_DATA) / "registry" / file, dir_.Path() / file);
    }
    // Must stay above prefix_, whose initializer uses its path. Members are destroyed in reverse,
    // so the prefix is let go before the directory.
    TemporaryDirectory dir_;
    ScopedWinePrefix prefix_{dir_.Path()};
};

}  // namespace

TEST_F(WineSamples, ValuesOfEveryKindReadAsWindowsGivesThem) {
    const char* key = "Software\\ZAF\\QUARVELO\\Quarvelo";
    // Texts holding a NUL are built with an explicit length, because a plain literal would end at
    // the first NUL. "D:\Archivi" has 10 characters and its terminator makes 11.
    struct Case {
        const char* name;
        std::int32_t status;
        std::uint32_t type;
        std::string bytes;
    } cases[] = {
        {"PrcDir", 0, REG_SZ, std::string("D:\\Archivi\0", 11)},
        {"PrcAccent", 0, REG_SZ, std::string("Caff\xe8 \"quoted\" \\back\0", 21)},
        {"PrcEmpty", 0, REG_SZ, std::string("\0", 1)},
        {"PrcDword", 0, REG_DWORD, "\xff\xff\xff\xff"},
        {"PrcBin", 0, REG_BINARY, std::string("AB\0", 3)},
        {"PrcExpand", 0, REG_EXPAND_SZ, std::string("%TEMP%\\x\0", 9)},
        {"PrcMulti", 0, REG_MULTI_SZ, std::string("a\0b\0\0", 5)},
        {"prcsubdatatype", 0, REG_SZ, std::string("(Nessuno)\0", 10)},
        {"Missing", ERROR_FILE_NOT_FOUND, 0, ""},
    };
    // A 32-bit program in this win64 prefix reads HKLM\Software\ZAF through Wow6432Node,
    // where the sample has only the flag: the profile key is not in its view.
    EXPECT_EQ(QueryAt(HKEY_LOCAL_MACHINE, key, "PrcDir").status, ERROR_FILE_NOT_FOUND);
    // Naming Wow6432Node in the path reaches the 32-bit key directly, and its value is there.
    EXPECT_EQ(
        QueryAt(HKEY_LOCAL_MACHINE, "Software\\Wow6432Node\\ZAF\\QUARVELO", "SystemInst").bytes,
        std::string("-1\0", 3));

    // The 64-bit keys, read by their real path (Software\Wow6432Node is not redirected, and
    // neither is the shared Software key itself); here through a copy marked win32.
    std::ifstream in(dir_.Path() / "system.reg");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Both markers have 11 characters. If the first were not in the file, find would give npos and
    // replace would throw, so the test cannot continue on an unchanged hive.
    text.replace(text.find("#arch=win64"), 11, "#arch=win32");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the next query reads it.
    std::ofstream(dir_.Path() / "system.reg", std::ios::trunc) << text;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = QueryAt(HKEY_LOCAL_MACHINE, key, c.name);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.type, c.type);
        EXPECT_EQ(read.bytes, c.bytes);
    }
    const char* edge = "Software\\ZAF\\QUARVELO\\Edge";
    // A NUL inside the text does not end it: all four bytes come back.
    EXPECT_EQ(QueryAt(HKEY_LOCAL_MACHINE, edge, "EmbeddedNul").bytes, std::string("a\0b\0", 4));
    // Text stored with no bytes is returned with none. No terminator is added, unlike the empty
    // string PrcEmpty, which gives one NUL.
    EXPECT_EQ(QueryAt(HKEY_LOCAL_MACHINE, edge, "ZeroBytes").bytes, "");
    EXPECT_EQ(QueryAt(HKEY_LOCAL_MACHINE, edge, "ZeroBytes").type, REG_SZ);
    // A null name asks for the default value of the key. It has 13 characters and a terminator.
    EXPECT_EQ(QueryAt(HKEY_LOCAL_MACHINE, edge, nullptr).bytes, std::string("default value\0", 14));
    // α has no Windows-1252 form.
    EXPECT_EQ(QueryAt(HKEY_LOCAL_MACHINE, edge, "Unicode").bytes, std::string("? Caff\xe8\0", 8));
    // 11 is REG_QWORD; the type number is passed on as stored.
    EXPECT_EQ(QueryAt(HKEY_LOCAL_MACHINE, edge, "Qword").type, 11u);
}

// Looks for each path in its own hive and then in the other one, which must report it as not
// found.
TEST_F(WineSamples, MachineAndUserHivesStayApart) {
    const char* user = "Software\\VB and VBA Program Settings\\Quarvelo\\Demo";
    EXPECT_EQ(QueryAt(HKEY_CURRENT_USER, user, "Server").bytes, std::string("S\0", 2));
    EXPECT_EQ(QueryAt(HKEY_LOCAL_MACHINE, user, "Server").status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(QueryAt(HKEY_CURRENT_USER, "Software\\ZAF\\QUARVELO", "SystemInst").status,
              ERROR_FILE_NOT_FOUND);
}

TEST(Registry, NamesMatchWithoutCaseAndTextsRoundTripThroughWindows1252) {
    TemporaryPrefix prefix;
    prefix.Machine("Software\\ZAF\\QUARVELO\\Caffè").String("Nome€", "è à € ü");
    prefix.Write();
    // The calls take Windows-1252, where È is one byte, while this source is UTF-8, where it is
    // two. Without the conversion the name would not match.
    const std::string path = Utf8ToCp1252("SOFTWARE\\zaf\\quarvelo\\CAFFÈ");
    const Read read = QueryAt(HKEY_LOCAL_MACHINE, path.c_str(), Utf8ToCp1252("nome€").c_str());
    ASSERT_EQ(read.status, ERROR_SUCCESS);
    // One byte for each character: è is E8, à is E0, € is 80 and ü is FC. With the three blanks
    // that makes 7, and the terminator makes 8.
    EXPECT_EQ(read.bytes, std::string("\xe8 \xe0 \x80 \xfc\0", 8));
    // The terminator is cut off before converting back, or it would be part of the resulting
    // string.
    EXPECT_EQ(Cp1252ToUtf8(read.bytes.substr(0, 7)), "è à € ü");
}

TEST(Registry, StatusCodesOfTheCallsTheProgramMakes) {
    TemporaryPrefix prefix;
    prefix.Machine("Software\\ZAF\\QUARVELO").String("SystemInst", "-1");
    prefix.Write();

    HKEY key = 0;
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\ZAF\\Missing", &key),
              ERROR_FILE_NOT_FOUND);
    // After a failed open the caller's handle must still be 0, so it cannot be mistaken for an
    // open key.
    EXPECT_EQ(key, 0);
    // A doubled backslash inside a path is an empty name and is not skipped, while the single
    // trailing backslash in the successful open below is accepted.
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\\\ZAF", &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyA(0x1234, "Software", &key), ERROR_INVALID_HANDLE);
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\ZAF\\QUARVELO\\", &key), ERROR_SUCCESS);

    std::uint32_t type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExA(key, "SystemInst", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 3u);
    // One byte short of the 3 needed. The call must fail and still report the full size, so the
    // caller can try again with a larger buffer.
    std::uint8_t small[2];
    std::uint32_t smallSize = sizeof small;
    EXPECT_EQ(RegQueryValueExA(key, "SystemInst", nullptr, &type, small, &smallSize),
              ERROR_MORE_DATA);
    EXPECT_EQ(smallSize, 3u);

    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Closing makes the handle invalid at once, both for a second close and for the query that
    // follows.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(key, "SystemInst", nullptr, &type, nullptr, &size),
              ERROR_INVALID_HANDLE);
    // A predefined root is not a handle that was opened, yet closing it succeeds.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST(Registry, ClosedHandleValueIsHandedOutAgain) {
    TemporaryPrefix prefix;
    prefix.Machine("Software\\A");
    prefix.Machine("Software\\B");
    prefix.Write();
    HKEY a = 0, b = 0, c = 0;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\A", &a), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\B", &b), ERROR_SUCCESS);
    EXPECT_NE(a, b);
    // Handle values are multiples of 4, as on Windows.
    EXPECT_EQ(a % 4, 0);
    ASSERT_EQ(RegCloseKey(a), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\B", &c), ERROR_SUCCESS);
    // The value freed by closing the first key is used for the next open, although that opens
    // another key. A copy of a kept after RegCloseKey would therefore refer to B.
    EXPECT_EQ(c, a);
    RegCloseKey(b);
    RegCloseKey(c);
}

TEST(Registry, ThirtyTwoBitViewOfA64BitPrefix) {
    TemporaryPrefix prefix;
    prefix.Arch("win64");
    // The same path has a different value in each view, so the text returned tells which one was
    // read. Shared and User are stored once, in places that are not redirected.
    prefix.Machine("Software\\ZAF\\QUARVELO").String("SystemInst", "64-bit view");
    prefix.Machine("Software\\Wow6432Node\\ZAF\\QUARVELO").String("SystemInst", "-1");
    prefix.Machine("Software").String("Shared", "yes");
    prefix.User("Software\\ZAF").String("User", "shared");
    prefix.Write();
    EXPECT_EQ(QueryAt(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZAF\\QUARVELO", "SystemInst").bytes,
              std::string("-1\0", 3));
    EXPECT_EQ(QueryAt(HKEY_LOCAL_MACHINE, "Software", "Shared").status, ERROR_SUCCESS);
    EXPECT_EQ(QueryAt(HKEY_CURRENT_USER, "Software\\ZAF", "User").status, ERROR_SUCCESS);

    // A key opened below an open Software key is redirected the same way.
    HKEY software = 0;
    // The path given below starts at ZAF, so redirection has to take the open key's own position
    // into account, not just the text passed in.
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software", &software), ERROR_SUCCESS);
    EXPECT_EQ(QueryAt(software, "ZAF\\QUARVELO", "SystemInst").bytes, std::string("-1\0", 3));
    RegCloseKey(software);
}

TEST(Registry, HiveEditedBetweenTwoReadsIsSeenByTheSecond) {
    TemporaryPrefix prefix;
    // The reference stays bound to the builder's key, so the value can be replaced later and the
    // whole hive written again.
    auto& key = prefix.Machine("Software\\ZAF\\QUARVELO").String("SystemInst", "0");
    prefix.Write();
    HKEY open = 0;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\ZAF\\QUARVELO", &open), ERROR_SUCCESS);
    EXPECT_EQ(Query(open, "SystemInst").bytes, std::string("0\0", 2));

    key.Remove("SystemInst").String("SystemInst", "1");  // same size: only mtime/inode differ
    prefix.Write();
    EXPECT_EQ(Query(open, "SystemInst").bytes, std::string("1\0", 2));

    // Edited in place, same size, same inode.
    const auto system = prefix.Directory() / "system.reg";
    // Opening for both reading and writing does not truncate or replace the file, so the inode
    // stays the same.
    std::fstream file(system, std::ios::in | std::ios::out | std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), {});
    const auto at = text.find("\"1\"");
    // The match starts at the opening quote, so the digit is one place further on.
    text[at + 1] = '2';
    // Reading left the position at the end. A seek is also required between reading and writing on
    // the same file stream.
    file.seekp(0);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closed before the time is set, because a later flush would change the modification time
    // again.
    file.close();
    // The access time is left alone and the modification time is set to a fixed value. The change
    // is then visible even if both writes fall within one tick of the file system's clock.
    struct timespec later[2] = {{0, UTIME_OMIT}, {1'800'000'000, 123}};
    ::utimensat(AT_FDCWD, system.c_str(), later, 0);
    EXPECT_EQ(Query(open, "SystemInst").bytes, std::string("2\0", 2));

    // The key itself gone from the file: the open handle's key is deleted.
    prefix.WriteRaw("system.reg", "WINE REGISTRY Version 2\n");
    // The handle stays valid but its key is gone, so the status differs from that of a path never
    // found and from that of a closed handle.
    EXPECT_EQ(Query(open, "SystemInst").status, ERROR_KEY_DELETED);
    RegCloseKey(open);
}

TEST(Registry, MissingPrefixIsAnEmptyRegistry) {
    // The directory exists, but the prefix set below it does not, so there is no hive to open.
    TemporaryDirectory dir;
    ScopedWinePrefix prefix(dir.Path() / "nowhere");
    HKEY key = 0;
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software", &key), ERROR_FILE_NOT_FOUND);
    std::uint32_t size = 0;
    // A predefined root can be queried without opening it, and the type pointer may be null when
    // the caller does not want the type.
    EXPECT_EQ(RegQueryValueExA(HKEY_CURRENT_USER, "x", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
}

// Malformed lines are skipped and the rest still read; nothing crashes or hangs.
TEST(Registry, MalformedLinesAreSkipped) {
    TemporaryPrefix prefix;
    // The damaged lines stand between good ones, so the test shows where reading resumes.
    // Software\Good occurs twice, and values from both places must end up in the one key.
    prefix.WriteRaw("system.reg",
                    "WINE REGISTRY Version 2\n"
                    "\"Orphan\"=\"before any key\"\n"
                    "[Software\\\\Good] 1\n"
                    "\"Unterminated=\"x\"\n"
                    "\"BadDword\"=dword:xyz\n"
                    "\"LongDword\"=dword:123456789\n"
                    "\"BadHex\"=hex:4g\n"
                    "\"NoQuote\"=\"abc\n"
                    "garbage line\n"
                    "\"Joined\"=hex(1):41,00,\\\n"
                    "  42,00\n"
                    "\"Ok\"=\"fine\"\r\n"
                    "[Software\\\\Broken\n"
                    "\"Lost\"=\"in a broken key\"\n"
                    "[Software\\\\Good] 2\n"
                    "\"Later\"=dword:00000001\n");
    // This line ends in CR LF; the CR must not become part of the value.
    EXPECT_EQ(QueryAt(HKEY_LOCAL_MACHINE, "Software\\Good", "Ok").bytes, std::string("fine\0", 5));
    // The bytes 41 00 42 00 are UTF-16 for AB, joined across the continued line. The stored data
    // has no terminator, so none is returned.
    EXPECT_EQ(QueryAt(HKEY_LOCAL_MACHINE, "Software\\Good", "Joined").bytes, "AB");
    EXPECT_EQ(QueryAt(HKEY_LOCAL_MACHINE, "Software\\Good", "Later").type, REG_DWORD);
    // Lost follows a header without its closing bracket. It must not be added to Good, the key
    // that was open before. LongDword has nine hex digits, one more than 32 bits hold.
    for (const char* name : {"Orphan", "BadDword", "LongDword", "BadHex", "NoQuote", "Lost"})
        EXPECT_EQ(QueryAt(HKEY_LOCAL_MACHINE, "Software\\Good", name).status, ERROR_FILE_NOT_FOUND)
            << name;
}

TEST(Registry, CorruptFilesNeverCrash) {
    TemporaryPrefix prefix;
    // A fixed seed gives the same 300 inputs on each run, so a failure can be repeated.
    std::mt19937 random(12345);
    const std::string seed =
        "WINE REGISTRY Version 2\n#arch=win64\n[Software\\\\ZAF\\\\QUARVELO] 1\n"
        "\"SystemInst\"=\"-1\\x3b1\\0\"\n\"B\"=hex(7):41,00,\\\n 00,00\n@=str(2):\"%x%\"\n";
    for (int round = 0; round < 300; ++round) {
        // The length runs from 0 to the whole seed, so the text may be cut inside a header, an
        // escape or a continued line. Up to eight bytes are then overwritten at random.
        std::string text = seed.substr(0, random() % (seed.size() + 1));
        for (int k = 0; k < 8; ++k)
            if (!text.empty()) text[random() % text.size()] = static_cast<char>(random());
        prefix.WriteRaw("system.reg", text);
        HKEY key = 0;
        if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\ZAF\\QUARVELO", &key) == ERROR_SUCCESS) {
            // The results are ignored: a damaged hive may give any status, and what counts is that
            // the calls return.
            Query(key, "SystemInst");
            Query(key, "B");
            Query(key, nullptr);
            RegCloseKey(key);
        }
    }
    // A directory, and a FIFO nobody writes to, in the place of the hive.
    std::filesystem::remove(prefix.Directory() / "system.reg");
    // The regular file had to be removed first, since mkfifo fails on an existing name. Opening a
    // FIFO to read normally waits for a writer, so the hive must not be opened that way.
    ASSERT_EQ(::mkfifo((prefix.Directory() / "system.reg").c_str(), 0600), 0);
    HKEY key = 0;
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software", &key), ERROR_FILE_NOT_FOUND);
    std::filesystem::remove(prefix.Directory() / "user.reg");
    // A directory can be opened for reading on Linux but not read as a file; it must count as a
    // hive with no keys.
    std::filesystem::create_directory(prefix.Directory() / "user.reg");
    EXPECT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "Software", &key), ERROR_FILE_NOT_FOUND);
}
