#pragma once
// One user action on the mail stores (filling a folder tree, opening a
// folder, loading a message), run on a worker thread so that a window keeps
// painting and answering while a server is slow. The action's store calls
// share one deadline (mail::MailAction); its outcome comes back on the
// window's thread. When the window closes first, the action is cancelled
// and its outcome dropped.

#include "platform/base/MirlError.h"

#include <QFutureWatcher>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace mirl::mail {
class MailAction;
}

namespace mirl::workflow {

class MailTask : public QObject {
    Q_OBJECT
public:
    using Outcome = std::optional<MirlError>;

    explicit MailTask(QObject* owner);
    ~MailTask() override;

    bool running() const { return running_; }
    // Runs `work` on a worker thread inside a new action, then `done` on
    // this object's thread with the MirlError `work` threw (none when it
    // finished). `work` must touch no window. One action at a time: returns
    // false, starting nothing, while one runs.
    bool start(std::function<void()> work, std::function<void(const Outcome&)> done);
    // Cancels the running action; its `done` never runs.
    void cancel();
    // Blocks until the running action ends and its `done` has run (tests).
    void waitForFinished();

private:
    void finish();
    std::shared_ptr<mail::MailAction> action_;
    QFutureWatcher<Outcome> watcher_;
    std::function<void(const Outcome&)> done_;
    bool running_ = false;
};

} // namespace mirl::workflow
