#pragma once
// The base of a driver that a test loads into a program it starts
// (LD_PRELOAD): it looks at the program's windows every 25 ms (poll) and
// writes what it sees, a line at a time, to $MIRL_DRIVER_OUT; finish adds
// the suite's libraries the program mapped ("LIB <path>") and "END <code>"
// and ends the program. Qt only (and SuiteTime.cpp, built in), so that
// every library of the suite the program uses is one it found itself. It
// waits as long as the test that started the program (timeUp), which
// passes on its suite's time.

#include "tests/support/SuiteTime.h"

#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <cstdlib>

namespace mirl::test {

class ScreenDriver : public QObject {
public:
    ScreenDriver() : out_(qEnvironmentVariable("MIRL_DRIVER_OUT")) {
        out_.open(QIODevice::WriteOnly | QIODevice::Append);
        startSuiteTime();
        connect(&tick_, &QTimer::timeout, this, [this] { poll(); });
        tick_.start(25);
    }

protected:
    virtual void poll() = 0;

    void say(const QString& line) {
        out_.write(line.toUtf8() + '\n');
        out_.flush();
    }
    [[noreturn]] void finish(int code) {
        QFile maps(QStringLiteral("/proc/self/maps"));
        QStringList libs;
        if (maps.open(QIODevice::ReadOnly))
            for (const QByteArray& line : maps.readAll().split('\n')) {
                const QString path = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
                if (path.contains(QLatin1String("libmirl_")) && !libs.contains(path)) libs << path;
            }
        for (const QString& l : libs)
            say(QStringLiteral("LIB ") + l);
        say(QStringLiteral("END %1").arg(code));
        std::_Exit(code);
    }

private:
    QFile out_;
    QTimer tick_;
};

} // namespace mirl::test
