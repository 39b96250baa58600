#include "tests/support/ScanHost.h"

#include "tests/support/TestEnv.h"

#include <QFile>

#include <gtest/gtest.h>

namespace mirl::test {

namespace {

// The port SANE's network backend asks on every host (saned's).
constexpr quint16 kSanePort = 6566;

// The calls of SANE's network protocol this host answers.
enum Rpc : quint32 {
    Init = 0,
    GetDevices = 1,
    Open = 2,
    Close = 3,
    GetOptions = 4,
    ControlOption = 5,
    GetParameters = 6,
    Start = 7,
    Cancel = 8,
    Exit = 10
};

// Big-endian, as the protocol sends words: word(0x1234) gives the bytes 00 00 12 34.
QByteArray word(quint32 w) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((w >> (24 - 8 * i)) & 0xFF);
    return b;
}

// The length counts the terminating NUL, so "ab" becomes word(3) followed by 'a', 'b', '\0'; a
// null pointer is sent as the length 0 with no bytes.
QByteArray text(const char* s) {
    if (!s) return word(0);
    const QByteArray bytes(s, qsizetype(qstrlen(s)) + 1);
    return word(quint32(bytes.size())) + bytes;
}

// Reads the protocol's words and texts from a peer; empty once it hung up.
class Reader {
public:
    explicit Reader(Peer& peer) : peer_(peer) {}
    bool word(quint32& w) {
        if (!need(4)) return false;
        w = 0;
        for (int i = 0; i < 4; ++i)
            w = w << 8 | quint8(in_[i]);
        in_.remove(0, 4);
        return true;
    }
    bool skip(qsizetype n) {
        if (!need(n)) return false;
        in_.remove(0, n);
        return true;
    }
    bool text() {
        quint32 n = 0;
        return word(n) && skip(n);
    }

private:
    bool need(qsizetype n) {
        // Buffers reads until n bytes are at hand; an empty read means the peer hung up, and every
        // reader call then returns false.
        while (in_.size() < n) {
            const QByteArray more = peer_.readSome(kAnHourMs);
            if (more.isEmpty()) return false;
            in_ += more;
        }
        return true;
    }
    Peer& peer_;
    QByteArray in_;
};

// An option's descriptor: name, title, description, type, no unit, size,
// capabilities (soft select and detect), no constraint.
QByteArray descriptor(const char* name, const char* title, quint32 type, quint32 size, quint32 caps) {
    // The title is written twice, once as the option's title and once as its description.
    return word(0) + text(name) + text(title) + text(title) + word(type) + word(0) + word(size) + word(caps) +
           word(0);
}

constexpr quint32 kInt = 1;
constexpr quint32 kString = 3;
// The scan source of a feeder, as SANE's "source" option names it.
constexpr char kFeeder[] = "Automatic Document Feeder";
constexpr quint32 kSourceSize = 32;

constexpr quint32 kJammed = 6;
constexpr quint32 kNoDocs = 7;
constexpr quint32 kGray = 0;
constexpr quint32 kRgb = 1;
constexpr quint32 kUnknownLines = 0xffffffff; // -1
constexpr char kEof = 5;

} // namespace

ScanHost::ScanHost(Fault fault, int pagesBefore) : fault_(fault), pagesBefore_(pagesBefore) {
    start();
}

ScanHost::ScanHost(QList<Page> pages) : pages_(std::move(pages)) {
    start();
}

void ScanHost::start() {
    // The control server must sit on kSanePort because the backend asks only there; the data
    // server takes the control server's host and its own port.
    control_ = std::make_unique<FakeServer>([this](Peer& peer) { serve(peer); }, kSanePort);
    EXPECT_FALSE(control_->host().isEmpty()) << "no loopback address was free on port " << kSanePort;
    data_ = std::make_unique<FakeServer>([this](Peer& peer) { sendPage(peer); }, control_->host());
    useSaneBackends("net\n");
    // Points the net backend at this host alone, replacing any earlier net.conf.
    QFile conf(qEnvironmentVariable("SANE_CONFIG_DIR") + QStringLiteral("/net.conf"));
    EXPECT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
    conf.write(control_->host() + '\n');
}

ScanHost::~ScanHost() {
    stop();
    useSaneBackends("");
}

QString ScanHost::device() const {
    // Matches the device name "test:0" that GetDevices reports, giving for example
    // "net:<host>:test:0".
    return QStringLiteral("net:") + QString::fromLatin1(control_ ? control_->host() : QByteArray()) +
           QStringLiteral(":test:0");
}

void ScanHost::stop() {
    {
        std::lock_guard lock(m_);
        // Set under the lock and notified so that a sendTrickle waiting for a release leaves its
        // wait; only then are the servers destroyed.
        stopped_ = true;
        releasedMore_.notify_all();
    }
    data_.reset();
    control_.reset();
}

const ScanHost::Page* ScanHost::givenPage(int started) const {
    return started < pages_.size() ? &pages_[started] : nullptr;
}

void ScanHost::serve(Peer& peer) {
    ++connected_;
    Reader in(peer);
    // Of the pages given: how many this opening started.
    int started = 0;
    // A host that sends pages reports a second option, the scan source, so the client can see a
    // feeder.
    const bool feeder = pagesBefore_ > 0 || !pages_.isEmpty();
    for (;;) {
        quint32 rpc = 0, w = 0;
        if (!in.word(rpc)) break;
        QByteArray reply;
        if (rpc == Init) {
            if (!in.word(w) || !in.text()) break;
            reply = word(0) + word(w); // the client's own version back
        } else if (rpc == GetDevices) {
            reply = word(0) + word(2) + word(0) + text("test:0") + text("Mirl") + text("Test host") +
                    text("flatbed scanner") + word(1);
        } else if (rpc == Open) {
            if (!in.text()) break;
            openAsked_ = true;
            // Each opening starts the given pages over from the first.
            started = 0;
            if (fault_ == Fault::SilentOnOpen) {
                // Sends no reply and only waits until the client hangs up, then leaves the
                // session.
                while (peer.wait(kAnHourMs)) {
                }
                break;
            }
            reply = word(0) + word(0) + text(nullptr);
        } else if (rpc == GetOptions) {
            if (!in.word(w)) break;
            // How many options it has; a feeder also its source.
            reply = word(feeder ? 2 : 1) + descriptor("", "Number of options", kInt, 4, 4);
            if (feeder) reply += descriptor("source", "Scan source", kString, kSourceSize, 5);
        } else if (rpc == ControlOption) {
            quint32 option = 0, action = 0, type = 0, size = 0, count = 0;
            // The value after the header is skipped by type: a string (3) takes count bytes, types
            // up to 2 take count words of 4 bytes, and any other type takes none.
            if (!in.word(w) || !in.word(option) || !in.word(action) || !in.word(type) || !in.word(size) ||
                !in.word(count) || !in.skip(type == 3 ? count : qsizetype(count) * (type <= 2 ? 4 : 0)))
                break;
            // Option 1 is the source and always reads back as the feeder, padded with NULs to 32
            // bytes; every other option reads back as the option count.
            if (option == 1) {
                QByteArray source(kFeeder);
                source.resize(kSourceSize, '\0');
                reply = word(0) + word(0) + word(kString) + word(kSourceSize) + word(kSourceSize) + source +
                        text(nullptr);
            } else {
                reply =
                    word(0) + word(0) + word(kInt) + word(4) + word(1) + word(feeder ? 2 : 1) + text(nullptr);
            }
        } else if (rpc == Start) {
            if (!in.word(w)) break;
            quint32 status = 0;
            if (!pages_.isEmpty()) {
                // With given pages, each Start takes the next one and records its index in
                // sending_ for the data side; once they run out, it answers with no documents.
                status = givenPage(started) ? 0 : kNoDocs;
                if (status == 0) sending_ = started++;
            } else if (fault_ == Fault::Jams && pagesStarted_ >= pagesBefore_) {
                status = kJammed;
            } else if (fault_ == Fault::SendsMore && pagesStarted_ > pagesBefore_) {
                status = kNoDocs; // its page past the ones before was the last
            }
            // When the status is nonzero the port is 0, since no data connection follows.
            reply = word(status) + word(status ? 0 : data_->port()) + word(0x1234) + text(nullptr);
        } else if (rpc == GetParameters) {
            if (!in.word(w)) break;
            // format, last frame, bytes a line, pixels a line, lines, depth;
            // before a start, of the page it would send
            if (!pages_.isEmpty()) {
                // Before any Start this describes the first page; after one, it describes the page
                // last started.
                const Page* p = givenPage(started > 0 ? started - 1 : 0);
                const quint32 width = quint32(p->width);
                reply = word(0) + word(p->colour ? kRgb : kGray) + word(1) +
                        word(p->colour ? 3 * width : width) + word(width) + word(quint32(p->lines)) + word(8);
            } else {
                // A trickle declares its lines as unknown (all bits set), or as kDeclaredLines, so
                // the client cannot rely on a full count.
                const quint32 lines = fault_ == Fault::Trickles           ? kUnknownLines
                                      : fault_ == Fault::TricklesDeclared ? quint32(kDeclaredLines)
                                                                          : quint32(kLines);
                reply = word(0) + word(kGray) + word(1) + word(kWidth) + word(kWidth) + word(lines) + word(8);
            }
        } else if (rpc == Cancel || rpc == Close) {
            if (!in.word(w)) break;
            reply = word(0);
        } else {
            // Any other call, Exit among them, ends the session.
            break;
        }
        if (!peer.send(reply)) break;
    }
    --connected_;
}

QByteArray ScanHost::rows(int from, int count) {
    QByteArray out;
    // Row y is kWidth bytes that each hold y, truncated to a char; rows(10, 10) gives rows 10 to
    // 19.
    for (int y = from; y < from + count; ++y)
        out += QByteArray(kWidth, char(y));
    return out;
}

int ScanHost::release() {
    std::lock_guard lock(m_);
    ++released_;
    releasedMore_.notify_all();
    return released_;
}

void ScanHost::end() {
    std::lock_guard lock(m_);
    ended_ = true;
    releasedMore_.notify_all();
}

namespace {

QByteArray record(const QByteArray& rows) {
    return word(quint32(rows.size())) + rows;
}

QByteArray pageEnd() {
    // A record length of all bits set tells the client that a status byte follows in place of
    // data; here that status is end of file.
    return word(0xffffffff) + QByteArray(1, kEof);
}

// Waits for the client to hang up, as the host does after a page.
void untilHungUp(Peer& peer) {
    while (peer.wait(kAnHourMs)) {
    }
}

} // namespace

void ScanHost::sendTrickle(Peer& peer) {
    // Each record when the test lets it go; the end once it says so.
    int sent = 0;
    for (;;) {
        bool last = false;
        {
            std::unique_lock lock(m_);
            // Wakes once the test has released a record not yet sent, has ended the page, or is
            // stopping.
            releasedMore_.wait(lock, [&] { return released_ > sent || ended_ || stopped_; });
            if (stopped_) break;
            // The end is sent only after every released record has gone out. For example, release
            // twice and then end: this sends rows 0 to 9, then rows 10 to 19, then the page end.
            last = released_ == sent;
        }
        if (!peer.send(last ? pageEnd() : record(rows(sent * 10, 10)))) break;
        if (last) break;
        ++sent;
    }
    untilHungUp(peer);
}

void ScanHost::sendPage(Peer& peer) {
    ++connected_;
    if (!pages_.isEmpty()) {
        // In records as a scanner host sends them, from the page itself.
        const QByteArray& rows = pages_.at(sending_).rows;
        // The page is sent in records of 64 KiB, each after its length word; 150000 bytes go out
        // as 65536, 65536 and 18928.
        constexpr qsizetype kRecord = 64 << 10;
        bool sent = true;
        for (qsizetype at = 0; sent && at < rows.size(); at += kRecord) {
            const qsizetype n = std::min(kRecord, rows.size() - at);
            sent =
                peer.send(word(quint32(n))) && peer.send(QByteArray::fromRawData(rows.constData() + at, n));
        }
        if (sent && peer.send(pageEnd())) untilHungUp(peer);
    } else if (fault_ == Fault::EndsEarly) {
        if (peer.send(record(rows(0, kLines / 10)) + pageEnd())) untilHungUp(peer);
    } else if (fault_ == Fault::Trickles || fault_ == Fault::TricklesDeclared) {
        sendTrickle(peer);
    } else if (++pagesStarted_ <= pagesBefore_ || fault_ == Fault::SendsMore) {
        // A whole page, as one record, and its end; SendsMore's page after
        // the ones before with a row more than it declared.
        const bool more = pagesStarted_ > pagesBefore_;
        const QByteArray rows(qsizetype(kWidth) * (kLines + (more ? 1 : 0)), char(0x80));
        if (peer.send(record(rows) + pageEnd())) untilHungUp(peer);
    } else {
        // A tenth of the page, as one record; then nothing.
        const QByteArray rows(qsizetype(kWidth) * (kLines / 10), char(0x80));
        // Sends only a tenth of a page and never its end; pageStalled_ tells the test that the
        // client now waits for more.
        if (peer.send(record(rows))) {
            pageStalled_ = true;
            untilHungUp(peer);
        }
    }
    --connected_;
}

} // namespace mirl::test

#include "tests/support/Ticker.h"

#include <QApplication>

namespace mirl::test {

QProgressDialog* shownProgress(const char* objectName) {
    // Returns the first visible top-level progress dialog with this object name, or nullptr when
    // there is none.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<QProgressDialog*>(w);
            p && p->objectName() == QLatin1String(objectName) && p->isVisible())
            return p;
    return nullptr;
}

} // namespace mirl::test
