#pragma once
// TERRAVOX_ASAN is defined where the code is built with AddressSanitizer, by gcc (which names it
// __SANITIZE_ADDRESS__) or by clang (which tells it by __has_feature).

#if defined(__SANITIZE_ADDRESS__)
#define TERRAVOX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TERRAVOX_ASAN 1
#endif
#endif
