// Whether this build runs under AddressSanitizer, for the few tests whose method cannot work
// there (AddressSanitizer reserves terabytes of address space for its shadow memory and ends
// the process on a failed allocation, so an address-space cap cannot stand for a full memory).
#pragma once

namespace testing_support {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace testing_support
