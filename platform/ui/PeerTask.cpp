#include "platform/ui/PeerTask.h"

#include "platform/base/ErrorNumbers.h"
#include "platform/base/PeerAction.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <new>
#include <vector>

namespace mirl::ui {

namespace {

// Every task alive, on the window thread.
std::vector<PeerTask*>& tasks() {
    static std::vector<PeerTask*> all;
    return all;
}

} // namespace

PeerTask::PeerTask(QObject* owner, const QString& source, long number)
    : QObject(owner), source_(source), number_(number) {
    tasks().push_back(this);
    connect(&watcher_, &QFutureWatcher<Outcome>::finished, this, [this] { finish(); });
}

PeerTask::~PeerTask() {
    // The worker ends on its own once it sees the cancel; what it holds it
    // owns (the action is shared with it). Nothing is emitted: the window
    // is going.
    drop();
    std::erase(tasks(), this);
}

bool PeerTask::start(std::function<void()> work, std::function<void(const Outcome&)> done) {
    if (running_) return false;
    running_ = true;
    done_ = std::move(done);
    action_ = std::make_shared<PeerAction>();
    watcher_.setFuture(QtConcurrent::run(
        [action = action_, work = std::move(work), source = source_, number = number_]() -> Outcome {
            const PeerAction::Scope scope(*action);
            try {
                work();
                return std::nullopt;
            } catch (const MirlError& e) {
                return e;
            } catch (const std::bad_alloc&) {
                return MirlError(err::OutOfMemory, source, QStringLiteral("Out of memory"));
            } catch (const std::exception& e) {
                return MirlError(number, source, QString::fromLocal8Bit(e.what()));
            }
        }));
    return true;
}

bool PeerTask::drop() {
    if (!running_) return false;
    action_->cancel();
    done_ = nullptr;
    running_ = false;
    return true;
}

void PeerTask::cancel() {
    if (drop()) emit cancelled();
}

void PeerTask::waitForFinished() {
    if (!running_) return;
    watcher_.waitForFinished();
    finish();
}

void PeerTask::finish() {
    // A finish signal of an earlier, cancelled run may come after a new run
    // started: only the current future's own end counts.
    if (!running_ || !watcher_.future().isFinished()) return;
    running_ = false;
    const Outcome outcome = watcher_.result();
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done(outcome);
}

void PeerTask::startDetached(QObject* owner, const QString& source, long number, std::function<void()> work,
                             std::function<void(const Outcome&)> done) {
    auto* task = new PeerTask(owner, source, number);
    task->start(std::move(work), [task, done = std::move(done)](const Outcome& e) {
        task->deleteLater();
        if (done) done(e);
    });
}

int PeerTask::runningCount() {
    return int(std::count_if(tasks().begin(), tasks().end(), [](const PeerTask* t) { return t->running(); }));
}

void PeerTask::cancelAll() {
    for (PeerTask* t : std::vector<PeerTask*>(tasks()))
        t->cancel();
}

void PeerTask::waitForAll() {
    while (true) {
        const auto& all = tasks();
        const auto it = std::find_if(all.begin(), all.end(), [](const PeerTask* t) { return t->running(); });
        if (it == all.end()) return;
        (*it)->waitForFinished();
    }
}

} // namespace mirl::ui
