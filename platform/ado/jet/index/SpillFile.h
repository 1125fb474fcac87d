// A temporary file for what a rewrite cannot keep in memory: it has no name in any directory
// (or loses it at once), so it disappears with the process however the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/ado/jet/file/FileSystem.h"

namespace ado::jet {

class SpillFile {
  public:
    // Nothing is created before the first Append; `directory` must be writable.
    SpillFile(FileSystem& files, std::filesystem::path directory)
        : files_(files), directory_(std::move(directory)) {}
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // Adds `size` bytes at the end; returns where they start. Throws runtime::Error
    // (generic failure, Italian) when they cannot be written.
    std::uint64_t Append(const void* data, std::size_t size);
    // Reads back up to `size` bytes from `offset`; returns how many there were.
    std::size_t Read(std::uint64_t offset, void* data, std::size_t size) const;

  private:
    void Create();
    // The folder is named: the file itself has no name.
    [[noreturn]] void Fail(int error) const;

    FileSystem& files_;
    std::filesystem::path directory_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace ado::jet
