#pragma once

// Marks hand-offs between threads that go through code the thread sanitizer does not see
// (Qt is not instrumented: its event queue and semaphores synchronise invisibly), so that
// it reports only real races. No-ops in any other build.

#if defined(__SANITIZE_THREAD__)
#define PLATFORM_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PLATFORM_THREAD_SANITIZER 1
#endif
#endif

#ifdef PLATFORM_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace SanitizerHooks {

// What this thread did so far happens before whatever follows an acquire of the same token.
inline void release(const void* token)
{
#ifdef PLATFORM_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(token));
#else
    (void)token;
#endif
}

inline void acquire(const void* token)
{
#ifdef PLATFORM_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(token));
#else
    (void)token;
#endif
}

// While it lives, what this thread reads and writes is not tracked: for a block made here and
// handed whole to code the sanitizer does not see, which passes it on under its own locks to
// readers that have no hand-off of theirs (a posted event that the application's event filters
// read before its receiver).
class UntrackedScope {
public:
#ifdef PLATFORM_THREAD_SANITIZER
    UntrackedScope() { __tsan_ignore_thread_begin(); }
    ~UntrackedScope() { __tsan_ignore_thread_end(); }
#else
    // Not trivial, so that a scope is not taken for an unused variable.
    UntrackedScope() {}
    ~UntrackedScope() {}
#endif
    UntrackedScope(const UntrackedScope&) = delete;
    UntrackedScope& operator=(const UntrackedScope&) = delete;
};

}
