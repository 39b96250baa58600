#include "core/pages/ScannerCommands.h"

#include "platform/base/MirlError.h"
#include "platform/imaging/ImageControls.h"
#include "platform/ui/Busy.h"
#include "platform/ui/Prompt.h"

namespace mirl::core {

namespace {

void failed(const QString& tag, const MirlError& e) {
    ui::MsgBox(QStringLiteral("%1 - %2 - %3").arg(tag).arg(e.number()).arg(e.description()), ui::vbOKOnly);
    ui::setBusy(false);
}

} // namespace

void NoScannerBox() {
    ui::MsgBox(QStringLiteral("No TWAIN Compatible Scanner/Driver Detected!"), ui::vbOKOnly | ui::vbCritical,
               QStringLiteral("Scanning Error"));
}

void mnuSelectScannerClick(imaging::ScanControl& scan) {
    try {
        if (scan.scannerAvailable())
            scan.selectScanner();
        else
            NoScannerBox();
    } catch (const MirlError& e) {
        failed(QStringLiteral("SelectScan: "), e);
    }
}

void mnuScanPrefsClick(imaging::ScanControl& scan) {
    ui::setBusy(true);
    try {
        if (scan.scannerAvailable())
            scan.scanPreferences();
        else
            NoScannerBox();
    } catch (const MirlError& e) {
        failed(QStringLiteral("ScanPref: "), e);
        return;
    }
    ui::setBusy(false);
}

} // namespace mirl::core
