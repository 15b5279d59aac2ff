// MODRUN_SANITIZED is 1 in a build under AddressSanitizer, with gcc or clang.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define MODRUN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MODRUN_SANITIZED 1
#endif
#endif
