/*
 * Builds the outcomes the scanning commands report: the no-scanner box, a failed or cancelled
 * scan, and the notices of a scan that wrote pages. It also runs the scanner selection and
 * preference dialogs, whose thrown MirlErrors become a box tagged with the command.
 */
#include "core/pages/ScannerCommands.h"

#include "platform/base/MirlError.h"
#include "platform/imaging/ImageControls.h"
#include "platform/ui/BoxStyle.h"
#include "platform/ui/Hourglass.h"

namespace mirl::core {

namespace {

// The user's own Cancel (the scanning layer's number for it).
constexpr long kScanCancelled = 9202;

Outcome scanFailed(const QString& tag, const MirlError& e) {
    return Outcome::failed(e, {QStringLiteral("%1 - %2 - %3").arg(tag).arg(e.number()).arg(e.description())});
}

} // namespace

Outcome NoScanner() {
    return Outcome::stopped({QStringLiteral("No TWAIN Compatible Scanner/Driver Detected!"),
                             ui::vbOKOnly | ui::vbCritical, QStringLiteral("Scanning Error")});
}

Outcome ScanFailed(const imaging::ScanControl& scan, long code) {
    // 9202 is the user's Cancel: no box, only a cancelled outcome.
    if (code == kScanCancelled) return Outcome::cancelled();
    const QString why = scan.lastError();
    QString text = QStringLiteral("Scanner Error Return #: %1").arg(code);
    if (!why.isEmpty()) text += QStringLiteral(" - ") + why;
    // The error carries the control's own reason when it gave one, else the whole box text.
    return Outcome::failed(MirlError(code, QStringLiteral("Scanner"), why.isEmpty() ? text : why),
                           {text, ui::vbOKOnly | ui::vbExclamation});
}

Outcome ScanWritten(const imaging::ScanControl& scan, long code) {
    QStringList lines;
    if (code == imaging::ScanControl::kPartlyScanned) {
        const int pages = scan.pagesScanned();
        // pagesScanned counts the pages that came in, so the stop is at the next page: 3 pages
        // gives "stopped at page 4".
        if (pages <= 0) // a control that does not count them
            lines << QStringLiteral("The scan stopped before its last page: the pages before it came in.");
        else if (pages == 1)
            lines << QStringLiteral("The scan stopped at page 2: the 1 page before it came in.");
        else
            lines << QStringLiteral("The scan stopped at page %1: the %2 pages before it came in.")
                         .arg(pages + 1)
                         .arg(pages);
        if (const QString why = scan.lastError(); !why.isEmpty()) lines << why;
    }
    // Notices are added for any code, so a complete scan can still show a box; with no lines at
    // all the outcome is empty.
    lines << scan.notices();
    if (lines.isEmpty()) return {};
    Outcome told;
    told.add(Outcome::stopped({lines.join(QLatin1Char('\n')), ui::vbOKOnly | ui::vbExclamation}));
    return told;
}

Outcome mnuSelectScannerClick(imaging::ScanControl& scan) {
    try {
        if (!scan.scannerAvailable()) return NoScanner();
        scan.selectScanner();
    } catch (const MirlError& e) {
        return scanFailed(QStringLiteral("SelectScan: "), e);
    }
    return {};
}

Outcome mnuScanPrefsClick(imaging::ScanControl& scan) {
    // The preferences are chosen under the hourglass, as the scanner's own
    // dialog expects.
    ui::Hourglass busy;
    Outcome out;
    try {
        // The dialog opens when a source is chosen or one is available; otherwise the no-scanner
        // box becomes the result, and the hourglass stays until the function returns.
        if (scan.scannerChosenOrAvailable())
            scan.scanPreferences();
        else
            out = NoScanner();
    } catch (const MirlError& e) {
        return scanFailed(QStringLiteral("ScanPref: "), e);
    }
    return out;
}

} // namespace mirl::core
