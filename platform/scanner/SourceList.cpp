#include "platform/scanner/SourceList.h"

#include <QRegularExpression>

namespace mirl::scanner {

namespace {

// Lower-case hexadecimal as the helper writes it; `ok` is false for
// anything else.
QByteArray unhex(const QByteArray& field, bool& ok) {
    ok = field.size() % 2 == 0 && field.size() <= 2 * kMaxDeviceText;
    for (const char c : field)
        ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    return ok ? QByteArray::fromHex(field) : QByteArray();
}

} // namespace

SourceList readSourceList(const QByteArray& answer) {
    SourceList out;
    if (answer.size() > kMaxAnswer || !answer.endsWith('\n')) return out;
    QList<DeviceInfo> devices;
    const QList<QByteArray> lines = answer.left(answer.size() - 1).split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QList<QByteArray> parts = lines[i].split(' ');
        const bool last = i == lines.size() - 1;
        bool ok = true;
        if (parts[0] == "device" && parts.size() == 5 && !last && devices.size() < kMaxDevices) {
            QString texts[4];
            for (int k = 0; k < 4 && ok; ++k)
                texts[k] = QString::fromLocal8Bit(unhex(parts[k + 1], ok));
            if (!ok || texts[0].isEmpty()) return out;
            devices.append({texts[0], texts[1], texts[2], texts[3]});
        } else if (parts[0] == "end" && parts.size() == 2 && last) {
            if (parts[1] != QByteArray::number(devices.size())) return out;
            out.kind = SourceList::Kind::Complete;
            out.devices = devices;
        } else if (parts[0] == "failed" && parts.size() == 2 && last && devices.isEmpty()) {
            const QString why = QString::fromLocal8Bit(unhex(parts[1], ok));
            if (!ok) return out;
            out.kind = SourceList::Kind::Failed;
            out.failure = why;
        } else {
            return out;
        }
    }
    return out;
}

QString askedBackend(const QByteArray& logLine) {
    static const QRegularExpression asked(QStringLiteral(
        R"(\[dll\] (?:load: searching|init: initializing) backend `([A-Za-z0-9_.+-]{1,64})')"));
    const QRegularExpressionMatch m = asked.match(QString::fromLatin1(logLine));
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace mirl::scanner
