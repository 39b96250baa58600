#include "platform/instance/SingleInstance.h"

#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "platform/base/OfdLock.h"
#include "platform/base/SystemError.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

namespace {

// What a start finds at the instance's socket.
enum class Found {
    Listening, // an instance takes connections there (it may not answer them)
    Nobody,    // no socket, or one that no one listens at (its instance died)
    Unknown,   // cannot be told: its queue is full (a stopped or frozen instance), or worse
};

// Connects to `path` without waiting: the connected socket in `fd` when
// someone listens there.
Found connectTo(const QByteArray& path, int& fd) {
    fd = -1;
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof at.sun_path) return Found::Unknown;
    std::memcpy(at.sun_path, path.constData(), size_t(path.size()));
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return Found::Unknown;
    int rc;
    do
        rc = ::connect(s, reinterpret_cast<const sockaddr*>(&at), sizeof at);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        fd = s;
        return Found::Listening;
    }
    const int error = errno;
    ::close(s);
    // Refused: a socket no one listens at, or no socket at all there.
    return error == ENOENT || error == ECONNREFUSED || error == EPROTOTYPE ? Found::Nobody : Found::Unknown;
}

// Takes the write lock of the open file `fd` within `ms`: it is held only
// while a start looks and listens, and goes with its holder however it
// ends; a holder that is stopped keeps it. Held when it is still held then.
ofd::Take lockWithin(int fd, int ms) {
    const QDeadlineTimer deadline(ms);
    for (int stepMs = 1;; stepMs = std::min(stepMs * 2, 50)) {
        const ofd::Take t = ofd::tryLock(fd);
        if (t != ofd::Take::Held || deadline.hasExpired()) return t;
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min<qint64>(stepMs, deadline.remainingTime())));
    }
}

} // namespace

SingleInstance::Claim SingleInstance::claim() {
    // The folder is the user's own; the title and the display name the
    // instance, so that another desktop session of the same user has its own.
    const QString session = folders::sessionName();
    path_ = folders::runtimeFolder() + QLatin1Char('/') + title_ +
            (session.isEmpty() ? QString() : QLatin1Char('@') + session) + QStringLiteral(".instance");
    const auto cannotListen = [this](const QString& why) {
        return MirlError(err::PathFileAccess, QStringLiteral("SingleInstance"),
                         QStringLiteral("Cannot listen on %1: %2").arg(path_, why));
    };
    // Two starts at the same moment must not both listen.
    const QByteArray lockPath = QFile::encodeName(path_ + QStringLiteral(".lock"));
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) throw cannotListen(systemErrorText(errno));
    const auto unlock = qScopeGuard([lock] { ::close(lock); });
    // A start that cannot tell whether another runs ends, as a start that
    // was not answered does. Where the folder keeps no locks, it goes on.
    switch (lockWithin(lock, g_answerWaitMs)) {
    case ofd::Take::Taken:
        break;
    case ofd::Take::Held:
        qCWarning(lcInstance) << "another start holds the instance lock; this start ends";
        return Claim::Running;
    case ofd::Take::Failed: {
        const QString why = systemErrorText(errno);
        qCWarning(lcInstance) << "the instance lock cannot be taken, going on:" << why;
        break;
    }
    }
    int fd = -1;
    switch (connectTo(QFile::encodeName(path_), fd)) {
    case Found::Listening:
        if (!socket_.setSocketDescriptor(fd, QLocalSocket::ConnectedState)) ::close(fd);
        return Claim::Running;
    case Found::Unknown:
        qCWarning(lcInstance) << "the running instance takes no connection; this start ends";
        return Claim::Running;
    case Found::Nobody:
        break;
    }
    // A socket left by an instance that died answers nobody.
    QLocalServer::removeServer(path_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(path_)) throw cannotListen(server_.errorString());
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
