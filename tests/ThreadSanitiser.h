// Whether this build runs under ThreadSanitizer, for the few tests that must send its programs less.
#pragma once

#include <csignal>

#if defined(__SANITIZE_THREAD__)
constexpr bool ThreadSanitised = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool ThreadSanitised = true;
#else
constexpr bool ThreadSanitised = false;
#endif
#else
constexpr bool ThreadSanitised = false;
#endif

// Whether a signal from outside ends a program of this build only through its exit chain. ThreadSanitizer
// takes SIGPIPE for one that the thread's own write raised and runs the handler at once, inside whatever
// its runtime was doing; sent from outside, that now and then hangs the sanitised program inside the
// runtime (seen with the handler's first step waiting on a lock its own thread held). Such builds leave
// SIGPIPE to the others, which test it.
constexpr bool SendableFromOutside(int signal_number) { return !(ThreadSanitised && signal_number == SIGPIPE); }
