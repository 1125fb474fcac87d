// The number readers of the run-time on any text: Val never fails; CLngText either gives a
// number or raises type mismatch or overflow, and agrees with Val on texts it accepts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/runtime/Conversions.h"
#include "platform/runtime/Error.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const double value = runtime::Val(text);
    std::int64_t rounded = INT64_MIN;  // none: the number is out of range
    try {
        // What the machine-wide flag's reader does with the number.
        rounded = runtime::CLng(value);
    } catch (const runtime::Error&) {
    }
    try {
        const std::int32_t whole = runtime::CLngText(text);
        if (whole != rounded) __builtin_trap();
    } catch (const runtime::Error&) {
    }
    return 0;
}
