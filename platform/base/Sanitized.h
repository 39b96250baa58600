#pragma once
// MIRL_ADDRESS_SANITIZED: whether this build runs under AddressSanitizer,
// which brings its own allocator and keeps a shadow of the whole address
// space. Code that replaces the allocator steps aside there.
// MIRL_UNDEFINED_SANITIZED: whether it runs under UndefinedBehaviorSanitizer;
// MIRL_THREAD_SANITIZED, under ThreadSanitizer.

#if defined(__SANITIZE_ADDRESS__)
#define MIRL_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIRL_ADDRESS_SANITIZED 1
#endif
#endif
#ifndef MIRL_ADDRESS_SANITIZED
#define MIRL_ADDRESS_SANITIZED 0
#endif

#if defined(__SANITIZE_THREAD__)
#define MIRL_THREAD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MIRL_THREAD_SANITIZED 1
#endif
#endif
#ifndef MIRL_THREAD_SANITIZED
#define MIRL_THREAD_SANITIZED 0
#endif

#if defined(__has_feature)
#if __has_feature(undefined_behavior_sanitizer)
#define MIRL_UNDEFINED_SANITIZED 1
#endif
#endif
#ifndef MIRL_UNDEFINED_SANITIZED
#define MIRL_UNDEFINED_SANITIZED 0
#endif

namespace mirl {
// How many times slower code runs under AddressSanitizer, whose checks and
// allocator cost time: the time a helper is given to read its input grows
// by it there, and only there.
inline constexpr int kSanitizedSlowdown = MIRL_ADDRESS_SANITIZED ? 4 : 1;
} // namespace mirl

// Written once in a helper that runs code which may crash (a scanner's
// backend, the message parser): under AddressSanitizer such a crash still
// ends the helper by its signal, as the program tells it, rather than by the
// sanitizer's exit; a fault the sanitizer finds itself is still reported.
#if MIRL_ADDRESS_SANITIZED
#define MIRL_CRASHES_END_BY_THEIR_SIGNAL()                                                                 \
    extern "C" const char* __asan_default_options() {                                                      \
        return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0";                           \
    }
#else
#define MIRL_CRASHES_END_BY_THEIR_SIGNAL()
#endif
