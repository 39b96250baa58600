#pragma once
// The scanner helper's own time on a clock the test moves, across the
// test's process and the helper's (ScanDeviceOnTestClock), in a folder
// named in kVariable:
//  - "now": the time in milliseconds, the time the helper's watch last
//    looked at, and how often the helper asked the time (as a restart of
//    its time does), in a file both map;
//  - "bell": a named pipe the test writes a byte to once it moved the time,
//    so that the watch, waiting for its time, looks again;
//  - "looked": a named pipe the helper writes a byte to at each look, and
//    the only one that holds it open for writing, so that the test sees a
//    look, and the helper's end, as they come.
// The helper reads the time where the test wrote it whenever it asks, so a
// bound it sets after a move counts from there.

#include <QByteArray>
#include <QtGlobal>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace mirl::test::ownclock {

inline constexpr char kVariable[] = "MIRL_TEST_OWN_CLOCK";

struct Shared {
    qint64 now = 0;
    qint64 seen = -1;
    qint64 asked = 0;
};

// The clock in `folder`, mapped (made when `make`); null when it cannot be.
inline Shared* map(const QByteArray& folder, bool make) {
    const QByteArray path = folder + "/now";
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | (make ? O_CREAT | O_EXCL : 0), 0600);
    if (fd < 0) return nullptr;
    const Shared fresh;
    void* at = !make || ::pwrite(fd, &fresh, sizeof fresh, 0) == ssize_t(sizeof fresh)
                   ? ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                   : MAP_FAILED;
    ::close(fd);
    return at == MAP_FAILED ? nullptr : static_cast<Shared*>(at);
}

inline QByteArray bellPath(const QByteArray& folder) {
    return folder + "/bell";
}

inline QByteArray lookedPath(const QByteArray& folder) {
    return folder + "/looked";
}

} // namespace mirl::test::ownclock
