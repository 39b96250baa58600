/*
 * Wraps the fcntl calls behind open-file-description locks. Each call builds a zeroed write-lock
 * request over a byte range, sends it through a loop that retries interrupted calls, and reads the
 * answer as an enum.
 */
#include "platform/base/OfdLock.h"

#include <cerrno>
#include <fcntl.h>

namespace mirl::ofd {
namespace {

int call(int fd, int command, struct flock& fl) {
    int rc;
    do {
        // Retried while a signal interrupts the call, so EINTR never reads as a failure.
        rc = ::fcntl(fd, command, &fl);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

struct flock range(off_t start, off_t length) {
    // Zero-initialised, since OFD commands need l_pid to be 0.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    return fl;
}

} // namespace

Take tryLock(int fd, off_t start, off_t length) {
    struct flock fl = range(start, length);
    if (call(fd, F_OFD_SETLK, fl) == 0) return Take::Taken;
    // Either answer means another holder (the standard allows both).
    return errno == EAGAIN || errno == EACCES ? Take::Held : Take::Failed;
}

void unlock(int fd) {
    struct flock fl = range(0, 0);
    fl.l_type = F_UNLCK;
    (void)call(fd, F_OFD_SETLK, fl);
}

Probe probe(int fd, off_t start, off_t length) {
    struct flock fl = range(start, length);
    if (call(fd, F_OFD_GETLK, fl) != 0) return Probe::Unknown;
    // GETLK rewrites fl, and l_type comes back F_UNLCK only when nothing would conflict.
    return fl.l_type == F_UNLCK ? Probe::Free : Probe::Held;
}

} // namespace mirl::ofd
