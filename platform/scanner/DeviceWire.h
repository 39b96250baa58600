#pragma once
// What MirlScanDevice writes on its standard output, read back by Scanner:
// frames of a tag byte, a 32-bit length and a QDataStream payload.
//
//   'o'  the device is open
//   'd'  the options (describe): QList<ScanOption>
//   'g'  progress: page, percent
//   'p'  a complete page: kind, width, height, x and y resolution, rows
//   'e'  the scan's end: code, what went wrong ("" for none)
//   'x'  a failure before any page: number, description

#include "platform/scanner/Scanner.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QList>

#include <functional>

namespace mirl::scanner {

// Options travel as QDataStream values (found by argument lookup here).
inline QDataStream& operator<<(QDataStream& out, const ScanOption& o) {
    return out << o.name << o.title << o.description << qint32(o.kind) << o.unit << o.active << o.settable
               << o.advanced << qint32(o.count) << o.value << o.stringChoices << o.numberChoices << o.hasRange
               << o.min << o.max << o.step;
}

inline QDataStream& operator>>(QDataStream& in, ScanOption& o) {
    qint32 kind = 0, count = 0;
    in >> o.name >> o.title >> o.description >> kind >> o.unit >> o.active >> o.settable >> o.advanced >>
        count >> o.value >> o.stringChoices >> o.numberChoices >> o.hasRange >> o.min >> o.max >> o.step;
    o.kind = kind >= 0 && kind <= qint32(ScanOption::Kind::Group) ? ScanOption::Kind(kind)
                                                                  : ScanOption::Kind::Group;
    o.count = count;
    return in;
}

} // namespace mirl::scanner

namespace mirl::scanner::devicewire {

namespace tag {
constexpr char Opened = 'o';
constexpr char Options = 'd';
constexpr char Progress = 'g';
constexpr char Page = 'p';
constexpr char End = 'e';
constexpr char Failure = 'x';
} // namespace tag

// A frame's header: tag and payload length.
constexpr int kHeader = 5;
// No frame is longer: a colour page of 1200 dpi on A3 fits.
constexpr quint32 kMaxFrame = 1024u * 1024u * 1024u;

// A frame whose payload `fill` writes.
inline QByteArray frame(char t, const std::function<void(QDataStream&)>& fill = {}) {
    QByteArray payload;
    if (fill) {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        fill(out);
    }
    QByteArray f;
    f.reserve(kHeader + payload.size());
    f.append(t);
    const quint32 n = quint32(payload.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        f.append(char((n >> shift) & 0xFF));
    return f + payload;
}

// A page as it travels: rows packed without padding.
struct RawPage {
    enum class Kind : qint32 { Bilevel, Gray, Rgb };
    Kind kind = Kind::Gray;
    qint32 width = 0;
    qint32 height = 0;
    double xres = 0, yres = 0;
    QByteArray rows;
    int rowBytes() const {
        switch (kind) {
        case Kind::Bilevel:
            return (width + 7) / 8;
        case Kind::Gray:
            return width;
        case Kind::Rgb:
            return width * 3;
        }
        return 0;
    }
};

inline QDataStream& operator<<(QDataStream& out, const RawPage& p) {
    return out << qint32(p.kind) << p.width << p.height << p.xres << p.yres << p.rows;
}

inline QDataStream& operator>>(QDataStream& in, RawPage& p) {
    qint32 kind = 0;
    in >> kind >> p.width >> p.height >> p.xres >> p.yres >> p.rows;
    p.kind = kind >= 0 && kind <= 2 ? RawPage::Kind(kind) : RawPage::Kind::Gray;
    return in;
}

} // namespace mirl::scanner::devicewire
