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

#include <QString>

#include <functional>
#include <memory>

class QProgressBar;
class QProgressDialog;
class QWidget;

namespace mirl::ui {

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
    // From the work: with `wait`, the work goes on only after the report was
    // shown and watched, so what the watcher does acts on the next step.
    void report(int a, int b, bool wait = false);
    // Shows the window, runs `work` on a worker thread until it returns and
    // hides the window. A report still queued then is dropped with it.
    void run(const std::function<void()>& work);

private:
    struct State;
    std::unique_ptr<QProgressDialog> progress_;
    std::shared_ptr<State> state_;
};

} // namespace mirl::ui
