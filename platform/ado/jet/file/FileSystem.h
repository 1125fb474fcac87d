// The file operations whose failure or timing decides whether a rewritten Access file is safe:
// locking, writing, forcing to disk, renaming, and the temporary file of the indexes. Tests
// put a failing or stopping one in their place.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>

namespace ado::jet {

class FileSystem {
  public:
    virtual ~FileSystem() = default;
    // As pwrite(2), fsync(2) and rename(2): -1 with errno set on failure.
    virtual ssize_t Write(int fd, const void* data, std::size_t size, off_t offset);
    // As copy_file_range(2) from `from` to `to`, both at `offset`: the kernel copies, and a
    // file system that can shares the blocks instead.
    virtual ssize_t Copy(int from, int to, std::size_t size, off_t offset);
    virtual int Sync(int fd);
    // A write lock over every byte of the file, of the kind that belongs to the open file
    // (F_OFD_SETLK), taken without waiting: -1 with errno EAGAIN while another holds a lock on
    // any byte of it.
    virtual int Lock(int fd);
    virtual int Rename(const std::filesystem::path& from, const std::filesystem::path& to);
    // As open(2) of `directory` with O_TMPFILE: a file for reading and writing that has no
    // name, or -1 with errno set (EOPNOTSUPP where the file system cannot make one).
    virtual int OpenTemporary(const std::filesystem::path& directory);
    // As unlink(2).
    virtual int Unlink(const std::filesystem::path& file);
};

}  // namespace ado::jet
