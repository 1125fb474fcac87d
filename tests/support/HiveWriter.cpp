/*
 * Produces Wine registry hives as text and makes them available to the code under test. Key
 * writers gather finished lines, a prefix gathers the key writers of both hives, and nothing is on
 * disk until Write. Two scope guards complete it: one points WINEPREFIX to a directory and
 * restores it afterwards, the other owns a temporary directory.
 */
#include "tests/support/HiveWriter.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "platform/registry/Codepage.h"

namespace testing_support {
namespace {

bool IsHexDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The width is a minimum, filled with zeros: 0xe8 gives "e8" with width 1 and "00e8" with width 4.
std::string Hex(unsigned value, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*x", width, value);
    return buffer;
}

// An empty name means the key's default value, which the hive format writes as a bare @ without
// quotes.
std::string NamePart(const std::string& name) { return name.empty() ? "@" : WineQuoted(name); }

}  // namespace

std::string WineQuoted(const std::string& utf8) {
    // Escapes are made per UTF-16 unit, so a character outside the basic plane becomes two of
    // them.
    const std::u16string text = winreg::Utf8ToUtf16(utf8);
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        switch (c) {
            case u'\\':
                out += "\\\\";
                continue;
            case u'"':
                out += "\\\"";
                continue;
            case u'\n':
                out += "\\n";
                continue;
            case u'\r':
                out += "\\r";
                continue;
            case u'\t':
                out += "\\t";
                continue;
            case u'\0':
                out += "\\0";
                continue;
            default:
                break;
        }
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            // Like Wine: the short form unless a hex digit follows, which would join it.
            const bool padded = i + 1 < text.size() && IsHexDigit(text[i + 1]);
            // "è" before a space becomes \xe8, but before "a" it becomes \x00e8 and then a; as
            // \xe8a the three digits would be read as one character. Four digits are the most an
            // escape takes.
            out += "\\x" + Hex(c, padded ? 4 : 1);
        }
    }
    return out + "\"";
}

// Lines are appended, never replaced: setting a name twice leaves two lines unless Remove is
// called in between.
HiveKeyWriter& HiveKeyWriter::String(const std::string& name, const std::string& text) {
    lines_.push_back(NamePart(name) + "=" + WineQuoted(text));
    return *this;
}

HiveKeyWriter& HiveKeyWriter::Dword(const std::string& name, std::uint32_t value) {
    lines_.push_back(NamePart(name) + "=dword:" + Hex(value, 8));
    return *this;
}

// The line goes into the hive unchanged, so the caller does the quoting and escaping.
HiveKeyWriter& HiveKeyWriter::Raw(std::string line) {
    lines_.push_back(std::move(line));
    return *this;
}

HiveKeyWriter& HiveKeyWriter::Remove(const std::string& name) {
    // The equals sign ends the name, so removing "Prc" leaves "PrcDir" alone. The comparison is
    // case-sensitive.
    const std::string prefix = NamePart(name) + "=";
    std::erase_if(lines_, [&](const std::string& line) { return line.starts_with(prefix); });
    return *this;
}

HivePrefix::HivePrefix(std::filesystem::path directory) : directory_(std::move(directory)) {}

HiveKeyWriter& HivePrefix::KeyIn(std::list<HiveKeyWriter>& keys, const std::string& path) {
    // Paths are compared by exact spelling, so "SOFTWARE" and "Software" give separate sections.
    // The list keeps references returned earlier valid when more keys are added.
    for (HiveKeyWriter& key : keys)
        if (key.Path() == path) return key;
    return keys.emplace_back(path);
}

HiveKeyWriter& HivePrefix::Machine(const std::string& path) { return KeyIn(machine_, path); }
HiveKeyWriter& HivePrefix::User(const std::string& path) { return KeyIn(user_, path); }

HivePrefix& HivePrefix::Arch(std::string arch) {
    arch_ = std::move(arch);
    return *this;
}

std::string HivePrefix::HiveText(const std::list<HiveKeyWriter>& keys,
                                 const std::string& root) const {
    std::string text =
        "WINE REGISTRY Version 2\n;; All keys relative to " + root + "\n\n#arch=" + arch_ + "\n";
    for (const HiveKeyWriter& key : keys) {
        std::string escaped;
        // Backslashes in a section name are doubled, so Software\ZAF is written as Software\\ZAF.
        for (char c : key.Path()) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        // The stamps are constants, so the same keys give the same text at every write.
        text += "\n[" + escaped + "] 1797597089\n#time=1dd8eebb4b42bb2\n";
        for (const std::string& line : key.Lines()) text += line + "\n";
    }
    return text;
}

void HivePrefix::WriteRaw(const std::string& file, const std::string& text) const {
    std::filesystem::create_directories(directory_);
    const std::filesystem::path target = directory_ / file;
    // Written beside the target and then renamed over it, so a reader finds either the old hive or
    // the new one, not a half-written file.
    const std::filesystem::path temporary = directory_ / (file + ".new");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out) throw std::runtime_error("cannot write " + temporary.string());
    }
    std::filesystem::rename(temporary, target);
}

void HivePrefix::Write() const {
    // The root is inserted as it stands, so it is passed with its backslashes already doubled.
    WriteRaw("system.reg", HiveText(machine_, "REGISTRY\\\\Machine"));
    WriteRaw("user.reg", HiveText(user_, "REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000"));
}

ScopedWinePrefix::ScopedWinePrefix(const std::filesystem::path& directory) {
    // The text is copied because setenv may invalidate the pointer. An unset variable stays
    // distinct from an empty one, so the destructor can unset it again.
    if (const char* value = std::getenv("WINEPREFIX")) previous_ = value;
    ::setenv("WINEPREFIX", directory.c_str(), 1);
}

ScopedWinePrefix::~ScopedWinePrefix() {
    if (previous_)
        ::setenv("WINEPREFIX", previous_->c_str(), 1);
    else
        ::unsetenv("WINEPREFIX");
}

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarvelo-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so path_ can only be taken from it after the
    // call.
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    // The overload with an error code is used because a destructor must not throw.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace testing_support
