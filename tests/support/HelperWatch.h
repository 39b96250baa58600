#pragma once
// While it lives, every helper of one name (the scanner's device helper)
// must start off the window thread: whoever starts one waits on it, so a
// window thread that starts one waits on a device. One started there fails
// the test and is killed at once, so that the wait ends and the test goes
// on. endAll() kills those started meanwhile, from any thread: the rescue
// of a test whose window thread is left waiting anyway (Ticker::onStall).
//
//   HelperWatch device(QStringLiteral("MirlScanDevice"));
//   ticker.onStall = [&] { device.endAll(); };

#include "platform/base/HelperProcess.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace mirl::test {

class HelperWatch {
public:
    explicit HelperWatch(QString name) : name_(std::move(name)) {
        previous_ = HelperProcess::setStartHook([this](const QString& helper, pid_t pid) {
            if (previous_) previous_(helper, pid);
            if (helper != name_) return;
            // A descriptor of the process, so that a kill never reaches
            // another that took its number later.
            const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
            {
                const std::lock_guard lock(m_);
                fds_.push_back(fd);
            }
            if (QThread::currentThread() != QCoreApplication::instance()->thread()) return;
            ADD_FAILURE() << name_.toStdString()
                          << " was started on the window thread, which then waits on it";
            kill(fd);
        });
    }
    ~HelperWatch() {
        HelperProcess::setStartHook(previous_);
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    HelperWatch(const HelperWatch&) = delete;
    HelperWatch& operator=(const HelperWatch&) = delete;

    // Kills every one started while the watch lives; any thread.
    void endAll() {
        const std::lock_guard lock(m_);
        for (int fd : fds_)
            kill(fd);
    }
    int started() const {
        const std::lock_guard lock(m_);
        return int(fds_.size());
    }

private:
    static void kill(int fd) {
        if (fd >= 0) ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
    }

    QString name_;
    HelperProcess::StartHook previous_;
    mutable std::mutex m_;
    std::vector<int> fds_;
};

} // namespace mirl::test
