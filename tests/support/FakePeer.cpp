/*
 * Runs each fake server on a loopback socket with a thread of its own that accepts one connection
 * at a time, wraps it in a Peer, runs the script and then shuts the connection. A Peer keeps what
 * the client sent in `in_`: readMore adds to it, and readLine, readHttpRequest, readSome and wait
 * take from it. Once startTls has run, sends and reads go through a QSslSocket on a copy of the
 * descriptor. Each send that completes raises the server's peak resident memory, and every loop
 * checks the server's stopping flag so that the destructor's join returns.
 */
#include "tests/support/FakePeer.h"
#include "tests/support/ProcStatus.h"
#include "tests/support/SuiteTime.h"

#include "tests/support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QSslKey>
#include <QSslSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>

namespace mirl::test {

// The second field of /proc/self/statm is the resident page count; it is multiplied by the page
// size, and gives 0 when the file cannot be read or parsed.
qint64 residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return qint64(resident) * sysconf(_SC_PAGESIZE);
}

// Writing "5" to clear_refs resets the kernel's VmHWM to the current resident size, so VmHWM after
// `f` less VmRSS before it is the growth during `f` alone.
qint64 peakGrowthDuring(const std::function<void()>& f) {
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    const bool peakReset = reset.open(QIODevice::WriteOnly) && reset.write("5") == 1;
    reset.close();
    const qint64 before = statusBytes("VmRSS");
    f();
    const qint64 peak = statusBytes("VmHWM");
    // Gives -1 when the reset failed or either status read came back negative.
    return peakReset && before >= 0 && peak >= 0 ? peak - before : -1;
}

// Gives an empty array when the fixture cannot be opened.
QByteArray fakeServerCertificate() {
    QFile f(fixture(QStringLiteral("tls/server.pem")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Peer::Tls {
    QSslSocket socket;
};

Peer::Peer(int fd, const std::atomic<bool>& stopping, std::atomic<qint64>& peakRss)
    : fd_(fd), stopping_(stopping), peakRss_(peakRss) {}

Peer::~Peer() = default;

bool Peer::startTls() {
    QFile key(fixture(QStringLiteral("tls/server.key")));
    if (!key.open(QIODevice::ReadOnly)) return false;
    tls_ = std::make_unique<Tls>();
    QSslSocket& s = tls_->socket;
    // A descriptor of its own: the server closes `fd_`, the socket its copy.
    if (!s.setSocketDescriptor(::dup(fd_))) return false;
    s.setLocalCertificate(QSslCertificate(fakeServerCertificate()));
    s.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
    s.setPeerVerifyMode(QSslSocket::VerifyNone);
    s.startServerEncryption();
    // Waits in 50 ms steps so that a stopping server, the suite's time limit or a client that
    // dropped the connection ends the handshake with false.
    while (!s.isEncrypted()) {
        if (stopping_ || timeUp() || s.state() != QAbstractSocket::ConnectedState) return false;
        s.waitForEncrypted(50);
    }
    return true;
}

bool Peer::send(const QByteArray& data) {
    // Over TLS the whole buffer is handed to the socket and waited out; `done` then starts at the
    // data's size, so the plain loop below is skipped.
    if (tls_) {
        QSslSocket& s = tls_->socket;
        s.write(data);
        while (s.bytesToWrite() > 0) {
            if (stopping_ || s.state() != QAbstractSocket::ConnectedState) return false;
            s.waitForBytesWritten(200);
        }
    }
    qsizetype done = tls_ ? data.size() : 0;
    while (done < data.size()) {
        if (stopping_) return false;
        pollfd p{fd_, POLLOUT, 0};
        // A client that neither reads nor hangs up for this long has stalled.
        const int ready = ::poll(&p, 1, 200);
        if (ready < 0) return false;
        // A timeout only loops back to check the stopping flag, so a client that never reads keeps
        // the script here until the server stops.
        if (ready == 0) continue;
        if (p.revents & (POLLERR | POLLHUP)) return false;
        // MSG_NOSIGNAL turns a hung-up client into an error return instead of a SIGPIPE for the
        // test process.
        const ssize_t n = ::send(fd_, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += n;
    }
    const qint64 rss = residentBytes();
    qint64 seen = peakRss_;
    // A failed compare-exchange reloads `seen`, so the loop ends once the stored peak is at least
    // `rss`; the peak is only ever raised.
    while (rss > seen && !peakRss_.compare_exchange_weak(seen, rss)) {
    }
    return true;
}

// Only whole chunks go out, so the total is rounded up: a chunk of 1000 bytes with a total of 2500
// sends 3000.
bool Peer::sendRepeated(const QByteArray& chunk, qint64 total) {
    for (qint64 sent = 0; sent < total; sent += chunk.size())
        if (!send(chunk)) return false;
    return true;
}

namespace {

// The descriptor in this process of the other end of socket `fd`; -1 when
// that end lives elsewhere.
int otherEnd(int fd) {
    sockaddr_storage self{}, peer{};
    socklen_t selfLen = sizeof self, peerLen = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLen) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
        return -1;
    for (const QString& name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
        const int other = name.toInt();
        sockaddr_storage a{}, b{};
        socklen_t aLen = sizeof a, bLen = sizeof b;
        if (other == fd || ::getsockname(other, reinterpret_cast<sockaddr*>(&a), &aLen) != 0 ||
            ::getpeername(other, reinterpret_cast<sockaddr*>(&b), &bLen) != 0)
            continue;
        // The ends match crosswise: the other socket's own address is this one's peer, and its
        // peer is this one's own address.
        if (aLen == peerLen && bLen == selfLen && std::memcmp(&a, &peer, aLen) == 0 && std::memcmp(&b, &self, bLen) == 0)
            return other;
    }
    return -1;
}

// Gives the bytes waiting in the socket's receive queue (SIOCINQ) or send queue (SIOCOUTQ), and 0
// when the ioctl fails.
qint64 queued(int fd, unsigned long which) {
    int n = 0;
    return ::ioctl(fd, which, &n) == 0 ? n : 0;
}

} // namespace

qint64 Peer::floodWhileClientWrites(const QByteArray& chunk, qint64 total, qint64 incoming) {
    const int client = otherEnd(fd_);
    // The kernel queues of both ends are read directly, which a TLS layer or a client in another
    // process would not allow.
    if (client < 0 || tls_) return -1;
    const int small = 64 << 10;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    // Bytes already buffered in `in_` count toward `incoming` and are dropped.
    qint64 got = std::min<qint64>(incoming, in_.size());
    in_.remove(0, qsizetype(got));
    // What the client has taken in since now: what was sent, less what
    // still waits in this end's queue and the client's.
    const qint64 waiting = queued(fd_, SIOCOUTQ) + queued(client, SIOCINQ);
    qint64 sent = 0, most = 0;
    while (sent < total || got < incoming) {
        if (stopping_) return -1;
        // While the client has not handed its kernel all it writes, it is
        // still in its write.
        if (got + queued(client, SIOCOUTQ) + queued(fd_, SIOCINQ) < incoming)
            most = std::max(most, sent + waiting - queued(fd_, SIOCOUTQ) - queued(client, SIOCINQ));
        // Asks for writability only while bytes remain to send, and for readability only while
        // incoming bytes remain.
        pollfd p{fd_, short((sent < total ? POLLOUT : 0) | (got < incoming ? POLLIN : 0)), 0};
        const int ready = ::poll(&p, 1, 200);
        if (ready < 0) return -1;
        if (ready == 0) continue;
        if (p.revents & (POLLERR | POLLHUP)) return -1;
        // Sending comes first; the recv below runs only when the poll did not report POLLOUT.
        if (p.revents & POLLOUT) {
            // Resumes inside the chunk where the last partial send stopped: with a 10-byte chunk
            // and 23 bytes sent, the next send starts at offset 3.
            const qsizetype at = qsizetype(sent % chunk.size());
            const ssize_t n = ::send(fd_, chunk.constData() + at,
                                     size_t(std::min<qint64>(chunk.size() - at, total - sent)), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n <= 0) return -1;
            sent += n;
            continue;
        }
        char buf[65536];
        // Never reads past `incoming`, so whatever the client writes afterwards stays in the
        // socket.
        const ssize_t n = ::recv(fd_, buf, size_t(std::min<qint64>(sizeof buf, incoming - got)), 0);
        if (n <= 0) return -1;
        got += n;
    }
    return most;
}

// Appends the first batch that arrives and returns true; returns false on timeout, on a stopping
// server or when the client hangs up.
bool Peer::readMore(int timeoutMs) {
    QElapsedTimer t;
    t.start();
    if (tls_) {
        QSslSocket& s = tls_->socket;
        while (!stopping_ && t.elapsed() < timeoutMs) {
            if (s.bytesAvailable() > 0) {
                in_ += s.readAll();
                return true;
            }
            if (!s.waitForReadyRead(50) && s.state() != QAbstractSocket::ConnectedState) return false;
        }
        return false;
    }
    while (!stopping_ && t.elapsed() < timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, 50);
        if (ready < 0) return false;
        if (ready == 0) continue;
        char buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return false;
        in_.append(buf, n);
        return true;
    }
    return false;
}

// A timeout returns empty, the same as a hang-up; bytes after the line stay in `in_` for the next
// read.
QByteArray Peer::readLine(int timeoutMs) {
    while (!in_.contains('\n'))
        if (!readMore(timeoutMs)) return {};
    const qsizetype nl = in_.indexOf('\n');
    QByteArray line = in_.left(nl);
    in_.remove(0, nl + 1);
    if (line.endsWith('\r')) line.chop(1);
    return line;
}

QByteArray Peer::readHttpRequest(int timeoutMs) {
    while (!in_.contains("\r\n\r\n"))
        if (!readMore(timeoutMs)) return {};
    const qsizetype end = in_.indexOf("\r\n\r\n") + 4;
    const QByteArray head = in_.left(end);
    in_.remove(0, end);
    qint64 length = 0;
    for (const QByteArray& line : head.split('\n'))
        if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
    while (in_.size() < length)
        if (!readMore(timeoutMs)) break;
    // If the client stops before the whole body has arrived, whatever part came is dropped.
    in_.remove(0, qsizetype(std::min<qint64>(length, in_.size())));
    return head;
}

QByteArray Peer::readSome(int timeoutMs) {
    if (in_.isEmpty() && !readMore(timeoutMs)) return {};
    QByteArray out;
    // The swap leaves the buffer empty.
    out.swap(in_);
    return out;
}

bool Peer::wait(int ms) {
    QElapsedTimer t;
    t.start();
    if (tls_) {
        QSslSocket& s = tls_->socket;
        while (!stopping_) {
            const qint64 left = ms - t.elapsed();
            if (left <= 0) return true;
            // What arrives while waiting is kept in `in_`, so a client that writes is not taken
            // for one that hung up.
            if (!s.waitForReadyRead(int(std::min<qint64>(left, 50))) && s.state() != QAbstractSocket::ConnectedState)
                return false;
            in_ += s.readAll();
        }
        return false;
    }
    while (!stopping_) {
        const qint64 left = ms - t.elapsed();
        if (left <= 0) return true;
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0) return false;
        if (ready == 0) return true;
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return false; // hung up
        in_.append(buf, n);
    }
    return false;
}

FakeServer::FakeServer(Script script) : script_(std::move(script)) {
    // Port 0 lets the system choose; listenOn reads the chosen port back.
    listenOn(INADDR_LOOPBACK, 0);
}

FakeServer::FakeServer(Script script, quint16 port) : script_(std::move(script)) {
    // When all 20 random addresses fail, `listen_` stays -1 and no thread starts.
    for (int attempt = 0; attempt < 20 && listen_ < 0; ++attempt) {
        // 127.1.1.1 to 127.254.254.254: never 127.0.0.1, which real servers use.
        quint32 address = 127u;
        for (int octet = 0; octet < 3; ++octet)
            address = address << 8 | (1u + QRandomGenerator::global()->bounded(254u));
        listenOn(address, port);
    }
}

FakeServer::FakeServer(Script script, const QByteArray& host) : script_(std::move(script)) {
    in_addr addr{};
    // A host that is not a dotted IPv4 address leaves the server without a socket.
    if (::inet_pton(AF_INET, host.constData(), &addr) == 1) listenOn(ntohl(addr.s_addr), 0);
}

void FakeServer::listenOn(quint32 address, quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(address);
    addr.sin_port = htons(port);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // Only a bind to a system-chosen port is reported here; a fixed port may fail on one
        // address and be retried on another.
        if (port == 0) std::perror("fake server");
        if (fd >= 0) ::close(fd);
        return;
    }
    listen_ = fd;
    char text[INET_ADDRSTRLEN] = {};
    host_ = ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    port_ = ntohs(addr.sin_port);
    // The baseline for peakRssGrowth; the peak starts level with it.
    startRss_ = residentBytes();
    peakRss_ = startRss_;
    thread_ = std::thread([this] { run(); });
}

FakeServer::~FakeServer() {
    // Set before the join so that run's 50 ms poll and any script loop checking it return.
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) ::close(listen_);
}

void FakeServer::run() {
    while (!stopping_) {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        // Connections are served one after another; a second client waits in the backlog of 8
        // until the script returns.
        Peer peer(fd, stopping_, peakRss_);
        script_(peer);
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

} // namespace mirl::test
