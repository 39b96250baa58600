// MirlScanSources: SANE's list of the scanners this machine reaches, on
// standard output (SourceWire.h). The programs run it instead of listing in
// their own process: a backend may wait minutes on a network host that
// accepts and never answers, and SANE gives no way to stop it, but this
// process can be killed, and ends itself at its bound (HelperSide.h). Its
// SANE state dies with it; the program itself never loads SANE
// (MirlScanDevice does the rest, the same way).

#include "platform/base/HelperSide.h"
#include "platform/base/Sanitized.h"
#include "platform/scanner/SourceWire.h"

#include <sane/sane.h>

MIRL_CRASHES_END_BY_THEIR_SIGNAL()

namespace {

QByteArray text(const char* s) {
    return s ? QByteArray(s) : QByteArray("");
}

} // namespace

int main() {
    using namespace mirl;
    using namespace mirl::scanner;
    helperside::begin(sourcewire::kAnswerBoundMs + sourcewire::kOwnMarginMs);
    SANE_Int version = 0;
    const SANE_Status started = sane_init(&version, nullptr);
    if (started != SANE_STATUS_GOOD) {
        helperside::put(sourcewire::failedFrame(text(sane_strstatus(started))));
        return 1;
    }
    const SANE_Device** list = nullptr;
    const SANE_Status listed = sane_get_devices(&list, SANE_FALSE);
    bool ok = true;
    if (listed != SANE_STATUS_GOOD) {
        ok = helperside::put(sourcewire::failedFrame(text(sane_strstatus(listed))));
    } else {
        QList<sourcewire::RawDevice> devices;
        for (std::size_t n = 0; list && list[n] && devices.size() < sourcewire::kMaxDevices; ++n)
            devices.append({text(list[n]->name).left(sourcewire::kMaxDeviceText),
                            text(list[n]->vendor).left(sourcewire::kMaxDeviceText),
                            text(list[n]->model).left(sourcewire::kMaxDeviceText),
                            text(list[n]->type).left(sourcewire::kMaxDeviceText)});
        ok = helperside::put(sourcewire::devicesFrame(devices));
    }
    // The answer is out before SANE is let go, which may take a while.
    sane_exit();
    return ok && listed == SANE_STATUS_GOOD ? 0 : 1;
}
