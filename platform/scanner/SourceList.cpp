/*
 * Reads the listing helper's answer back into a SourceList. readSourceList runs the wire reader
 * over the whole answer, takes exactly one frame and hands it to readSourceFrame. That frame
 * becomes either Failed, carrying SANE's own text, or Complete, carrying each device's four texts.
 * No frame, a second frame or any wire error leaves the default Broken list. askedBackend pulls a
 * backend's name from one line of SANE's dll log.
 */
#include "platform/scanner/SourceList.h"

#include "platform/scanner/SourceWire.h"

#include <QRegularExpression>

#include <optional>

namespace mirl::scanner {

SourceList readSourceFrame(helperwire::Frame& f) {
    SourceList out;
    if (f.tag() == 'f') {
        out.failure = QString::fromLocal8Bit(f.bytes(sourcewire::kMaxDeviceText));
        f.end();
        out.kind = SourceList::Kind::Failed;
        return out;
    }
    const qint64 n = f.count(4 * 4, sourcewire::kMaxDevices);
    for (qint64 i = 0; i < n; ++i) {
        DeviceInfo d;
        d.name = QString::fromLocal8Bit(f.bytes(sourcewire::kMaxDeviceText));
        d.vendor = QString::fromLocal8Bit(f.bytes(sourcewire::kMaxDeviceText));
        d.model = QString::fromLocal8Bit(f.bytes(sourcewire::kMaxDeviceText));
        d.type = QString::fromLocal8Bit(f.bytes(sourcewire::kMaxDeviceText));
        // Refusing throws WireError out of the whole frame, so one nameless device makes the
        // answer unreadable instead of giving a shorter list.
        if (d.name.isEmpty()) f.refuse(QStringLiteral("it lists a device without a name"));
        out.devices.append(d);
    }
    f.end();
    out.kind = SourceList::Kind::Complete;
    return out;
}

SourceList readSourceList(const QByteArray& answer) {
    std::optional<SourceList> list;
    try {
        helperwire::readAll(sourcewire::kWire, answer, [&](helperwire::Frame& f) {
            if (list) f.refuse(QStringLiteral("it answers twice"));
            list = readSourceFrame(f);
        });
    } catch (const helperwire::WireError&) {
        // A refused or cut-off answer ends here, without the devices read before the error.
        return {};
    }
    return list.value_or(SourceList{});
}

QString askedBackend(const QByteArray& logLine) {
    // Built once and reused. It takes either of the dll backend's two wordings and captures a name
    // of 1 to 64 allowed characters. Decoding the line as Latin-1 lets any bytes through, and only
    // the pattern decides.
    static const QRegularExpression asked(QStringLiteral(
        R"(\[dll\] (?:load: searching|init: initializing) backend `([A-Za-z0-9_.+-]{1,64})')"));
    const QRegularExpressionMatch m = asked.match(QString::fromLatin1(logLine));
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace mirl::scanner
