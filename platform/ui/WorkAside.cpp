#include "platform/ui/WorkAside.h"

#include "platform/ui/Busy.h"
#include "platform/ui/WorkerProgress.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QSemaphore>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>
#include <vector>

namespace mirl::ui {
namespace {

class Aside;

// Every aside whose `then` has not run, on the window thread.
std::vector<Aside*>& asides() {
    static std::vector<Aside*> all;
    return all;
}

// What the worker leaves; its own copy outlives an aside that went.
struct Left {
    std::optional<MirlError> failed;
    QSemaphore ended; // released once the work is over
};

class Aside final : public QObject {
public:
    Aside(QWidget* owner, std::function<void()> work, AsideEnd then)
        : QObject(owner), owner_(owner), then_(std::move(then)), wasBusy_(isBusy()),
          shown_(owner->isVisible()) {
        asides().push_back(this);
        setBusy(true);
        // A window of its own that never shows: the gate lets nothing else in.
        modal_.emplace(gateWindow_);
        auto left = std::make_shared<Left>();
        left_ = left;
        // The run holds what it uses; an aside gone before its end leaves it
        // to finish untold.
        connect(&watcher_, &QFutureWatcher<void>::finished, this, &Aside::finish);
        watcher_.setFuture(QtConcurrent::run([left, work = std::move(work)] {
            try {
                work();
            } catch (...) {
                left->failed = currentError(QString(), QStringLiteral("Unknown failure"));
            }
            left->ended.release();
        }));
    }
    ~Aside() override {
        // With its window: nothing more is told.
        release();
    }

    // Tests: blocks until the work has ended on its thread, then finishes.
    // (A wait on the future would run work not yet begun on this thread.)
    void finishNow() {
        left_->ended.acquire();
        finish();
    }

private:
    void finish() {
        if (done_) return;
        release();
        const std::optional<MirlError> failed = left_->failed;
        AsideEnd then = std::move(then_);
        // Closed meanwhile: hidden since the command began.
        const bool told = owner_ && (owner_->isVisible() || !shown_);
        deleteLater();
        if (told && then) then(failed);
    }

    void release() {
        if (done_) return;
        done_ = true;
        std::erase(asides(), this);
        modal_.reset();
        setBusy(wasBusy_);
    }

    QPointer<QWidget> owner_;
    AsideEnd then_;
    bool wasBusy_;
    bool shown_;
    bool done_ = false;
    QWidget gateWindow_;
    std::optional<ModalToWork> modal_;
    std::shared_ptr<Left> left_;
    QFutureWatcher<void> watcher_;
};

} // namespace

void workAside(QWidget* owner, std::function<void()> work, AsideEnd then) {
    new Aside(owner, std::move(work), std::move(then));
}

int asidesRunning() {
    return int(asides().size());
}

void finishAsides() {
    while (!asides().empty())
        asides().front()->finishNow();
}

} // namespace mirl::ui
