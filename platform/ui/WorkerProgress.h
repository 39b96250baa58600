#pragma once
// Long work on a worker thread under a modal progress window with Cancel:
// the windows keep painting, and Cancel, the close box and Escape set a flag
// the work reads at its next step.
//
//   ui::WorkerProgress p(QStringLiteral("PrintProgress"), text, total, owner,
//                        [](QProgressDialog& d, QProgressBar& bar, int a, int b) { ... });
//   p.run([&] { for (...) { if (p.cancelled()) break; ...; p.report(done, total); } });
//
// Reports travel to the window thread; one that comes while another is on
// its way replaces it, so fast work cannot flood the window thread.
//
// The progress window belongs to the owner window; a window that closes
// while work runs under it asks closeAfterWork() first, which cancels the
// work and closes the window once every run has ended, so nothing a run
// still uses goes while it runs. The progress window is modal to the
// windows but for their closes (ModalToWork), so those come through.

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QObject;
class QProgressBar;
class QProgressDialog;
class QWidget;

namespace mirl::ui {

// Shows a window of work running (a progress window) modal to every other
// window, as an application-modal window is, but for the ways to close
// them: a close box, the window manager's close of a window and the rows
// and buttons given to letCloseDuringWork() come through, so that a window
// closed meanwhile cancels the work it runs under first (closeAfterWork)
// and then closes. Under a modal dialog open before it, it is
// application-modal, as that dialog is, and that dialog takes no input
// before it shows either. While it lives, from before the window shows
// until after it hides.
class ModalToWork {
public:
    explicit ModalToWork(QWidget& window);
    ~ModalToWork();
    ModalToWork(const ModalToWork&) = delete;
    ModalToWork& operator=(const ModalToWork&) = delete;

private:
    QPointer<QWidget> window_;
    QPointer<QWidget> under_; // the modal dialog open before it
};

// Marks a menu row or a button that closes its window (or the program), so
// that it stays usable under a window of ModalToWork.
void letCloseDuringWork(QObject* rowOrButton);

// Marks work that runs under `owner` while it lives, for
// WorkerProgress::closeAfterWork: a window closed meanwhile calls `cancel`
// and closes once the work is over. Window thread only.
class RunningUnder {
public:
    RunningUnder(QWidget* owner, std::function<void()> cancel);
    ~RunningUnder();
    RunningUnder(const RunningUnder&) = delete;
    RunningUnder& operator=(const RunningUnder&) = delete;
};

class WorkerProgress {
public:
    // Shows a report on the window thread (label and bar); not called once
    // the user has cancelled, so "Cancelling..." stays.
    using Show = std::function<void(QProgressDialog& progress, QProgressBar& bar, int a, int b)>;
    // Called on the window thread after each report was shown, cancelled or
    // not: tests press Cancel here, as a user would.
    using Watch = std::function<void(QProgressDialog& progress, int a, int b)>;

    WorkerProgress(const QString& objectName, const QString& text, int maximum, QWidget* parent, Show show,
                   Watch watch = {});
    ~WorkerProgress();
    WorkerProgress(const WorkerProgress&) = delete;
    WorkerProgress& operator=(const WorkerProgress&) = delete;

    // Any thread.
    bool cancelled() const;
    // Cancelled because the window it runs under closes (closeAfterWork),
    // not by the user's Cancel.
    bool cancelledByClose() const;
    // From the work: with `wait`, the work goes on only after the report was
    // shown and watched, so what the watcher does acts on the next step.
    void report(int a, int b, bool wait = false);
    // Shows the window, runs `work` on a worker thread until it returns and
    // hides the window. A report still queued then is dropped with it.
    void run(const std::function<void()>& work);
    // The window shows only after this long (user input waits meanwhile), so
    // short work does not flash it.
    void setShowAfter(int ms) { showAfterMs_ = ms; }

    // For a window about to close: when work runs under it (its progress
    // window is the window's or a child's), cancels that work and returns
    // true; the window is closed again once no work runs and no modal
    // dialog is open (or, given, `then` runs instead while the window
    // lives). The close event is then to be ignored.
    static bool closeAfterWork(QWidget* window, std::function<void()> then = {});

private:
    struct State;
    QPointer<QProgressDialog> progress_;
    std::unique_ptr<QObject> context_;
    std::shared_ptr<State> state_;
    QPointer<QWidget> owner_;
    int showAfterMs_ = 0;
};

} // namespace mirl::ui
