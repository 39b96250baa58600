// SANE's backends read a page in a thread of their own, which they switch
// to asynchronous cancellation and cancel at the end of every page. Cancelled
// inside the allocator, that thread dies holding its lock: the join waits
// forever, and the scan stops answering at some page, more often the busier
// the machine. A program that loads the backends exports this from its
// executable, so that the backends, loaded later, bind to it ahead of the C
// library: the cancel is made deferred, and the reader stops at its next
// cancellation point (its next write to the pipe).

#include <dlfcn.h>
#include <pthread.h>

extern "C" int pthread_setcanceltype(int type, int* oldtype) {
    using Fn = int (*)(int, int*);
    static const Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pthread_setcanceltype"));
    return next(type == PTHREAD_CANCEL_ASYNCHRONOUS ? PTHREAD_CANCEL_DEFERRED : type, oldtype);
}
