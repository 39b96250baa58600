#pragma once
// Whether a command that waits on a desktop program (a FakeProgram given a
// gate) runs queued calls of its window while it waits: once the program
// waits on its gate, another thread posts a call to `context`'s thread and
// then opens the gate. The call notes whether `waiting` (the test's flag,
// true while the command runs) was still set when it ran.
//
//   bool waiting = true;
//   test::QueuedDuringWait probe(gate, &window, waiting);
//   command();            // its program waits on `gate`
//   waiting = false;
//   probe.finish();        // runs the posted call now
//   EXPECT_FALSE(probe.ranWhileWaiting());

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace mirl::test {

class QueuedDuringWait {
public:
    QueuedDuringWait(const QString& gate, QObject* context, const bool& waiting)
        : thread_([this, gate, context, &waiting] {
              // Opening the gate to write waits until the program reads it.
              const int fd = ::open(QFile::encodeName(gate).constData(), O_WRONLY);
              QMetaObject::invokeMethod(
                  context,
                  [this, &waiting] {
                      ran_ = true;
                      whileWaiting_ = waiting;
                  },
                  Qt::QueuedConnection);
              posted_ = true;
              if (fd >= 0) {
                  [[maybe_unused]] const ssize_t n = ::write(fd, "\n", 1);
                  ::close(fd);
              }
          }) {}
    ~QueuedDuringWait() {
        if (thread_.joinable()) thread_.join();
    }
    QueuedDuringWait(const QueuedDuringWait&) = delete;
    QueuedDuringWait& operator=(const QueuedDuringWait&) = delete;

    // Waits for the thread, then runs what was posted.
    void finish() {
        if (thread_.joinable()) thread_.join();
        QCoreApplication::sendPostedEvents();
    }
    bool posted() const { return posted_; }
    bool ran() const { return ran_; }
    bool ranWhileWaiting() const { return whileWaiting_; }

private:
    std::atomic<bool> posted_{false};
    bool ran_ = false;
    bool whileWaiting_ = false;
    std::thread thread_;
};

} // namespace mirl::test
