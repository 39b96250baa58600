#include "workflow/MailTask.h"

#include "platform/mail/MailAction.h"
#include "platform/mail/MailStore.h"

#include <QtConcurrent/QtConcurrentRun>

namespace mirl::workflow {

MailTask::MailTask(QObject* owner) : QObject(owner) {
    connect(&watcher_, &QFutureWatcher<Outcome>::finished, this, [this] { finish(); });
}

MailTask::~MailTask() {
    // The worker ends on its own once it sees the cancel; what it holds it
    // owns (the action is shared with it).
    cancel();
}

bool MailTask::start(std::function<void()> work, std::function<void(const Outcome&)> done) {
    if (running_) return false;
    running_ = true;
    done_ = std::move(done);
    action_ = std::make_shared<mail::MailAction>();
    watcher_.setFuture(QtConcurrent::run([action = action_, work = std::move(work)]() -> Outcome {
        const mail::MailAction::Scope scope(*action);
        try {
            work();
            return std::nullopt;
        } catch (const MirlError& e) {
            return e;
        } catch (const std::exception& e) {
            return MirlError(mail::err::StoreFailure, QStringLiteral("Mail"), QString::fromLocal8Bit(e.what()));
        }
    }));
    return true;
}

void MailTask::cancel() {
    if (!running_) return;
    action_->cancel();
    done_ = nullptr;
    running_ = false;
}

void MailTask::waitForFinished() {
    if (!running_) return;
    watcher_.waitForFinished();
    finish();
}

void MailTask::finish() {
    if (!running_) return;
    running_ = false;
    const Outcome outcome = watcher_.result();
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done(outcome);
}

} // namespace mirl::workflow
