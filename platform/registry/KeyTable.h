// The registry's side of the process, as the operating system would keep it: the open key
// handles and the hive files behind the predefined keys. One instance for the process
// (Kernel()), used only by this folder.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/Constants.h"
#include "platform/registry/HiveFiles.h"

namespace winreg {

enum class Root { ClassesRoot, CurrentUser, LocalMachine, Users };

// A key as the program named it: its root and its upper-case path below it, before the
// 32-bit view is applied, so the key is found again in the hive as it is at each read.
struct KeyName {
    Root root;
    std::u16string path;
};

// The key and the hive that holds it (kept alive while the key is used).
struct ResolvedKey {
    std::shared_ptr<const Hive> hive;
    const HiveKey* key = nullptr;
};

class KeyTable {
  public:
    // Handle values are multiples of 4, as Windows gives them; the most recently closed value
    // is handed out first.
    std::int32_t Open(KeyName name, HKEY* handle);
    bool Close(HKEY handle);
    // The predefined keys name their root; any other value must be an open handle.
    std::optional<KeyName> NameOf(HKEY handle) const;
    std::size_t OpenCount() const { return open_; }

    // Finds the key in the hive file as it is now; key is null when it is not there.
    ResolvedKey Resolve(const KeyName& name);

  private:
    static constexpr std::size_t kMaxHandles = std::size_t{1} << 20;

    std::vector<std::optional<KeyName>> slots_;
    std::vector<std::size_t> free_;
    std::size_t open_ = 0;
    HiveFiles hives_;
};

KeyTable& Kernel();

}  // namespace winreg
