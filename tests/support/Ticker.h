#pragma once
// A timer of the window thread that a test posts beside a command that runs
// its own event loop: it acts mid-command (onTick) and tells how long the
// window thread left it waiting at most, measured from tick to tick (a
// window thread that waits on a device leaves a long gap).

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QProgressDialog>
#include <QTimer>

#include <functional>

namespace mirl::test {

class Ticker {
public:
    Ticker() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 gap = last_.isValid() ? last_.restart() : 0;
            if (!last_.isValid()) last_.start();
            if (measuring_) longest_ = std::max(longest_, gap);
            ++ticks_;
            if (onTick) onTick();
        });
        timer_.start(5);
    }
    std::function<void()> onTick;
    // Gaps count only while on (from the next gap).
    void measure(bool on) { measuring_ = on; }
    bool measuring() const { return measuring_; }
    qint64 longestGapMs() const { return longest_; }
    int ticks() const { return ticks_; }

private:
    QTimer timer_;
    QElapsedTimer last_;
    qint64 longest_ = 0;
    bool measuring_ = false;
    int ticks_ = 0;
};

// Runs the window thread's events until `done` holds, at most `ms`; whether
// it came to hold.
inline bool waitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer since;
    since.start();
    while (!done()) {
        if (since.elapsed() > ms) return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// The progress window of that name on screen now, else null.
QProgressDialog* shownProgress(const char* objectName);

} // namespace mirl::test
