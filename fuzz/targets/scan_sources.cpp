// What the scanner list's helper answers, read back through the helpers'
// one wire: only one whole frame within the bounds is taken, and what is
// taken, written again as the helper writes it, reads back the same. A line
// of SANE's log names at most one backend, by a plain name.

#include "FuzzSupport.h"

#include "platform/scanner/SourceList.h"
#include "platform/scanner/SourceWire.h"

using namespace mirl;
using namespace mirl::scanner;

namespace {

// A text as the helper would send it; `fits` goes false for one that has
// grown past the bound (bytes that were no text come back as three-byte
// replacement characters).
QByteArray raw(const QString& s, bool& fits) {
    const QByteArray b = s.toLocal8Bit();
    fits = fits && b.size() <= sourcewire::kMaxDeviceText;
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    const QByteArray input = fuzz::bytes(data, size);
    const SourceList list = readSourceList(input);
    fuzz::check(list.devices.size() <= sourcewire::kMaxDevices, "more devices than the bound");
    QByteArray again;
    bool fits = true;
    switch (list.kind) {
    case SourceList::Kind::Complete: {
        QList<sourcewire::RawDevice> devices;
        for (const DeviceInfo& d : list.devices) {
            fuzz::check(!d.name.isEmpty(), "a device without a name");
            devices.append({raw(d.name, fits), raw(d.vendor, fits), raw(d.model, fits), raw(d.type, fits)});
        }
        if (fits) again = sourcewire::devicesFrame(devices);
        break;
    }
    case SourceList::Kind::Failed:
        fuzz::check(list.devices.isEmpty(), "devices beside a failure");
        again = sourcewire::failedFrame(raw(list.failure, fits));
        break;
    case SourceList::Kind::Broken:
        fuzz::check(list.devices.isEmpty() && list.failure.isEmpty(), "a broken answer kept something");
        break;
    }
    if (list.kind != SourceList::Kind::Broken && fits) {
        const SourceList reread = readSourceList(again);
        fuzz::check(reread.kind == list.kind, "an answer changed its kind when written again");
        fuzz::check(reread.devices == list.devices, "devices changed when written again");
        fuzz::check(reread.failure == list.failure, "the failure changed when written again");
    }
    for (const QByteArray& line : input.split('\n')) {
        const QString backend = askedBackend(line);
        fuzz::check(backend.size() <= 64, "a backend name longer than any");
        for (const QChar c : backend)
            fuzz::check(c.isLetterOrNumber() || QStringLiteral("_.+-").contains(c),
                        "a backend name with odd characters");
    }
    return 0;
}
