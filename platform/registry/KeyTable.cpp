#include "platform/registry/KeyTable.h"

#include "platform/wine/Prefix.h"

namespace winreg {
namespace {

constexpr std::u16string_view kSoftware = u"SOFTWARE";
constexpr std::u16string_view kWow64 = u"WOW6432NODE";
constexpr std::u16string_view kClasses = u"CLASSES";

std::u16string_view Component(std::u16string_view path, std::size_t index) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        start = path.find(u'\\', start);
        if (start == std::u16string_view::npos) return {};
        ++start;
    }
    return path.substr(start, path.find(u'\\', start) - start);
}

// The path a 32-bit program reaches in a machine hive: in a 64-bit prefix, Software\X is
// Software\Wow6432Node\X (Software itself and Software\Classes are shared by both views).
std::u16string MachinePath(const Hive& hive, const std::u16string& path) {
    if (!hive.Win64() || Component(path, 0) != kSoftware) return path;
    const std::u16string_view second = Component(path, 1);
    if (second.empty() || second == kWow64 || second == kClasses) return path;
    std::u16string redirected(kSoftware);
    redirected += u'\\';
    redirected += kWow64;
    redirected += std::u16string_view(path).substr(kSoftware.size());
    return redirected;
}

HKEY HandleOf(std::size_t slot) { return static_cast<HKEY>((slot + 1) * 4); }

}  // namespace

std::int32_t KeyTable::Open(KeyName name, HKEY* handle) {
    std::size_t slot;
    if (!free_.empty()) {
        slot = free_.back();
        free_.pop_back();
        slots_[slot] = std::move(name);
    } else {
        if (slots_.size() >= kMaxHandles) return ERROR_NO_SYSTEM_RESOURCES;
        slot = slots_.size();
        slots_.emplace_back(std::move(name));
    }
    ++open_;
    *handle = HandleOf(slot);
    return ERROR_SUCCESS;
}

bool KeyTable::Close(HKEY handle) {
    if (handle <= 0 || handle % 4 != 0) return false;
    const auto slot = static_cast<std::size_t>(handle / 4 - 1);
    if (slot >= slots_.size() || !slots_[slot]) return false;
    slots_[slot].reset();
    free_.push_back(slot);
    --open_;
    return true;
}

std::optional<KeyName> KeyTable::NameOf(HKEY handle) const {
    switch (handle) {
        case HKEY_CLASSES_ROOT:
            return KeyName{Root::ClassesRoot, {}};
        case HKEY_CURRENT_USER:
            return KeyName{Root::CurrentUser, {}};
        case HKEY_LOCAL_MACHINE:
            return KeyName{Root::LocalMachine, {}};
        case HKEY_USERS:
            return KeyName{Root::Users, {}};
        default:
            break;
    }
    if (handle <= 0 || handle % 4 != 0) return std::nullopt;
    const auto slot = static_cast<std::size_t>(handle / 4 - 1);
    if (slot >= slots_.size()) return std::nullopt;
    return slots_[slot];
}

ResolvedKey KeyTable::Resolve(const KeyName& name) {
    const auto prefix = wine::PrefixDirectory();
    ResolvedKey resolved;
    switch (name.root) {
        case Root::LocalMachine:
            resolved.hive = hives_.Load(prefix / "system.reg");
            resolved.key = resolved.hive->FindKey(MachinePath(*resolved.hive, name.path));
            break;
        case Root::ClassesRoot: {
            // Wine keeps the classes below HKEY_LOCAL_MACHINE\Software\Classes.
            resolved.hive = hives_.Load(prefix / "system.reg");
            std::u16string path = u"SOFTWARE\\CLASSES";
            if (!name.path.empty()) path += u'\\' + name.path;
            resolved.key = resolved.hive->FindKey(path);
            break;
        }
        case Root::CurrentUser:
            resolved.hive = hives_.Load(prefix / "user.reg");
            resolved.key = resolved.hive->FindKey(name.path);
            break;
        case Root::Users:
            // The program never looks at other users' hives: only the root itself is there.
            resolved.hive = std::make_shared<const Hive>();
            resolved.key = resolved.hive->FindKey(name.path);
            break;
    }
    return resolved;
}

KeyTable& Kernel() {
    static KeyTable table;
    return table;
}

}  // namespace winreg
