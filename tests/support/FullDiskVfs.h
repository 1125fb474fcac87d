// A disk that fills up, for tests: a SQLite VFS over the default one that refuses, with
// SQLITE_FULL, any write that would take more new space than is left. Writing over bytes a file
// already has takes none, and shortening or deleting a file gives its space back, as on a real
// file system. It also keeps a record of the files it deleted and whether their folder was
// synced after. While it lives it is the default VFS, so every connection opened without naming
// one goes through it.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace testing_support {

class FullDiskVfs {
  public:
    static constexpr const char* kName = "full-disk";

    FullDiskVfs();
    ~FullDiskVfs();  // the previous default comes back; no connection may still use this one
    FullDiskVfs(const FullDiskVfs&) = delete;
    FullDiskVfs& operator=(const FullDiskVfs&) = delete;

    // From now on, at most `bytes` of new space.
    void LeaveFree(std::int64_t bytes) {
        free_ = bytes;
        refused_ = 0;
    }
    void Unlimited() { LeaveFree(std::numeric_limits<std::int64_t>::max() / 2); }
    // How many writes were refused since the last LeaveFree.
    int Refused() const { return refused_; }

    struct Deletion {
        std::string path;
        bool folderSynced = false;  // the folder's entry reached the disk before it returned
    };
    const std::vector<Deletion>& Deletions() const { return deletions_; }

  private:
    static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                    int* outFlags);
    static int Delete(sqlite3_vfs* vfs, const char* name, int syncDir);
    static int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset);
    static int Truncate(sqlite3_file* file, sqlite3_int64 size);
    static FullDiskVfs& Of(sqlite3_vfs* vfs) { return *static_cast<FullDiskVfs*>(vfs->pAppData); }

    sqlite3_vfs* real_;
    sqlite3_vfs vfs_{};
    sqlite3_io_methods methods_{};
    std::int64_t free_ = std::numeric_limits<std::int64_t>::max() / 2;
    int refused_ = 0;
    std::vector<Deletion> deletions_;
};

}  // namespace testing_support
