#include "platform/ui/WorkerProgress.h"

#include "platform/ui/Prompt.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace mirl::ui {

namespace {

// Work running now, by its state, and the windows waiting to close.
struct Run {
    const RunningUnder* key;
    QPointer<QWidget> owner;
    std::function<void()> cancel;
};

struct Running {
    QList<Run> runs;
    QList<QPointer<QWidget>> closing;
};

Running& running() {
    static Running r;
    return r;
}

// Closes the windows that asked while work ran, once no work runs and no
// modal dialog is open (a box after the work still uses its window).
void closeWaiting() {
    Running& r = running();
    if (r.closing.isEmpty()) return;
    if (!r.runs.isEmpty() || QApplication::activeModalWidget()) {
        QTimer::singleShot(50, qApp, closeWaiting);
        return;
    }
    const QList<QPointer<QWidget>> windows = std::exchange(r.closing, {});
    for (const QPointer<QWidget>& w : windows)
        if (w) w->close();
}

} // namespace

RunningUnder::RunningUnder(QWidget* owner, std::function<void()> cancel) {
    running().runs.append({this, owner, std::move(cancel)});
}

RunningUnder::~RunningUnder() {
    Running& r = running();
    r.runs.removeIf([this](const Run& run) { return run.key == this; });
    if (r.runs.isEmpty() && !r.closing.isEmpty()) QTimer::singleShot(0, qApp, closeWaiting);
}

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
    : progress_(new QProgressDialog(text, QStringLiteral("Cancel"), 0, maximum, parent)),
      context_(std::make_unique<QObject>()), state_(std::make_shared<State>()), owner_(parent) {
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
    // The window stays, modal, until the work has ended: the work is still
    // using what the windows under it hold.
    const auto cancel = [p = QPointer<QProgressDialog>(&progress), st = state_] {
        st->cancelled.store(true);
        if (!p) return;
        p->setLabelText(QStringLiteral("Cancelling..."));
        if (QPushButton* button = p->findChild<QPushButton*>()) button->setEnabled(false);
        if (st->target && !p->isVisible() && p->property("mirlRunning").toBool()) p->show();
    };
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, cancel);
    QObject::connect(&progress, &QDialog::rejected, &progress, cancel);
}

WorkerProgress::~WorkerProgress() {
    // The owner may have taken its child along already.
    delete progress_.data();
}

bool WorkerProgress::cancelled() const {
    return state_->cancelled.load();
}

void WorkerProgress::report(int a, int b, bool wait) {
    state_->a.store(a);
    state_->b.store(b);
    const auto show = [st = state_] { st->showLatest(); };
    if (wait) {
        state_->queued.store(true);
        QMetaObject::invokeMethod(context_.get(), show, Qt::BlockingQueuedConnection);
    } else if (!state_->queued.exchange(true)) {
        QMetaObject::invokeMethod(context_.get(), show, Qt::QueuedConnection);
    }
}

void WorkerProgress::run(const std::function<void()>& work) {
    const RunningUnder under(owner_, [st = state_] { st->cancelled.store(true); });
    QEventLoop loop;
    std::unique_ptr<QThread> worker(QThread::create(work));
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    bool shown = false;
    const auto showNow = [this, &shown] {
        if (shown || !progress_) return;
        shown = true;
        progress_->setProperty("mirlRunning", true);
        progress_->show();
    };
    worker->start();
    if (showAfterMs_ > 0) {
        // Nothing the user does is taken until there is a window to take it.
        QTimer::singleShot(showAfterMs_, &loop, [&loop] { loop.quit(); });
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!worker->isFinished()) {
        showNow();
        loop.exec();
    }
    worker->wait();
    if (progress_) {
        progress_->setProperty("mirlRunning", false);
        progress_->hide();
    }
}

bool WorkerProgress::closeAfterWork(QWidget* window) {
    Running& r = running();
    bool under = false;
    for (const Run& run : r.runs)
        for (QWidget* w = run.owner; w; w = w->parentWidget())
            if (w == window) {
                run.cancel();
                under = true;
                break;
            }
    if (under && !r.closing.contains(window)) r.closing.append(window);
    return under;
}

bool WorkerProgress::anyRunning() {
    return !running().runs.isEmpty();
}

} // namespace mirl::ui
