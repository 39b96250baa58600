#include "platform/ui/WorkerProgress.h"

#include "platform/ui/Prompt.h"

#include <QEventLoop>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QThread>

#include <atomic>

namespace mirl::ui {

struct WorkerProgress::State {
    std::atomic_bool cancelled{false};
    std::atomic_int a{0};
    std::atomic_int b{0};
    std::atomic_bool queued{false};
    QPointer<QProgressDialog> target;
    QProgressBar* bar = nullptr;
    Show show;
    Watch watch;

    void showLatest() {
        queued.store(false);
        if (!target) return;
        const int x = a.load();
        const int y = b.load();
        if (!cancelled.load()) show(*target, *bar, x, y);
        if (watch) watch(*target, x, y);
        if (target && target->wasCanceled()) cancelled.store(true);
    }
};

WorkerProgress::WorkerProgress(const QString& objectName, const QString& text, int maximum, QWidget* parent,
                               Show show, Watch watch)
    : progress_(std::make_unique<QProgressDialog>(text, QStringLiteral("Cancel"), 0, maximum, parent)),
      state_(std::make_shared<State>()) {
    QProgressDialog& progress = *progress_;
    progress.setObjectName(objectName);
    progress.setWindowTitle(programTitle());
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setMinimumDuration(0);
    // The bar is set directly: the dialog's own setValue() runs the event
    // loop again from inside a report when the dialog is modal.
    auto* bar = new QProgressBar(&progress);
    bar->setRange(0, maximum);
    bar->setValue(0);
    progress.setBar(bar);

    state_->target = &progress;
    state_->bar = bar;
    state_->show = std::move(show);
    state_->watch = std::move(watch);
    const auto cancel = [&progress, st = state_] {
        st->cancelled.store(true);
        progress.setLabelText(QStringLiteral("Cancelling..."));
    };
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, cancel);
    QObject::connect(&progress, &QDialog::rejected, &progress, cancel);
}

WorkerProgress::~WorkerProgress() = default;

bool WorkerProgress::cancelled() const {
    return state_->cancelled.load();
}

void WorkerProgress::report(int a, int b, bool wait) {
    state_->a.store(a);
    state_->b.store(b);
    const auto show = [st = state_] { st->showLatest(); };
    if (wait) {
        state_->queued.store(true);
        QMetaObject::invokeMethod(progress_.get(), show, Qt::BlockingQueuedConnection);
    } else if (!state_->queued.exchange(true)) {
        QMetaObject::invokeMethod(progress_.get(), show, Qt::QueuedConnection);
    }
}

void WorkerProgress::run(const std::function<void()>& work) {
    QEventLoop loop;
    std::unique_ptr<QThread> worker(QThread::create(work));
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    progress_->show();
    worker->start();
    loop.exec();
    worker->wait();
    progress_->hide();
}

} // namespace mirl::ui
