#include "platform/ui/WorkerProgress.h"

#include "platform/ui/Prompt.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QHash>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QShortcut>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <optional>

namespace mirl::ui {

namespace {

// Work running now, by its state, and the windows waiting to close.
struct Run {
    const RunningUnder* key;
    QPointer<QWidget> owner;
    std::function<void()> cancel;
};

struct Closing {
    QPointer<QWidget> window;
    std::function<void()> then; // empty: the window's close
};

struct Running {
    QList<Run> runs;
    QList<Closing> closing;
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
    const QList<Closing> waiting = std::exchange(r.closing, {});
    for (const Closing& c : waiting) {
        if (!c.window) continue;
        if (c.then)
            c.then();
        else
            c.window->close();
    }
}

const char* const kClosesWindow = "mirlClosesWindow";

bool closesWindow(const QObject* o) {
    return o && o->property(kClosesWindow).toBool();
}

bool isInput(QEvent::Type t) {
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

bool isMouse(QEvent::Type t) {
    return t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease ||
           t == QEvent::MouseButtonDblClick || t == QEvent::MouseMove;
}

// A row that may be chosen now: one that opens a submenu, closes a window,
// or moves or sizes a child window (its window menu).
bool rowPasses(const QMenu* menu, const QAction* row) {
    return !row || row->menu() || closesWindow(row) ||
           qobject_cast<const QMdiSubWindow*>(menu->parentWidget());
}

// Takes the input of every window but the windows of work running and the
// ways to close windows, while a window of ModalToWork is up.
class Gate : public QObject {
public:
    QList<QPointer<QWidget>> windows;
    // Modal dialogs open before the work began: they take nothing either,
    // also before the window of the work shows.
    QList<QPointer<QWidget>> under;

    ~Gate() override {
        // The work is over: every row shows as its window set it again.
        for (auto it = greyed_.cbegin(); it != greyed_.cend(); ++it)
            restore(it.value());
    }

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        const QEvent::Type type = event->type();
        // A menu opened meanwhile shows as usable only the rows that can be
        // chosen now, so a row that would do nothing reads so.
        if (type == QEvent::Show || type == QEvent::Hide) {
            if (auto* menu = qobject_cast<QMenu*>(target); menu && !inWorkWindow(menu)) {
                if (type == QEvent::Show)
                    grey(menu);
                else
                    restore(greyed_.take(menu));
            }
            return false;
        }
        if (!isInput(type)) return false;
        if (type == QEvent::Shortcut) {
            // A shortcut goes to its own object; the window it belongs to
            // decides (Escape of a progress window is its Cancel).
            const QObject* owner = qobject_cast<QShortcut*>(target) ? target->parent() : target;
            return !(closesWindow(target) || qobject_cast<QMenuBar*>(target) || inWorkWindow(owner));
        }
        auto* w = qobject_cast<QWidget*>(target);
        // The window system's window passes it on to a widget, judged then.
        if (!w) return false;
        return !passes(w, event);
    }

private:
    void grey(QMenu* menu) {
        QList<QPointer<QAction>>& rows = greyed_[menu];
        for (QAction* row : menu->actions())
            if (!row->isSeparator() && row->isEnabled() && !rowPasses(menu, row)) {
                row->setEnabled(false);
                rows << row;
            }
    }
    static void restore(const QList<QPointer<QAction>>& rows) {
        for (const QPointer<QAction>& row : rows)
            if (row) row->setEnabled(true);
    }

    QHash<QMenu*, QList<QPointer<QAction>>> greyed_;

    bool inWorkWindow(const QObject* target) const {
        const auto* w = qobject_cast<const QWidget*>(target);
        if (!w) return false;
        const QWidget* top = w->window();
        for (const QPointer<QWidget>& window : windows)
            if (window && (window == top || window->isAncestorOf(w))) return true;
        // A box or question opened while the work runs is modal itself.
        const QWidget* modal = QApplication::activeModalWidget();
        return modal && !under.contains(modal) && (modal == top || modal->isAncestorOf(w));
    }

    bool passes(QWidget* w, QEvent* event) const {
        const QEvent::Type type = event->type();
        if (inWorkWindow(w)) return true;
        // The menus: opened and walked freely; chosen only for a row above.
        if (qobject_cast<QMenuBar*>(w))
            return isMouse(type) || type == QEvent::KeyPress || type == QEvent::KeyRelease;
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            if (type == QEvent::MouseButtonRelease)
                return rowPasses(menu,
                                 menu->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
            if (isMouse(type)) return true;
            if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
                switch (static_cast<QKeyEvent*>(event)->key()) {
                case Qt::Key_Up:
                case Qt::Key_Down:
                case Qt::Key_Left:
                case Qt::Key_Right:
                case Qt::Key_Escape:
                    return true;
                case Qt::Key_Return:
                case Qt::Key_Enter:
                case Qt::Key_Space:
                case Qt::Key_Select:
                    return rowPasses(menu, menu->activeAction());
                default:
                    return false; // a row's letter would choose it
                }
            }
            return false;
        }
        if (!isMouse(type)) return false;
        // A child window's frame: its title bar with the close box, and,
        // maximized, the close box in the menu bar.
        if (qobject_cast<QMdiSubWindow*>(w) || w->inherits("QMdi::ControllerWidget") ||
            w->inherits("QMdi::ControlLabel"))
            return true;
        return closesWindow(w);
    }
};

Gate*& gate() {
    static Gate* g = nullptr;
    return g;
}

} // namespace

ModalToWork::ModalToWork(QWidget& window) {
    // Under a modal dialog the window is application-modal, as that dialog
    // is; the gate keeps the dialog from taking input until it shows.
    under_ = QApplication::activeModalWidget();
    window.setWindowModality(under_ ? Qt::ApplicationModal : Qt::NonModal);
    window_ = &window;
    Gate*& g = gate();
    if (!g) {
        g = new Gate;
        qApp->installEventFilter(g);
    }
    g->windows.append(window_);
    if (under_) g->under.append(under_);
}

ModalToWork::~ModalToWork() {
    Gate*& g = gate();
    if (!g) return;
    QWidget* mine = window_.data();
    // A window its owner took along is gone from the list as well.
    g->windows.removeIf([mine](const QPointer<QWidget>& w) { return !w || w == mine; });
    if (under_) g->under.removeOne(under_);
    g->under.removeIf([](const QPointer<QWidget>& w) { return !w; });
    if (!g->windows.isEmpty()) return;
    delete g;
    g = nullptr;
}

void letCloseDuringWork(QObject* rowOrButton) {
    rowOrButton->setProperty(kClosesWindow, true);
}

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
    std::atomic_bool byClose{false};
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

bool WorkerProgress::cancelledByClose() const {
    return state_->byClose.load();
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
    const RunningUnder under(owner_, [st = state_] {
        if (!st->cancelled.load()) st->byClose.store(true);
        st->cancelled.store(true);
    });
    QEventLoop loop;
    std::unique_ptr<QThread> worker(QThread::create(work));
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    bool shown = false;
    std::optional<ModalToWork> modal;
    const auto showNow = [this, &shown, &modal] {
        if (shown || !progress_) return;
        shown = true;
        progress_->setProperty("mirlRunning", true);
        modal.emplace(*progress_);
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

bool WorkerProgress::closeAfterWork(QWidget* window, std::function<void()> then) {
    Running& r = running();
    bool under = false;
    for (const Run& run : r.runs)
        for (QWidget* w = run.owner; w; w = w->parentWidget())
            if (w == window) {
                run.cancel();
                under = true;
                break;
            }
    if (!under) return false;
    for (Closing& c : r.closing)
        if (c.window == window) {
            // The later way out is the one taken (an exit after a close).
            if (then) c.then = std::move(then);
            return true;
        }
    r.closing.append({window, std::move(then)});
    return true;
}

} // namespace mirl::ui
