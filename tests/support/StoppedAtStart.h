#pragma once
// A program of the suite's (a helper, or the helpers' guard) played, while
// this lives, by a script that says its process id and stops itself
// (SIGSTOP) before it runs the real one: whoever starts it, it does nothing
// of its own before the test (or the program) ends it, on any machine.
//
//   StoppedAtStart guard(QStringLiteral("MirlHelperGuard"));
//   ... start a helper ...; guard.pid() (waits until the script said it)

#include "platform/base/HelperProcess.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirl::test {

class StoppedAtStart {
public:
    // `name` as HelperProcess runs it; with `standIn` false the script is
    // only made (script()), for a program that sets it itself.
    explicit StoppedAtStart(const QString& name, bool standIn = true) : name_(name), standIn_(standIn) {
        const QString dir = freshDir(QStringLiteral("stopped"));
        const QByteArray said = QFile::encodeName(dir + QStringLiteral("/said"));
        EXPECT_EQ(::mkfifo(said.constData(), 0600), 0);
        // Held open, so that the script's word never waits for a reader.
        said_ = ::open(said.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(said_, 0);
        script_ = dir + QLatin1Char('/') + name;
        QFile f(script_);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho $$ > '" + said + "'\nkill -STOP $$\nexec '" +
                QFile::encodeName(HelperProcess::programPath(name)) + "' \"$@\"\n");
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        f.close();
        if (standIn_) HelperProcess::setStandIn(name_, script_);
    }
    ~StoppedAtStart() {
        if (standIn_) HelperProcess::setStandIn(name_, QString());
        if (said_ >= 0) ::close(said_);
    }
    StoppedAtStart(const StoppedAtStart&) = delete;
    StoppedAtStart& operator=(const StoppedAtStart&) = delete;

    const QString& script() const { return script_; }
    // Lets later starts run the real program (a start takes its path as it begins).
    void release() {
        if (standIn_) HelperProcess::setStandIn(name_, QString());
        standIn_ = false;
    }
    // The process id the script said, waited for up to `ms` (by default as
    // long as the suite may); 0 when none came. Any thread.
    pid_t pid(int ms = -1) {
        const std::lock_guard lock(m_);
        while (pid_ == 0 && said_ >= 0) {
            pollfd p{said_, POLLIN, 0};
            if (::poll(&p, 1, ms < 0 ? msLeft() : ms) != 1) break;
            char buf[32];
            const ssize_t n = ::read(said_, buf, sizeof buf - 1);
            if (n <= 0) break;
            buf[n] = 0;
            pid_ = pid_t(std::atoi(buf));
        }
        return pid_;
    }

private:
    QString name_;
    bool standIn_;
    QString script_;
    std::mutex m_;
    int said_ = -1;
    pid_t pid_ = 0;
};

} // namespace mirl::test
