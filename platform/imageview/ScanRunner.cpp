#include "platform/imageview/ScanRunner.h"

#include "platform/scanner/Scanner.h"
#include "platform/ui/Prompt.h"

#include <QEventLoop>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QThread>

#include <atomic>
#include <memory>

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
    QProgressDialog progress(pageText(1), QStringLiteral("Cancel"), 0, 100, parent);
    progress.setObjectName(QStringLiteral("ScanProgress"));
    progress.setWindowTitle(ui::programTitle());
    // The scan fills the document the windows show: nothing else is done
    // meanwhile, but every window keeps painting.
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    // The bar is set directly: the dialog's own setValue() runs the event
    // loop again from inside a report when the dialog is modal.
    auto* bar = new QProgressBar(&progress);
    bar->setRange(0, 100);
    bar->setValue(0);
    progress.setBar(bar);

    auto cancelled = std::make_shared<std::atomic_bool>(false);
    // Cancel, the close box and Escape all stop the run.
    const auto cancel = [&progress, cancelled] {
        cancelled->store(true);
        progress.setLabelText(QStringLiteral("Cancelling..."));
    };
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, cancel);
    QObject::connect(&progress, &QDialog::rejected, &progress, cancel);

    // The latest report travels to the window thread; reports that come
    // while one is on its way replace it, so a fast scanner cannot flood
    // the window thread. One still queued when the run is over is dropped
    // with the progress window.
    struct Latest {
        std::atomic_int page{1};
        std::atomic_int percent{0};
        std::atomic_bool queued{false};
    };
    auto latest = std::make_shared<Latest>();
    QPointer<QProgressDialog> target(&progress);
    const auto show = [target, bar, cancelled, latest] {
        latest->queued.store(false);
        if (!target) return;
        const int page = latest->page.load();
        const int percent = latest->percent.load();
        if (!cancelled->load()) {
            target->setLabelText(pageText(page));
            bar->setValue(percent);
        }
        if (watcher()) watcher()(*target, page, percent);
    };
    QProgressDialog* context = &progress; // outlives the worker
    s.setProgress([context, cancelled, latest, show](int page, int percent) {
        latest->page.store(page);
        latest->percent.store(percent);
        if (!latest->queued.exchange(true)) QMetaObject::invokeMethod(context, show, Qt::QueuedConnection);
        return !cancelled->load();
    });

    long code = scanner::code::Cancelled;
    QEventLoop loop;
    std::unique_ptr<QThread> worker(QThread::create([&s, &code] { code = s.startScan(); }));
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    progress.show();
    worker->start();
    loop.exec();
    worker->wait();
    s.setProgress({});
    progress.hide();
    return code;
}

} // namespace mirl::imageview
