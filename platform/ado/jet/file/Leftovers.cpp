#include "platform/ado/jet/file/Leftovers.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

namespace ado::jet {
namespace {

constexpr const char* kSpillPrefix = ".indici.";
constexpr std::size_t kUniqueSuffix = 6;  // the XXXXXX of mkostemp

std::string CopyPrefix(const std::filesystem::path& file) {
    return "." + file.filename().string() + ".";
}

std::filesystem::path FolderOf(const std::filesystem::path& file) {
    return file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
}

// Whether `name` is `prefix` followed by what mkostemp puts in place of XXXXXX.
bool Matches(const std::string& name, const std::string& prefix) {
    return name.size() == prefix.size() + kUniqueSuffix &&
           name.compare(0, prefix.size(), prefix) == 0 &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

void RemoveBeside(const std::filesystem::path& file) noexcept {
    std::error_code ec;
    const std::vector<std::string> prefixes = {CopyPrefix(file), kSpillPrefix};
    for (const auto& entry : std::filesystem::directory_iterator(FolderOf(file), ec)) {
        const std::string name = entry.path().filename().string();
        const bool leftover = std::any_of(prefixes.begin(), prefixes.end(),
                                          [&](const std::string& p) { return Matches(name, p); });
        std::error_code entryError;
        if (leftover && std::filesystem::is_regular_file(entry.symlink_status(entryError)))
            std::filesystem::remove(entry.path(), entryError);
    }
}

}  // namespace

std::string WorkingCopyTemplate(const std::filesystem::path& file) {
    return (FolderOf(file) / (CopyPrefix(file) + "XXXXXX")).string();
}

std::string SpillTemplate(const std::filesystem::path& directory) {
    return (directory / (std::string(kSpillPrefix) + "XXXXXX")).string();
}

void RemoveLeftovers(const std::filesystem::path& given) noexcept {
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::canonical(given, ec);
    RemoveBeside(ec ? given : file);
    if (std::filesystem::is_symlink(given, ec)) RemoveBeside(given);
}

}  // namespace ado::jet
