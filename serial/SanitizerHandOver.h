#pragma once

// Qt takes its locks with futexes inside libQt6Core, which ThreadSanitizer does not see, so it
// cannot tell that QThread::wait() returning orders the I/O thread's whole life before what the
// window thread does next (freeing what that thread allocated or posted). These two calls tell it;
// in any other build they are nothing.

#if defined(__SANITIZE_THREAD__)
#define KV9_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KV9_TSAN 1
#endif
#endif

#ifdef KV9_TSAN
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace SanitizerHandOver {

// Called by the ending thread as its last step of ours.
inline void release([[maybe_unused]] void *token)
{
#ifdef KV9_TSAN
    __tsan_release(token);
#endif
}

// Called by the thread that saw it end.
inline void acquire([[maybe_unused]] void *token)
{
#ifdef KV9_TSAN
    __tsan_acquire(token);
#endif
}

} // namespace SanitizerHandOver
