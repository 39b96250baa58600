#pragma once
// Write locks on byte ranges of an open file that belong to the open file
// description (fcntl F_OFD_SETLK / F_OFD_GETLK), the one kind every lock of
// the program takes: such a lock holds until the last descriptor of that
// opening closes, whatever else the process opens or closes; two openings
// in one process (two threads) exclude each other as two processes do; the
// kernel drops it when its holder ends, and an NFS client hands it to the
// server. Nothing here waits.

#include <sys/types.h>

namespace mirl::ofd {

enum class Take {
    Taken,
    Held,   // another opening holds a lock there
    Failed, // errno says why (ENOLCK: the file system keeps no locks)
};

// A write lock on `length` bytes from `start` (0: to the end of the file,
// so the defaults take the whole file). `fd` must be open for writing.
Take tryLock(int fd, off_t start = 0, off_t length = 0);

// Lets go of every lock this opening holds on the file.
void unlock(int fd);

enum class Probe {
    Free,
    Held,
    Unknown, // the system would not say (errno set)
};

// Whether another opening holds a lock that a write lock there would meet;
// `fd` may be open for reading only.
Probe probe(int fd, off_t start = 0, off_t length = 0);

} // namespace mirl::ofd
