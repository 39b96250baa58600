#pragma once
// This process's memory as the kernel tells it, for tests and probes that
// bound a peak.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace mirl::test {

// A value of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 when missing.
inline qint64 statusBytes(const QByteArray& name) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(name + ':')) return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

} // namespace mirl::test
