/*
 * Builds the desktop's own set of Services hooks: Qt for the pointer, timers, detached programs
 * and addresses, and the C library for an immediate exit. One function-local static holds the
 * hooks in force. services() hands out that static so tests can replace entries, and
 * resetServices() overwrites it with a fresh desktop set.
 */
#include "windowhost/Services.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace mirl::windowhost {
namespace {

class TimerTicker final : public Ticker {
public:
    TimerTicker() {
        // The connection has no context object, but it lives only as long as the member timer_, so
        // `this` is valid whenever it fires.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (onTick) onTick();
        });
    }
    void setInterval(int ms) override {
        // Zero and negative intervals both stop the timer and report 0 afterwards.
        if (ms <= 0) {
            timer_.stop();
            interval_ = 0;
            return;
        }
        interval_ = ms;
        timer_.start(ms);
    }
    int interval() const override { return interval_; }

private:
    QTimer timer_;
    int interval_ = 0;
};

Services desktopServices() {
    Services s;
    s.pointerPosition = [] { return QCursor::pos(); };
    s.makeTicker = [] { return std::unique_ptr<Ticker>(new TimerTicker); };
    s.startDetached = [](const QString& program, const QStringList& args) {
        return QProcess::startDetached(program, args);
    };
    s.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    s.endProgram = [](int code) {
        // _Exit skips the stream flushing that exit does, along with atexit handlers and static
        // destructors, so all open output streams are flushed here first.
        std::fflush(nullptr);
        std::_Exit(code);
    };
    s.quitProgram = [](int code) {
        // Every top-level window is hidden at once, so nothing stays on screen while the event
        // loops wind down.
        for (QWidget* w : QApplication::topLevelWidgets())
            w->hide();
        // Every running event loop ends, and loops started from here on
        // return at once, until main has returned.
        QCoreApplication::exit(code);
    };
    return s;
}

Services& instance() {
    static Services s = desktopServices();
    return s;
}

} // namespace

Services& services() {
    return instance();
}

void resetServices() {
    instance() = desktopServices();
}

} // namespace mirl::windowhost
