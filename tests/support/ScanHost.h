#pragma once
// A scanner host for SANE's network backend, of the tests' own, that lists
// one device ("test:0") and then fails it one way: it never answers the
// device's opening, or it opens it, starts a page, sends part of it and
// then nothing more, or the page's start answers that the feeder jammed,
// or the page (declared 300 rows) ends after 30, or it sends a row more than
// the page it declared; or it sends a page of unknown length (or of
// kDeclaredLines rows) ten rows at a time, each when the test releases it.
// Given pages before the fault, the device is a feeder that sends that many
// whole pages first.
//
// Or it is a feeder that holds given pages (grey or colour, as a scanner
// sends them) at every opening and then no more, sent a record of 64 KB at a
// time: pages that SANE's own front end and the program scan alike.
//
// Made, it is the one backend SANE's configuration lists (the test's own
// SANE_CONFIG_DIR, with a net.conf naming it). stop() takes the host away,
// as a host switched off: every connection drops.

#include "tests/support/FakePeer.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace mirl::test {

class ScanHost {
public:
    enum class Fault {
        SilentOnOpen,     // the device is listed; its opening is never answered
        StopsMidPage,     // a page starts and stops part way
        Jams,             // a page's start answers "Document feeder jammed"
        EndsEarly,        // a page declared kLines rows tall ends after kLines / 10
        SendsMore,        // a page declared 100 rows tall sends a row more, then its end
        Trickles,         // a page of unknown length: a record of 10 rows on each release(), its end on end()
        TricklesDeclared, // the same in a page declared kDeclaredLines rows tall
    };
    // A grey page of kWidth pixels a row, 8 bits.
    static constexpr int kWidth = 100;
    static constexpr int kLines = 300;
    static constexpr int kDeclaredLines = 40;
    explicit ScanHost(Fault fault, int pagesBefore = 0);

    // A page as the scanner sends it: 8-bit grey or colour (red, green and
    // blue a pixel), its rows packed.
    struct Page {
        bool colour = false;
        int width = 0;
        int lines = 0;
        QByteArray rows;
    };
    explicit ScanHost(QList<Page> pages);
    ~ScanHost();
    ScanHost(const ScanHost&) = delete;
    ScanHost& operator=(const ScanHost&) = delete;

    // The device as SANE names it ("net:127.8.9.10:test:0").
    QString device() const;
    // The device was asked to open (and, SilentOnOpen, waits for the answer).
    bool openAsked() const { return openAsked_; }
    // Part of a page went out and the host now sends nothing more.
    bool pageStalled() const { return pageStalled_; }
    // How many connections are open now.
    int connected() const { return connected_; }
    // Trickles: lets the next record of rows go out; how many were let go.
    int release();
    // Trickles: the page's end goes out after the records let go.
    void end();
    // The rows of a page as the host sends them (row y is all y).
    static QByteArray rows(int from, int count);
    void stop();

private:
    void start();
    void serve(Peer& peer);
    void sendPage(Peer& peer);
    void sendTrickle(Peer& peer);
    // The page the next start sends of the pages given; none past them.
    const Page* givenPage(int started) const;
    Fault fault_ = Fault::StopsMidPage;
    int pagesBefore_ = 0;
    QList<Page> pages_;
    std::atomic<int> pagesStarted_{0};
    std::atomic<int> sending_{0}; // of the pages given
    std::atomic<bool> openAsked_{false};
    std::atomic<bool> pageStalled_{false};
    std::atomic<int> connected_{0};
    std::mutex m_;
    std::condition_variable releasedMore_;
    int released_ = 0;
    bool ended_ = false;
    bool stopped_ = false;
    std::unique_ptr<FakeServer> data_;
    std::unique_ptr<FakeServer> control_;
};

} // namespace mirl::test
