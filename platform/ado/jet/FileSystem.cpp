#include "platform/ado/jet/FileSystem.h"

#include <unistd.h>

#include <cstdio>

namespace ado::jet {

ssize_t FileSystem::Write(int fd, const void* data, std::size_t size, off_t offset) {
    return ::pwrite(fd, data, size, offset);
}

int FileSystem::Sync(int fd) { return ::fsync(fd); }

int FileSystem::Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    return std::rename(from.c_str(), to.c_str());
}

}  // namespace ado::jet
