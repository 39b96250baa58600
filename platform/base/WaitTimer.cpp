/*
 * Single-shot waits run on a precise QTimer, or, while a HandClock sits in the process-wide
 * pointer, on that clock's waiting list, which advance drains in time order.
 */
#include "platform/base/WaitTimer.h"

#include <algorithm>
#include <utility>

namespace mirl {
namespace {
HandClock* g_hand = nullptr;
} // namespace

WaitTimer::WaitTimer(std::function<void()> fire, QObject* parent) : QObject(parent), fire_(std::move(fire)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { fire_(); });
}

WaitTimer::~WaitTimer() {
    stop();
}

void WaitTimer::start(int ms) {
    stop();
    if (!g_hand) return timer_.start(ms);
    hand_ = g_hand;
    due_ = hand_->now_ + ms;
    hand_->waiting_.append(this);
}

void WaitTimer::stop() {
    timer_.stop();
    if (hand_) hand_->waiting_.removeOne(this);
    hand_ = nullptr;
}

HandClock::HandClock() : before_(std::exchange(g_hand, this)) {}

HandClock::~HandClock() {
    for (WaitTimer* t : std::as_const(waiting_))
        t->hand_ = nullptr;
    g_hand = before_;
}

void HandClock::advance(qint64 ms) {
    const qint64 until = now_ + ms;
    for (;;) {
        // The first one due; of two due at once, the one started first.
        WaitTimer* next = nullptr;
        for (WaitTimer* t : std::as_const(waiting_))
            if (t->due_ <= until && (!next || t->due_ < next->due_)) next = t;
        if (!next) break;
        // For example, advance(100) from 0 with two timers due at 30 fires the earlier-started
        // one, then the other, both at 30; one started by fire_ also fires in this call if it is
        // due by 100.
        now_ = std::max(now_, next->due_);
        next->stop();
        next->fire_();
    }
    now_ = until;
}

} // namespace mirl
