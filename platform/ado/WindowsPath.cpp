#include "platform/ado/WindowsPath.h"

#include <string>
#include <system_error>
#include <vector>

#include "platform/wine/Prefix.h"

namespace ado {
namespace {

// Case folding for the comparison of names: ASCII and the Latin-1 letters, which covers the
// names a Windows installation of this product uses; other characters compare exactly.
std::u32string Fold(std::string_view utf8) {
    std::u32string folded;
    folded.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        char32_t cp = byte;
        std::size_t length = 1;
        if (byte >= 0xC0 && byte < 0xE0 && i + 1 < utf8.size()) {
            cp = ((byte & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            length = 2;
        }
        i += length;
        if (cp >= U'A' && cp <= U'Z') cp += 0x20;
        if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) cp += 0x20;
        folded.push_back(cp);
    }
    return folded;
}

std::filesystem::path MatchComponent(const std::filesystem::path& directory,
                                     const std::string& name) {
    std::error_code ec;
    const std::filesystem::path exact = directory / name;
    if (std::filesystem::symlink_status(exact, ec).type() !=
            std::filesystem::file_type::not_found &&
        !ec) {
        return exact;
    }
    const std::u32string wanted = Fold(name);
    std::filesystem::path best;
    for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string candidate = it->path().filename().string();
        // The smallest matching name wins, so the answer does not depend on directory order.
        if (Fold(candidate) == wanted && (best.empty() || candidate < best.filename().string())) {
            best = it->path();
        }
    }
    return best.empty() ? exact : best;
}

}  // namespace

std::filesystem::path ResolveWindowsPath(std::string_view windowsPath) {
    std::string_view rest = windowsPath;
    std::filesystem::path result;
    const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    const bool hasDrive =
        rest.size() >= 2 && rest[1] == ':' &&
        ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'));
    if (hasDrive) {
        const char letter = static_cast<char>(rest[0] | 0x20);
        result = wine::PrefixDirectory() / "dosdevices" / std::string{letter, ':'};
        rest.remove_prefix(2);
    } else if (!rest.empty() && isSeparator(rest.front())) {
        result = "/";
    } else {
        std::error_code ec;
        result = std::filesystem::current_path(ec);
    }

    std::vector<std::string> components;
    std::size_t pos = 0;
    while (pos <= rest.size()) {
        std::size_t end = pos;
        while (end < rest.size() && !isSeparator(rest[end])) ++end;
        if (end > pos) components.emplace_back(rest.substr(pos, end - pos));
        pos = end + 1;
    }
    // As on Windows, ".." never climbs above the drive or the root it started from.
    int depth = 0;
    for (const std::string& component : components) {
        if (component == ".") continue;
        if (component == "..") {
            if (depth > 0) {
                result = result.parent_path();
                --depth;
            }
            continue;
        }
        result = MatchComponent(result, component);
        ++depth;
    }
    return result;
}

}  // namespace ado
