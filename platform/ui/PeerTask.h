#pragma once
// One user action on an outside server, run on a worker thread so that its
// window keeps painting and answering while the server is slow: a folder
// tree filled, a message loaded, a directory listed, a document sent or
// fetched. The work runs inside a PeerAction (one deadline, cancellable);
// its outcome comes back on the window's thread. When the window closes
// first, the action is cancelled and its outcome dropped. No event loop
// runs inside a wait, so no timer of the program acts in the middle of one.
//
// A task runs one action at a time; a window chains the steps of a longer
// run (each document of a drop) by starting the next one from `done`.
// The tasks of the whole program can be counted and cancelled: the log-out
// lets none of them go on under the next user.

#include "platform/base/MirlError.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace mirl {
class PeerAction;
}

namespace mirl::ui {

class PeerTask : public QObject {
    Q_OBJECT
public:
    using Outcome = std::optional<MirlError>;

    // An exception of the work that is no MirlError comes back as one with
    // `number` and `source`.
    PeerTask(QObject* owner, const QString& source, long number);
    ~PeerTask() override;

    bool running() const { return running_; }
    // Runs `work` on a worker thread inside a new action, then `done` on
    // this object's thread with the MirlError `work` threw (none when it
    // finished). `work` must touch no window. One action at a time: returns
    // false, starting nothing, while one runs.
    bool start(std::function<void()> work, std::function<void(const Outcome&)> done);
    // The same for work that gives a value: `done` gets the outcome and
    // what `work` returned (a default value when it threw).
    template <typename Work, typename Done>
    bool fetch(Work work, Done done) {
        using T = std::invoke_result_t<Work&>;
        auto got = std::make_shared<T>();
        return start([work = std::move(work), got]() mutable { *got = work(); },
                     [done = std::move(done), got](const Outcome& e) mutable { done(e, *got); });
    }
    // Cancels the running action; its `done` never runs, and cancelled()
    // is emitted instead, so that the window puts its controls back.
    void cancel();
    // Blocks until the running action ends and its `done` has run (tests).
    void waitForFinished();

    // Work that no window runs (a command of the main window) gets a task of
    // its own, which goes once its `done` has run, or with `owner`.
    static void startDetached(QObject* owner, const QString& source, long number, std::function<void()> work,
                              std::function<void(const Outcome&)> done);

    // The tasks of the program that run now.
    static int runningCount();
    // Cancels every running task (their `done` never runs; each emits cancelled()).
    static void cancelAll();
    // Blocks until no task runs, the tasks that `done` starts included (tests).
    static void waitForAll();

signals:
    void cancelled();

private:
    void finish();
    bool drop();
    QString source_;
    long number_;
    std::shared_ptr<PeerAction> action_;
    QFutureWatcher<Outcome> watcher_;
    std::function<void(const Outcome&)> done_;
    bool running_ = false;
};

} // namespace mirl::ui
