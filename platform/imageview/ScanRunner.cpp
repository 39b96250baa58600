/*
 * Runs a scan, and a reading of the source's options, on a worker thread under a
 * ui::WorkerProgress window, putting a progress callback on the scanner for the run and clearing
 * it afterwards. The callback passes page and percent to the window and returns false once the
 * user has cancelled. A file-wide watcher, set by setScanProgressWatcher, sees each report after
 * the window does. describeWithProgress catches the worker's exception and rethrows it on the
 * calling thread, turning a Cancelled caused by a close into ClosedMidRead.
 */
#include "platform/imageview/ScanRunner.h"

#include "platform/scanner/Scanner.h"
#include "platform/ui/WorkerProgress.h"

#include <QProgressBar>
#include <QProgressDialog>

#include <exception>

namespace mirl::imageview {
namespace {

ScanProgressWatcher& watcher() {
    // A function-local static, made on first use.
    static ScanProgressWatcher w;
    return w;
}

QString pageText(int page) {
    return QStringLiteral("Scanning page %1...").arg(page);
}

} // namespace

void setScanProgressWatcher(ScanProgressWatcher w) {
    watcher() = std::move(w);
}

long scanWithProgress(scanner::Scanner& s, QWidget* parent) {
    // The scan fills the document the windows show: nothing else is done
    // meanwhile, but every window keeps painting.
    ui::WorkerProgress progress(
        QStringLiteral("ScanProgress"), pageText(1), 100, parent,
        [](QProgressDialog& d, QProgressBar& bar, int page, int percent) {
            d.setLabelText(pageText(page));
            bar.setValue(percent);
        },
        [](QProgressDialog& d, int page, int percent) {
            if (watcher()) watcher()(d, page, percent);
        });
    s.setProgress([&progress](int page, int percent) {
        progress.report(page, percent);
        // false asks the scanner to stop.
        return !progress.cancelled();
    });
    // Stays Cancelled when the worker never assigns it.
    long code = scanner::code::Cancelled;
    progress.run([&s, &code] { code = s.startScan(); });
    // Cleared because the callback refers to progress, which is destroyed on return.
    s.setProgress({});
    return code;
}

QList<scanner::ScanOption> describeWithProgress(scanner::Scanner& s, QWidget* parent) {
    ui::WorkerProgress progress(
        QStringLiteral("ScanSettingsProgress"),
        QStringLiteral("Reading the settings of the scanner \"%1\"...").arg(s.source()), 0, parent,
        [](QProgressDialog&, QProgressBar&, int, int) {});
    // A read that ends within 500 ms shows no window.
    progress.setShowAfter(500);
    s.setProgress([&progress](int, int) { return !progress.cancelled(); });
    QList<scanner::ScanOption> options;
    // The exception is caught on the worker and kept here, to be rethrown on this thread.
    std::exception_ptr failed;
    progress.run([&] {
        try {
            options = s.describeOptions();
        } catch (...) {
            failed = std::current_exception();
        }
    });
    s.setProgress({});
    // Only a Cancelled MirlError while the window was closing becomes ClosedMidRead; anything else
    // is rethrown unchanged below.
    if (failed && progress.cancelledByClose()) {
        try {
            std::rethrow_exception(failed);
        } catch (const MirlError& e) {
            if (e.number() == scanner::code::Cancelled)
                throw ClosedMidRead(e.number(), e.source(), e.description());
        } catch (...) {
        }
    }
    if (failed) std::rethrow_exception(failed);
    return options;
}

} // namespace mirl::imageview
