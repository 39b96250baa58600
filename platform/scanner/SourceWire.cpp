/*
 * Builds the single answer frame on the helpers' wire: the devices SANE listed ('l') or what SANE
 * said when it refused ('f').
 */
#include "platform/scanner/SourceWire.h"

namespace mirl::scanner::sourcewire {

QByteArray devicesFrame(const QList<RawDevice>& devices) {
    return helperwire::frame(kWire, 'l', [&](QDataStream& s) {
        s << quint32(devices.size());
        for (const RawDevice& d : devices)
            s << d.name << d.vendor << d.model << d.type;
    });
}

QByteArray failedFrame(const QByteArray& why) {
    // The refusal text is cut to kMaxDeviceText bytes.
    return helperwire::frame(kWire, 'f', [&](QDataStream& s) { s << why.left(kMaxDeviceText); });
}

} // namespace mirl::scanner::sourcewire
