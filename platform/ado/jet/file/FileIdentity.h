// Which file a name or an open descriptor is: its device and inode. A writer locks and copies
// the file a name leads to; a program that ignores the locks can put another file under that
// name meanwhile, which the identities tell apart.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace ado::jet {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The file whose status is `status`, for a caller that needs the rest of it too.
FileIdentity IdentityOf(const struct stat& status);
std::optional<FileIdentity> IdentityOf(int fd);
// The file `path` names, a symbolic link followed when `followLink` (else the link itself).
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path, bool followLink);

// The error of a run that finds, holding its locks, another file under the database's name.
[[noreturn]] void RaiseReplacedMeanwhile(const std::string& provider,
                                         const std::filesystem::path& database);

}  // namespace ado::jet
