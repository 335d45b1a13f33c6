#pragma once
// Whether this build is checked by AddressSanitizer (scripts/sanitize-test).
// Its allocator stands in for the system's, and its shadow memory takes
// terabytes of address space: what a test measures of either is then the
// checker's, not the program's.

namespace norvik::test {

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

}  // namespace norvik::test
