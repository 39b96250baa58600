#pragma once
// What MirlScanSources answers, on the helpers' one wire (HelperWire.h):
// one frame, 'l' the devices SANE listed (each its name, vendor, model and
// type, as the bytes SANE gave), or 'f' what SANE said when it refused to
// list. SourceList.h reads it back.

#include "platform/base/HelperWire.h"

#include <QByteArray>
#include <QList>

namespace mirl::scanner::sourcewire {

// How long a listing may take before it is given up, and the helper's own
// bound beyond it (so that the program's worded end comes first).
constexpr qint64 kAnswerBoundMs = 30 * 1000;
constexpr qint64 kOwnMarginMs = 5000;

// More than a machine has, and longer than any name a backend gives.
inline constexpr int kMaxDevices = 1000;
inline constexpr int kMaxDeviceText = 1024;
// The whole answer: far above kMaxDevices lines of kMaxDeviceText texts
// would be refused anyway.
inline constexpr qsizetype kMaxAnswer = 4 * 1024 * 1024;

inline const helperwire::Wire kWire{"MirlScanSources", 1, "lf", quint32(kMaxAnswer)};

struct RawDevice {
    QByteArray name, vendor, model, type;
};

QByteArray devicesFrame(const QList<RawDevice>& devices);
QByteArray failedFrame(const QByteArray& why);

} // namespace mirl::scanner::sourcewire
