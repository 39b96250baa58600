#pragma once
// One running instance of a program per user and desktop session: the first
// instance listens on a local socket named by the program title and the
// session's display, in the user's runtime folder; a later start in the same
// session connects to it, asks it to come to the front, waits a moment for
// its answer that it did, says on standard error what came of it and ends.
// Every program of the suite uses it.

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QString>

#include <functional>

namespace mirl::instance {

class SingleInstance : public QObject {
public:
    explicit SingleInstance(const QString& title, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Claim { First, Running };
    // Becomes the listening instance, or connects to the one that runs. It
    // listens only where no one else does (no socket, or one refused);
    // Running, unconnected, when it cannot tell (a running instance whose
    // queue of starts is full, another start that holds the instance lock
    // for seconds): the start then ends as one that was not answered.
    // Throws MirlError when the private temporary folder cannot be used.
    Claim claim();

    // How this instance meets a later start's ask: it brings the program's
    // window to the front and says whether it did. The later start hears
    // that it was brought to the front only when this said so.
    using Raise = std::function<bool()>;
    void setRaise(Raise raise);

    // After Claim::Running: asks the running instance to come to the front
    // and waits a bounded time for its answer. True only when it answered
    // that it did.
    bool activateRunning();
    // activateRunning, and a line on standard error telling the user that
    // this start handed over (or that the running one did not answer).
    bool handOver();

    QString socketPath() const { return path_; }

    // How long a later start waits for the running instance's answer, from
    // its ask on, and for another start that looks at the same moment to
    // let go of the instance lock (3 s each unless set).
    static void setAnswerWaitMs(int ms);

private:
    void onNewConnection();

    QString title_;
    Raise raise_;
    QString path_;
    QLocalServer server_;
    QLocalSocket socket_;
};

} // namespace mirl::instance
