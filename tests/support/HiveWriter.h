// Writes a Wine prefix for a test: system.reg and user.reg in Wine's own format, from keys and
// values given in code, and points WINEPREFIX at it while the test runs.
//
//     TemporaryPrefix prefix;                      // a fresh directory, WINEPREFIX set to it
//     prefix.Machine("Software\\ZAF\\QUARVELO").String("SystemInst", "-1");
//     prefix.User("Software\\VB and VBA Program Settings\\QUARVELO\\Demo")
//         .String("Server", "S").Dword("Count", 3).Raw("\"Empty\"=hex(1):");
//     prefix.Write();                              // may be called again after a change
#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// One key of a hive and the value lines written below it.
class HiveKeyWriter {
  public:
    explicit HiveKeyWriter(std::string path) : path_(std::move(path)) {}

    // A REG_SZ value (name "" is the key's default value); text is UTF-8 and may hold NULs.
    HiveKeyWriter& String(const std::string& name, const std::string& text);
    HiveKeyWriter& Dword(const std::string& name, std::uint32_t value);
    // A line written as it is, e.g. "\"x\"=hex(1):" or a malformed one.
    HiveKeyWriter& Raw(std::string line);
    // Drops the value lines of the given name, so a later Write leaves the value out.
    HiveKeyWriter& Remove(const std::string& name);

    const std::string& Path() const { return path_; }
    const std::vector<std::string>& Lines() const { return lines_; }

  private:
    std::string path_;
    std::vector<std::string> lines_;
};

// Quotes and escapes a text the way Wine writes it in a hive ("\\", "\"", "\0", "\x3b1"...).
std::string WineQuoted(const std::string& utf8);

class HivePrefix {
  public:
    explicit HivePrefix(std::filesystem::path directory);

    // Keys by their path in the hive file (in a win64 prefix a 32-bit program's machine keys
    // are below Software\Wow6432Node: give that path). Asking twice for a path gives the same
    // key.
    HiveKeyWriter& Machine(const std::string& path);
    HiveKeyWriter& User(const std::string& path);
    // "win32" (the default) or "win64", written to both hives' headers.
    HivePrefix& Arch(std::string arch);

    // Writes both files through a temporary file and a rename, so a rewrite is always a new
    // file (new inode) to whoever has read the old one.
    void Write() const;
    // Writes the given text as the file, as it is: for malformed hives.
    void WriteRaw(const std::string& file, const std::string& text) const;

    const std::filesystem::path& Directory() const { return directory_; }

  private:
    static HiveKeyWriter& KeyIn(std::list<HiveKeyWriter>& keys, const std::string& path);
    std::string HiveText(const std::list<HiveKeyWriter>& keys, const std::string& root) const;

    std::filesystem::path directory_;
    std::string arch_ = "win32";
    std::list<HiveKeyWriter> machine_;  // a list: references handed out stay valid
    std::list<HiveKeyWriter> user_;
};

// Sets WINEPREFIX for its lifetime and puts the earlier value back.
class ScopedWinePrefix {
  public:
    explicit ScopedWinePrefix(const std::filesystem::path& directory);
    ~ScopedWinePrefix();
    ScopedWinePrefix(const ScopedWinePrefix&) = delete;
    ScopedWinePrefix& operator=(const ScopedWinePrefix&) = delete;

  private:
    std::optional<std::string> previous_;
};

// A fresh directory under the system's temporary directory, removed with everything in it.
class TemporaryDirectory {
  public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The usual test setup: a temporary directory that is the Wine prefix while the object lives.
class TemporaryPrefix : private TemporaryDirectory, public HivePrefix {
  public:
    TemporaryPrefix() : HivePrefix(TemporaryDirectory::Path()), scoped_(Directory()) {}

  private:
    ScopedWinePrefix scoped_;
};

}  // namespace testing_support
