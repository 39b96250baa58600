#include "platform/imageview/ScanRunner.h"

#include "platform/scanner/Scanner.h"
#include "platform/ui/WorkerProgress.h"

#include <QProgressBar>
#include <QProgressDialog>

namespace mirl::imageview {
namespace {

ScanProgressWatcher& watcher() {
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
        return !progress.cancelled();
    });
    long code = scanner::code::Cancelled;
    progress.run([&s, &code] { code = s.startScan(); });
    s.setProgress({});
    return code;
}

} // namespace mirl::imageview
