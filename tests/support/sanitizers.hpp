#pragma once
// Whether this build carries the sanitizers. The tests and the executables
// they run come from one build, so the test's own flags tell.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QENC_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define QENC_TEST_SANITIZED 1
#endif
#endif

namespace qenc::test {

#ifdef QENC_TEST_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

inline constexpr const char* kAddressSpaceCapSkipReason =
    "the sanitizers reserve their shadow memory at start, which no address-space cap can hold";

}  // namespace qenc::test

// Opens every test that caps the address space (ulimit -v, RLIMIT_AS): under
// the sanitizers a capped process dies before doing any work.
#define QENC_SKIP_ADDRESS_SPACE_CAPS_UNDER_SANITIZERS() \
    if (::qenc::test::kSanitized) GTEST_SKIP() << ::qenc::test::kAddressSpaceCapSkipReason
