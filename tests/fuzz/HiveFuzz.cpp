// The hive parser on any text: it never fails, and whatever it makes can be searched.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/registry/Hive.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const winreg::Hive hive = winreg::Hive::Parse(text);
    // The root always exists; the keys the product reads are looked up as it does.
    if (!hive.FindKey(u"")) __builtin_trap();
    for (const char16_t* path : {u"SOFTWARE", u"SOFTWARE\\WOW6432NODE", u"SOFTWARE\\A\\B"}) {
        if (const winreg::HiveKey* key = hive.FindKey(path)) {
            for (const auto& [name, value] : key->values) (void)value.data.size();
        }
    }
    return 0;
}
