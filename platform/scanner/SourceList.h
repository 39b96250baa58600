#pragma once
// What MirlScanSources answers (SourceWire.h), read back by the program,
// and which backend SANE was asking, read from its log. The device texts
// come from the backends and, through the network backend, from other
// hosts: a reader takes only whole, well-formed answers within the wire's
// bounds.

#include <QByteArray>
#include <QList>
#include <QString>

namespace mirl::helperwire {
class Frame;
}

namespace mirl::scanner {

struct DeviceInfo {
    QString name; // what Scanner::setSource() takes, for example "test:0"
    QString vendor;
    QString model;
    QString type;
    bool operator==(const DeviceInfo&) const = default;
};

struct SourceList {
    enum class Kind {
        Complete, // every device line and the end line that counts them
        Failed,   // SANE refused to list: `failure` says what it said
        Broken,   // cut off, too long, or not what the helper writes
    };
    Kind kind = Kind::Broken;
    QList<DeviceInfo> devices;
    QString failure;
};

// The answer's frame; throws helperwire::WireError for one that cannot be
// read or holds what the helper never sends.
SourceList readSourceFrame(helperwire::Frame& f);
// A whole answer: its one frame; Broken for anything else.
SourceList readSourceList(const QByteArray& answer);

// The backend a line of SANE's own log (its dll backend at level 3) says it
// goes on to ask; "" for any other line.
QString askedBackend(const QByteArray& logLine);

} // namespace mirl::scanner
