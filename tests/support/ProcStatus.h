#pragma once
// This process's memory as the kernel tells it, for tests and probes that
// bound a peak.

#include "platform/base/Sanitized.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace mirl::test {

// Whether memory is measured. Under AddressSanitizer its allocator (a
// redzone about every block, freed blocks held back to catch a later use)
// and its shadow take memory the program does not, so the checks of how far
// memory grew are left out there.
inline constexpr bool kMemoryMeasured = !MIRL_ADDRESS_SANITIZED;

// A value of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 when missing.
inline qint64 statusBytes(const QByteArray& name) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(name + ':')) return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

} // namespace mirl::test
