#include "platform/instance/SingleInstance.h"

#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"

#include <QDeadlineTimer>
#include <QLockFile>
#include <QLoggingCategory>

#include <cstdio>

Q_LOGGING_CATEGORY(lcInstance, "mirl.instance")

namespace mirl::instance {
namespace {
constexpr QByteArrayView kActivate = "activate\n";
// The running instance's answers: it came to the front, or it had no
// window it could bring there.
constexpr QByteArrayView kRaised = "raised\n";
constexpr QByteArrayView kNotRaised = "none\n";
constexpr int kWaitMs = 3000;
int g_answerWaitMs = kWaitMs;
// The longest line either side sends; a peer that sends more without a
// line end is hung up on.
constexpr qint64 kMaxLine = 64;
} // namespace

SingleInstance::SingleInstance(const QString& title, QObject* parent) : QObject(parent), title_(title) {
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::setAnswerWaitMs(int ms) {
    g_answerWaitMs = ms;
}

void SingleInstance::setRaise(Raise raise) {
    raise_ = std::move(raise);
}

SingleInstance::Claim SingleInstance::claim() {
    // The folder is the user's own; the title and the display name the
    // instance, so that another desktop session of the same user has its own.
    const QString session = folders::sessionName();
    path_ = folders::runtimeFolder() + QLatin1Char('/') + title_ +
            (session.isEmpty() ? QString() : QLatin1Char('@') + session) + QStringLiteral(".instance");
    // Two starts at the same moment must not both listen.
    QLockFile lock(path_ + QStringLiteral(".lock"));
    if (!lock.tryLock(kWaitMs)) qCWarning(lcInstance) << "instance lock not taken, going on:" << lock.error();

    socket_.connectToServer(path_);
    if (socket_.waitForConnected(kWaitMs)) return Claim::Running;

    // A socket left by an instance that died answers nobody.
    QLocalServer::removeServer(path_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(path_))
        throw MirlError(err::PathFileAccess, QStringLiteral("SingleInstance"),
                        QStringLiteral("Cannot listen on %1: %2").arg(path_, server_.errorString()));
    return Claim::First;
}

bool SingleInstance::activateRunning() {
    if (socket_.state() != QLocalSocket::ConnectedState) return false;
    // Bytes taken by the socket are no answer: a stopped or frozen instance
    // takes them too. Only its line saying it came to the front counts.
    const QDeadlineTimer deadline(g_answerWaitMs);
    const auto left = [&deadline] { return int(deadline.remainingTime()); };
    socket_.setReadBufferSize(kMaxLine);
    socket_.write(kActivate.data(), kActivate.size());
    bool raised = false;
    if (socket_.waitForBytesWritten(left())) {
        while (!socket_.canReadLine() && socket_.bytesAvailable() < kMaxLine &&
               socket_.state() == QLocalSocket::ConnectedState && socket_.waitForReadyRead(left())) {
        }
        raised = socket_.canReadLine() && socket_.readLine(kMaxLine + 1) == kRaised.toByteArray();
    }
    socket_.abort();
    return raised;
}

bool SingleInstance::handOver() {
    const bool told = activateRunning();
    const QString line =
        told ? QStringLiteral("%1 is already running in this desktop session: it was brought to "
                              "the front, and this start ends.\n")
             : QStringLiteral("%1 is already running in this desktop session but did not answer; "
                              "this start ends.\n");
    std::fputs(line.arg(title_).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    return told;
}

void SingleInstance::onNewConnection() {
    while (QLocalSocket* peer = server_.nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        peer->setReadBufferSize(kMaxLine);
        auto read = [this, peer] {
            if (peer->state() != QLocalSocket::ConnectedState) return;
            while (peer->canReadLine()) {
                if (peer->readLine(kMaxLine + 1) != kActivate.toByteArray()) continue;
                // Answered once the window is in front, never before; a start
                // asks once, so its answer is the last it is sent.
                const QByteArrayView answer = raise_ && raise_() ? kRaised : kNotRaised;
                peer->write(answer.data(), answer.size());
                peer->disconnectFromServer();
                return;
            }
            if (peer->bytesAvailable() >= kMaxLine) {
                qCWarning(lcInstance) << "a start sent a line longer than" << kMaxLine << "bytes; hung up";
                peer->abort();
            }
        };
        connect(peer, &QLocalSocket::readyRead, this, read);
        read();
    }
}

} // namespace mirl::instance
