// A tmpfs of a chosen size, mounted in a mount namespace of this process (and its children)
// alone, so that a test can have another file system, or a small one that fills up, without
// touching the machine's. It needs the right to mount (root, as in CI): Path() is empty
// without it.
#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <filesystem>
#include <string>

#include "tests/platform/ado/AdoTestSupport.h"

namespace jettest {

class PrivateTmpfs {
  public:
    explicit PrivateTmpfs(const std::string& size) {
        if (::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("tmpfs", mountPoint_.Path().c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0)
            path_ = mountPoint_.Path();
    }
    ~PrivateTmpfs() {
        if (!path_.empty()) ::umount2(path_.c_str(), MNT_DETACH);
    }
    PrivateTmpfs(const PrivateTmpfs&) = delete;
    PrivateTmpfs& operator=(const PrivateTmpfs&) = delete;

    const std::filesystem::path& Path() const { return path_; }

  private:
    adotest::TempDir mountPoint_;
    std::filesystem::path path_;
};

}  // namespace jettest
