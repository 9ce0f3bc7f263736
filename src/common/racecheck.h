#pragma once

// Orderings between threads that a race checker cannot see by itself.
//
// Qt is not built for ThreadSanitizer: its locks (a queued call on its way
// through the event queue, the end of a QThread that wait() waits for) order
// what one thread wrote before what another reads, but the checker does not
// see them and reports the program's hand-overs as races. Where a hand-over
// goes through Qt, the side that hands over calls HandOver(token) last, and
// the side that takes over calls TakeOver(token) first, with the same token
// (an address both know). In an ordinary build both do nothing.

#if defined(__SANITIZE_THREAD__)
extern "C" {
void __tsan_acquire(void *address);
void __tsan_release(void *address);
}
#endif

namespace RaceCheck {

inline void HandOver([[maybe_unused]] const void *token)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void *>(token));
#endif
}

inline void TakeOver([[maybe_unused]] const void *token)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void *>(token));
#endif
}

} // namespace RaceCheck
