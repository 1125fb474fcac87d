#include "platform/ado/jet/UserLocks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ado/ErrorNumbers.h"

namespace ado::jet {
namespace {

// A write lock over every byte of the file, of the open file's own kind.
bool LockWhole(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

[[noreturn]] void RaiseInUse(const std::string& provider, const std::filesystem::path& file) {
    errors::Raise(errors::kGeneric, provider,
                  "il database è in uso da parte di un altro utente o programma (" + file.string() +
                      "): chiuderlo e riprovare. Il database non è stato modificato.");
}

[[noreturn]] void RaiseNotWritable(const std::string& provider, const std::filesystem::path& file,
                                   int error) {
    errors::Raise(errors::kGeneric, provider,
                  "il database non si può aprire in scrittura (" + file.string() +
                      "): " + std::strerror(error) + ". Il database non è stato modificato.");
}

}  // namespace

std::filesystem::path UserLocks::LockFileOf(const std::filesystem::path& database) {
    std::filesystem::path lock = database;
    return lock.replace_extension(".ldb");
}

UserLocks::UserLocks(const std::filesystem::path& database, const std::string& provider)
    : lockPath_(LockFileOf(database)) {
    try {
        database_ = ::open(database.c_str(), O_RDWR | O_CLOEXEC);
        if (database_ < 0) RaiseNotWritable(provider, database, errno);
        lockFile_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (lockFile_ >= 0) {
            madeLockFile_ = true;
        } else if (errno == EEXIST) {
            lockFile_ = ::open(lockPath_.c_str(), O_RDWR | O_CLOEXEC);
        }
        if (lockFile_ < 0) RaiseNotWritable(provider, lockPath_, errno);
        if (!LockWhole(lockFile_)) RaiseInUse(provider, database);
        if (!LockWhole(database_)) RaiseInUse(provider, database);
    } catch (...) {
        Release();
        throw;
    }
}

UserLocks::~UserLocks() { Release(); }

void UserLocks::Release() noexcept {
    // The file is removed while it is still locked, so no other writer takes it in between.
    if (madeLockFile_) ::unlink(lockPath_.c_str());
    madeLockFile_ = false;
    if (lockFile_ >= 0) ::close(lockFile_);
    if (database_ >= 0) ::close(database_);
    lockFile_ = database_ = -1;
}

}  // namespace ado::jet
