#pragma once
// Hostile servers of the tests' own: a listening socket on 127.0.0.1 whose
// connections are answered, one after the other, by a script on a thread of
// the server's own, so a client that blocks in its own thread still meets
// it. Scripts send what a broken or malicious server would (endless lines,
// huge bodies, one byte at a time) and stop as soon as the client hangs up;
// nothing they do outlives the server object.
//
// The server runs inside the test's process, so while it sends it can watch
// the process's resident memory: peakRssGrowth() tells how far the client
// let it grow.

#include <QByteArray>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace mirl::test {

// A client's stall time or deadline that no case comes near: set on every
// bound but the one a case tests, so that only that bound can end it and a
// pass never depends on the machine's speed.
inline constexpr int kAnHourMs = 3600 * 1000;

// One client connection, seen from the server.
class Peer {
public:
    Peer(int fd, const std::atomic<bool>& stopping, std::atomic<qint64>& peakRss);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Goes on over TLS as its server, with the certificate and key of
    // tests/fixtures/tls (issued to 127.0.0.1, trusted by no one unless a
    // test says so); false when the client does not finish the handshake.
    bool startTls();

    // False once the client has hung up (or the server is stopping).
    bool send(const QByteArray& data);
    // Sends `chunk` again and again until `total` bytes went or the client
    // hung up; false when it hung up first.
    bool sendRepeated(const QByteArray& chunk, qint64 total);
    // For a client in this same process, plain connection: sends `chunk`
    // again and again, `total` bytes, while it takes in the `incoming`
    // bytes the client writes meanwhile, a read only when nothing can be
    // sent and at most 64 KB at a time, the client's send buffer made small:
    // so the client's write ends only after many reads, and a client that
    // takes in what comes while it writes gets more each time. Returns the
    // most the client had taken in from the kernel while still writing
    // (from both ends' queues; its reader takes nothing then), or -1 when it
    // hung up first.
    qint64 floodWhileClientWrites(const QByteArray& chunk, qint64 total, qint64 incoming);
    // One line the client sent, without its line end; empty once it hung up.
    QByteArray readLine(int timeoutMs = 10000);
    // One HTTP request: the header block (the body after it is read and dropped).
    QByteArray readHttpRequest(int timeoutMs = 10000);
    // Whatever the client sent that was not read yet, else what it sends
    // next; empty once it hung up.
    QByteArray readSome(int timeoutMs = 10000);
    // Waits `ms` unless the client hangs up first; false when it did.
    bool wait(int ms);

private:
    bool readMore(int timeoutMs);
    struct Tls;
    std::unique_ptr<Tls> tls_;
    int fd_;
    const std::atomic<bool>& stopping_;
    std::atomic<qint64>& peakRss_;
    QByteArray in_;
};

class FakeServer {
public:
    using Script = std::function<void(Peer&)>;
    // On 127.0.0.1, on a port of the system's choosing.
    explicit FakeServer(Script script);
    // On `port`, for a client that cannot be told another one (SANE's
    // network backend asks port 6566 of every host): the address is drawn
    // from the rest of 127.0.0.0/8, so runs sharing the machine do not meet.
    FakeServer(Script script, quint16 port);
    // On `host` (a loopback address another server took), a port of the
    // system's choosing: a second service of the same fake host.
    FakeServer(Script script, const QByteArray& host);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    // The address it listens on ("127.0.0.1", "127.83.4.201").
    QByteArray host() const { return host_; }
    quint16 port() const { return port_; }
    // How many connections the server has taken so far.
    int connections() const { return connections_; }
    // How far the process's resident memory rose above what it was when the
    // server started, at the highest point seen while a script sent.
    qint64 peakRssGrowth() const { return peakRss_ - startRss_; }

private:
    void listenOn(quint32 address, quint16 port);
    void run();
    Script script_;
    int listen_ = -1;
    QByteArray host_;
    quint16 port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<qint64> peakRss_{0};
    std::atomic<int> connections_{0};
    qint64 startRss_ = 0;
    std::thread thread_;
};

// The process's resident memory now, in bytes.
qint64 residentBytes();
// How far the process's resident memory rose above what it was, at its
// highest point while `f` ran (the kernel's high-water mark, reset first);
// -1 when the kernel does not tell.
qint64 peakGrowthDuring(const std::function<void()>& f);

// The certificate Peer::startTls presents, in PEM.
QByteArray fakeServerCertificate();

// A WebDAV PROPFIND answer's body, for the fake servers that speak one.
inline QByteArray davMultistatus(const QByteArray& responses) {
    return "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">" + responses + "</D:multistatus>";
}

inline QByteArray davEntry(const QByteArray& href, const QByteArray& inner = "<D:displayname>x</D:displayname>") {
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + inner +
           "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

} // namespace mirl::test
