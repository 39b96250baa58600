#pragma once
// A timer of the window thread that a test posts beside a command that runs
// its own event loop: it acts mid-command (onTick) and tells whether the
// window thread kept answering meanwhile. Beside it, a timer of the same
// period ticks on a thread of its own (the control): a window thread that
// waits on a device or a helper, even in slices with events between, falls
// far behind the control, while a machine's load slows the two alike. So
// the verdict counts ticks against the control, never milliseconds.
//
//   Ticker ticker;
//   ticker.onTick = [&] { ticker.measure(shownProgress("ScanProgress") && ...); ... };
//   ticker.onStall = [&] { helpers.endAll(); };
//   ... the command ...
//   EXPECT_TRUE(ticker.keptPace()) << ticker.pace();

#include "tests/support/SuiteTime.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace mirl::test {

class Ticker {
public:
    static constexpr int kPeriodMs = 5;
    // Control ticks the window thread may be left waiting while measured:
    // about ten seconds on a quiet machine, far past what any load keeps a
    // thread that has nothing else to do from its timer.
    static constexpr int kStallTicks = 2000;
    // While measured, the window thread ticks at least once for this many
    // control ticks (beyond a few at the edges).
    static constexpr int kPaceRatio = 10;

    Ticker() : control_(std::make_unique<QThread>()), controlTimer_(std::make_unique<QTimer>()) {
        // From now: a wait before the first tick counts too.
        last_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 gap = last_.restart();
            if (measuring_) {
                longest_ = std::max(longest_, gap);
                ++windowMeasured_;
            }
            windowTicks_.fetch_add(1);
            ++ticks_;
            if (onTick) onTick();
        });
        timer_.start(kPeriodMs);
        controlTimer_->moveToThread(control_.get());
        QObject::connect(controlTimer_.get(), &QTimer::timeout, controlTimer_.get(),
                         [this] { controlTick(); });
        QObject::connect(control_.get(), &QThread::started, controlTimer_.get(),
                         [t = controlTimer_.get()] { t->start(kPeriodMs); });
        control_->start();
    }
    ~Ticker() {
        // Its timer stops on its own thread, before that ends.
        QMetaObject::invokeMethod(controlTimer_.get(), &QTimer::stop, Qt::BlockingQueuedConnection);
        control_->quit();
        control_->wait();
    }
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    std::function<void()> onTick;
    // Called once, on the control's thread, when the window thread was left
    // waiting kStallTicks while measured: it ends what holds the window
    // thread (a helper's kill, HelperWatch::endAll), so that the test goes
    // on to fail instead of hanging. Set before measuring.
    std::function<void()> onStall;

    // Ticks count only while on (from the next tick).
    void measure(bool on) { measuring_ = on; }
    bool measuring() const { return measuring_; }
    int ticks() const { return ticks_; }
    // The control's ticks since the start, measured or not: a clock that
    // a machine's load slows as it slows the window thread.
    int controlTicks() const { return controlAll_.load(); }
    // The window thread's longest wait while measured, in milliseconds: for
    // a failure's message only, as the machine's load alone makes it long.
    qint64 longestGapMs() const { return longest_; }

    // While measured, the window thread ticked at least once for every
    // kPaceRatio ticks of the control, and was never left waiting
    // kStallTicks of them.
    bool keptPace() const {
        return !stalled_ && controlMeasured_ <= kPaceRatio * windowMeasured_ + 2 * kPaceRatio;
    }
    // What was counted, for a failure's message.
    std::string pace() const {
        return "while measured, the window thread ticked " + std::to_string(windowMeasured_) +
               " times against the control's " + std::to_string(controlMeasured_.load()) +
               "; it waited at most " + std::to_string(longestWait_.load()) + " control ticks (" +
               std::to_string(longest_) + " ms)" + (stalled_ ? ", and was given up" : "");
    }

private:
    void controlTick() {
        controlAll_.fetch_add(1);
        const int seen = windowTicks_.load();
        if (!measuring_) {
            lastSeen_ = seen;
            waited_ = 0;
            return;
        }
        controlMeasured_.fetch_add(1);
        if (seen != lastSeen_) {
            lastSeen_ = seen;
            waited_ = 0;
            return;
        }
        longestWait_.store(std::max(longestWait_.load(), ++waited_));
        if (waited_ == kStallTicks && !stalled_.exchange(true) && onStall) onStall();
    }

    QTimer timer_;
    QElapsedTimer last_;
    qint64 longest_ = 0;
    std::atomic<bool> measuring_{false};
    int ticks_ = 0;
    int windowMeasured_ = 0;
    std::atomic<int> windowTicks_{0};
    std::atomic<int> controlMeasured_{0};
    std::atomic<int> controlAll_{0};
    std::atomic<int> longestWait_{0};
    std::atomic<bool> stalled_{false};
    // The control's own, on its thread.
    int lastSeen_ = 0;
    int waited_ = 0;
    std::unique_ptr<QThread> control_;
    std::unique_ptr<QTimer> controlTimer_;
};

// Runs the window thread's events until `done` holds, or until the suite's
// time for waiting is up (SuiteTime.h); whether it came to hold.
inline bool waitUntil(const std::function<bool()>& done) {
    while (!done()) {
        if (timeUp()) return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// The progress window of that name on screen now, else null.
QProgressDialog* shownProgress(const char* objectName);

} // namespace mirl::test
