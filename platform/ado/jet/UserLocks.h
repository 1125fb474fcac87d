// The locks that tell Jet programs a database is in use. A Jet program holds byte-range locks
// on the .ldb file beside the database and on the database itself while it has it open;
// under Wine they are POSIX locks that every process sees. A writer takes a lock over the
// whole of both files: it gets it only while nobody else holds one, and while it holds it a
// Jet program that opens the database finds it in use. The locks are of the kind that
// belongs to the open file, so that a reader of the same process closing the file on its own
// does not drop them.
#pragma once

#include <filesystem>
#include <string>

namespace ado::jet {

class UserLocks {
  public:
    // Throws the generic error (Italian) when another process holds a lock on either file
    // or the files cannot be opened for writing.
    UserLocks(const std::filesystem::path& database, const std::string& provider);
    ~UserLocks();  // releases both, and removes the .ldb file when it was made here
    UserLocks(const UserLocks&) = delete;
    UserLocks& operator=(const UserLocks&) = delete;

    static std::filesystem::path LockFileOf(const std::filesystem::path& database);

  private:
    void Release() noexcept;

    int database_ = -1;
    int lockFile_ = -1;
    std::filesystem::path lockPath_;
    bool madeLockFile_ = false;
};

}  // namespace ado::jet
