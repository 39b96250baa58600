#pragma once
// The single-shot timers of the program's waits on other programs and
// stations: a question's bound, a hand-off's hand-over time, the moment
// before a wait window shows, the steps of a wait for a lock. Each is a
// precise QTimer; while a test holds a HandClock, those started meanwhile
// count on that clock instead and fire only as the test moves it on, so a
// test sees each bound pass, and not pass, without waiting for it.

#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

namespace mirl {

class HandClock;

class WaitTimer final : public QObject {
public:
    // `fire` runs on this object's thread once the time has passed.
    explicit WaitTimer(std::function<void()> fire, QObject* parent = nullptr);
    ~WaitTimer() override;

    // Starts it, or starts it again, `ms` from now.
    void start(int ms);
    void stop();

private:
    friend class HandClock;
    std::function<void()> fire_;
    QTimer timer_;
    HandClock* hand_ = nullptr;
    qint64 due_ = 0;
};

// Tests: while one lives, WaitTimers started meanwhile count on it. Those
// still waiting when it goes never fire.
class HandClock {
public:
    HandClock();
    ~HandClock();
    HandClock(const HandClock&) = delete;
    HandClock& operator=(const HandClock&) = delete;

    // Moves it on by `ms`, firing, at their moments and in their order, the
    // timers whose time comes meanwhile (one fired may start another).
    void advance(qint64 ms);
    qint64 now() const { return now_; }

private:
    friend class WaitTimer;
    qint64 now_ = 0;
    QList<WaitTimer*> waiting_;
    HandClock* before_ = nullptr;
};

} // namespace mirl
