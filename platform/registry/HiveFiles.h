// The hive files as they are now: each load looks at the file and parses it again only when
// it changed (size, modification time to the nanosecond, device and inode), so repeated reads
// of a large hive cost one stat each, and an edited hive is seen by the next read.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/registry/Hive.h"

namespace winreg {

class HiveFiles {
  public:
    // A missing, unreadable or non-regular file (a directory, a FIFO that would block) is an
    // empty hive, as Wine treats a missing one.
    std::shared_ptr<const Hive> Load(const std::filesystem::path& file);

    // How many parses Load has done: lets tests and benchmarks see the cache at work.
    std::size_t Parses() const { return parses_; }

  private:
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long long mtimeNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp StampOf(const struct stat& st);

    struct Entry {
        Stamp stamp;
        std::shared_ptr<const Hive> hive;
    };

    std::unordered_map<std::string, Entry> entries_;
    std::size_t parses_ = 0;
};

}  // namespace winreg
