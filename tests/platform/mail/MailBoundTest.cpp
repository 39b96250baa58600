// Messages whose shape the header cutter cannot follow, because the MIME
// parser reads them in 4 KB buffers: a body line split by a buffer whose
// tail reads as a boundary, and a first line of a part that is no header
// and swallows the next header line. Behind either, a long Subject or a
// million header lines grow the parser to tens of times the message. Each
// step of a mail window, over the Maildir and over the test Dovecot, stays
// within twice the message and 48 MB or is refused with the reader's
// sentence, the program's own process grows by 48 MB at most on an open,
// and the reader by its bound at most; a listing's reader that reads the
// message holds none of its bytes. A reader that stops or overruns its
// time is a refusal naming the message, and the list goes on after it.

#include "platform/base/HelperProcess.h"
#include "platform/base/MirlError.h"
#include "platform/base/PeerAction.h"
#include "platform/base/Sanitized.h"
#include "platform/mail/ImapStore.h"
#include "platform/mail/ListText.h"
#include "platform/mail/MaildirStore.h"
#include "platform/mail/MessageReader.h"
#include "platform/mail/MessageWire.h"
#include "tests/platform/mail/MailFixtures.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProcStatus.h"
#include "tests/support/StoppedAtStart.h"
#include "tests/support/TestEnv.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <iostream>
#include <thread>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace mirl;

namespace {

constexpr qint64 MB = 1 << 20;

// Bounds this process's private memory to `bytes` above what it holds now,
// while it lives: past it an allocation fails, and the case with it, before
// the machine runs short. Not under AddressSanitizer, whose allocator
// holds freed memory back (up to 256 MB) past any such bound.
class DataBound {
public:
    explicit DataBound(qint64 bytes) {
        if (!test::kMemoryMeasured || ::getrlimit(RLIMIT_DATA, &old_) != 0) return;
        rlimit r = old_;
        r.rlim_cur = rlim_t(test::statusBytes("VmData") + bytes);
        if (old_.rlim_max != RLIM_INFINITY) r.rlim_cur = std::min(r.rlim_cur, old_.rlim_max);
        set_ = ::setrlimit(RLIMIT_DATA, &r) == 0;
    }
    ~DataBound() {
        if (set_) ::setrlimit(RLIMIT_DATA, &old_);
    }
    DataBound(const DataBound&) = delete;
    DataBound& operator=(const DataBound&) = delete;

private:
    rlimit old_{};
    bool set_ = false;
};

enum class Front { SplitLine, SwallowedLine };
enum class Behind { LongSubject, MillionLines };

const QByteArray kHead = "From: Sender <sender@example.org>\r\nTo: x@example.org\r\nSubject: bound\r\n"
                         "MIME-Version: 1.0\r\n";

QByteArray letters(qsizetype n) {
    QByteArray out(n, 'a');
    for (qsizetype i = 0; i < n; ++i)
        out[i] = char('a' + i % 26);
    return out;
}

QByteArray message(Front front, Behind behind) {
    QByteArray m = kHead;
    if (front == Front::SplitLine) {
        // A text line of some 8 KB whose "--zz" starts where the parser's
        // second buffer does.
        m += "Content-Type: multipart/mixed; boundary=\"zz\"\r\n\r\n--zz\r\nContent-Type: text/plain\r\n\r\n";
        m += letters(2 * 4096 - m.size()) + "--zz\r\nContent-Type: text/plain\r\n";
    } else {
        // A digest part whose first line, no header, is 4,223 bytes long:
        // the parser loses its Content-Type and reads the text as a message.
        m += "Content-Type: multipart/digest; boundary=\"zz\"\r\n\r\n--zz\r\n" + letters(4223) +
             "\r\nContent-Type: text/plain\r\n\r\n";
    }
    if (behind == Behind::LongSubject) {
        m += "Subject: Begins here,";
        const QByteArray fold = " words of a long header value, folded as mail folds its lines\r\n";
        m += fold.repeated((10 * MB - m.size()) / fold.size());
    } else {
        m.reserve(m.size() + 15 * MB);
        for (int i = 0; i < 1000000; ++i)
            m += "X-Line: " + QByteArray::number(i) + "\r\n";
    }
    return m + "\r\nbehind\r\n--zz--\r\n";
}

struct Case {
    const char* name;
    Front front;
    Behind behind;
    qint64 listedGrowth; // the most a listing's reader may grow, when it reads the message
};

class MailBound : public testing::TestWithParam<Case> {};

TEST_P(MailBound, EveryStepIsWithinItsBoundOrRefusedOverMaildirAndImap) {
    const auto account = test::testImapAccount();
    if (!account) GTEST_SKIP() << "no IMAP server (source scripts/test.d/dovecot.sh)";
    const QByteArray raw = message(GetParam().front, GetParam().behind);
    const QString dir = test::freshDir(QStringLiteral("bound"));
    const QString file = dir + QStringLiteral("/message.eml");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(raw) == raw.size());
    }
    mail::ImapStore store(*account);
    const QString folder =
        store.createFolder(QString(), QStringLiteral("bound") + QUuid::createUuid().toString(QUuid::Id128));
    const QString id = store.append(folder, raw, false);

    QProcess probe;
    probe.start(QStringLiteral(MIRL_BOUND_PROBE),
                {dir, file, QStringLiteral("%1:%2").arg(account->host).arg(account->port), account->user,
                 account->password, id});
    ASSERT_TRUE(probe.waitForFinished(300000));
    const QByteArray said = probe.readAllStandardOutput().trimmed();
    ASSERT_EQ(probe.exitCode(), 0) << said.constData() << probe.readAllStandardError().constData();
    std::cout << "a " << raw.size() / double(MB) << " MB message: " << said.constData() << std::endl;

    // "steps <step>=<growth>:<outcome>:<time> ... reader=<bytes> tiny_reader=<bytes>"
    QMap<QByteArray, QList<QByteArray>> got;
    for (const QByteArray& word : said.split(' ')) {
        const QList<QByteArray> kv = word.split('=');
        if (kv.size() == 2) got[kv[0]] = kv[1].split(':');
    }
    const qint64 bound = 2 * raw.size() + 48 * MB;
    for (const char* step :
         {"listed", "maildir_listed", "maildir_opened", "opened", "rtf", "txt", "htm", "msg"}) {
        SCOPED_TRACE(step);
        ASSERT_EQ(got.value(step).size(), 3) << "the step was not taken";
        const qint64 growth = got[step][0].toLongLong();
        EXPECT_TRUE(got[step][1] == "ok" || got[step][1] == "refused") << got[step][1].constData();
        const bool open = QByteArray(step).endsWith("opened");
        if (test::kMemoryMeasured) { EXPECT_LE(growth, open ? 48 * MB : bound); }
    }
    ASSERT_TRUE(got.contains("reader") && got.contains("list_reader") && got.contains("tiny_reader"));
    const qint64 tiny = got["tiny_reader"][0].toLongLong();
    if (test::kMemoryMeasured) { EXPECT_LE(got["reader"][0].toLongLong(), tiny + bound) << "the reader's peak"; }
    // A listing reads the header lines through a mapping it lets go as it
    // passes: its reader holds what the lines cost, none of the message's
    // bytes (a long Subject: next to nothing; a million lines: their cost).
    const qint64 listing = got["list_reader"][0].toLongLong() - tiny;
    std::cout << "the listing's reader peaked " << listing / double(MB) << " MB above a tiny message's"
              << std::endl;
    if (got["maildir_listed"][1] == "ok" && test::kMemoryMeasured) {
        EXPECT_LE(listing, GetParam().listedGrowth) << "the listing's reader";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, MailBound,
    testing::Values(Case{"SplitLineLongSubject", Front::SplitLine, Behind::LongSubject, 4 * MB},
                    Case{"SplitLineMillionLines", Front::SplitLine, Behind::MillionLines, 40 * MB},
                    Case{"SwallowedLineLongSubject", Front::SwallowedLine, Behind::LongSubject, 4 * MB},
                    Case{"SwallowedLineMillionLines", Front::SwallowedLine, Behind::MillionLines, 40 * MB}),
    [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A process's parent, from /proc; 0 when it is gone.
pid_t parentOf(const QString& pid, QByteArray* name = nullptr) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray s = stat.readAll();
    // "<pid> (<name>) <state> <parent> ..."
    if (name) *name = s.mid(s.indexOf('(') + 1, s.lastIndexOf(')') - s.indexOf('(') - 1);
    return pid_t(s.mid(s.lastIndexOf(')') + 2).split(' ').value(1).toLongLong());
}

// The process ids of this process's readers (each started by a guard of
// its own, through the guard's watch).
QList<pid_t> readers() {
    QList<pid_t> out;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QByteArray name;
        const pid_t watch = parentOf(pid, &name);
        const pid_t guard = watch > 0 ? parentOf(QString::number(watch)) : 0;
        if (name == "MirlMailRead" && guard > 0 && parentOf(QString::number(guard)) == ::getpid())
            out << pid.toInt();
    }
    return out;
}

TEST(MailBoundReader, AReaderThatStopsOrOverrunsIsARefusalNamingTheMessageAndTheListGoesOn) {
    const QString dir = test::freshDir(QStringLiteral("reader"));
    // A reader of this never gets its bytes: it waits until it is ended.
    const QString stuck = dir + QStringLiteral("/stuck");
    ASSERT_EQ(::mkfifo(QFile::encodeName(stuck).constData(), 0600), 0);
    const QString ordinary = dir + QStringLiteral("/ordinary");
    {
        QFile f(ordinary);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kHead + "\r\nA body.\r\n");
    }
    const QList<mail::ListedFile> files{{stuck, QStringLiteral("\"stuck\" in Inbox")},
                                        {ordinary, QStringLiteral("\"ordinary\" in Inbox")}};
    const struct {
        const char* name;
        bool crash;
        const char* said;
    } cases[] = {
        {"the parser crashes", true,
         "The message \"stuck\" in Inbox (0 KB) could not be read: the program reading it stopped "
         "unexpectedly."},
        {"the command's deadline passes", false,
         "The message \"stuck\" in Inbox (0 KB) takes longer to read than its size and the command allow."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first reader, waiting on the stuck file, crashes; the next is left alone.
        std::atomic<bool> done{false};
        std::thread killer([&] {
            while (c.crash && !done) {
                if (const QList<pid_t> running = readers(); !running.isEmpty()) {
                    ::kill(running.first(), SIGSEGV);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        // A crash ends the reader long before this deadline; without one, it is what ends it.
        const QDeadlineTimer deadline(c.crash ? 600000 : 300);
        const QList<mail::SummaryRead> read = mail::readSummaries(files, deadline);
        done = true;
        killer.join();
        ASSERT_EQ(read.size(), 2);
        EXPECT_FALSE(read[0].message);
        EXPECT_EQ(read[0].refused, QString::fromUtf8(c.said));
        if (c.crash) {
            // The next reader reads the rest.
            ASSERT_TRUE(read[1].message) << read[1].refused.toStdString();
            EXPECT_EQ(read[1].message->subject, QStringLiteral("bound"));
        } else {
            EXPECT_FALSE(read[1].message) << "past the deadline";
        }
        EXPECT_TRUE(readers().isEmpty()) << "a reader was left running";
    }
}

// A reader that stops answering (SIGSTOP, as it starts, before it can read
// anything) on a Maildir road: Cancel ends it; without Cancel its time (on
// a clock of the test's, moved past it) ends it with the worded refusal,
// and so does the command's deadline (the store's, here 200 ms); for an
// opened message and for a listing, whose next message is then read by a
// reader of its own (or, past the deadline, refused too).
TEST(MailBoundReader, AStoppedReaderOnTheMaildirEndsByCancelItsTimeOrTheCommandsDeadline) {
    mail::MaildirStore store(test::freshDir(QStringLiteral("stopped")) + QStringLiteral("/maildir"),
                             QStringLiteral("Personal Folders"));
    const QString inbox = mail::inboxId(store);
    const QString first = store.append(inbox, kHead + "\r\n" + letters(1 << 20) + "\r\n", false);
    const QString second = store.append(inbox, kHead + "\r\nA body.\r\n", false);
    const auto late = [](const QString& id, const char* size) {
        return QStringLiteral("The message \"%1\" in Inbox (%2) takes longer to read than its size and the "
                              "command allow.")
            .arg(id.section(mail::kIdSeparator, -1), QLatin1String(size));
    };
    enum class Ends { Cancel, ItsTime, Deadline };
    for (const bool listing : {false, true}) {
        for (const Ends ends : {Ends::Cancel, Ends::ItsTime, Ends::Deadline}) {
            SCOPED_TRACE(std::string(listing ? "a listing" : "an open") +
                         (ends == Ends::Cancel    ? ", cancelled"
                          : ends == Ends::ItsTime ? ", past its time"
                                                  : ", past the command's deadline"));
            store.setDeadlineMs(ends == Ends::Deadline ? 200 : 300000);
            std::atomic<qint64> clockMs{0};
            const auto clock = mail::setReaderClock([&] { return clockMs.load(); });
            PeerAction action;
            std::promise<void> stopped;
            int started = 0;
            // The first reader stops itself; the next ones are the real one.
            test::StoppedAtStart stops(QStringLiteral("MirlMailRead"));
            const auto hook = HelperProcess::setStartHook([&](const QString& helper, pid_t) {
                if (helper != QLatin1String("MirlMailRead") || started++ > 0) return;
                stops.release();
                if (ends == Ends::ItsTime) clockMs += 10 * 60 * 1000; // past its time
                stopped.set_value();
            });
            // Cancel comes from another thread once the reader has stopped.
            // Its time past on the test's clock, or the command's deadline
            // after 200 ms, ends the call in well under a second; without
            // them only the reader's own bound (30 s) would: Cancel rescues
            // it after 5 s and the case fails then.
            std::promise<void> finished;
            std::atomic<bool> rescued{false};
            std::thread canceller([&, done = finished.get_future()] {
                if (ends != Ends::Cancel) {
                    if (done.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
                        rescued = true;
                        action.cancel();
                    }
                    return;
                }
                stopped.get_future().wait();
                action.cancel();
            });
            QList<mail::MessageSummary> listed;
            QString refused;
            long number = 0;
            {
                PeerAction::Scope scope(action);
                try {
                    if (listing)
                        listed = store.summaries({first, second});
                    else
                        store.open(first);
                } catch (const MirlError& e) {
                    number = e.number();
                    refused = e.description();
                }
            }
            finished.set_value();
            canceller.join();
            HelperProcess::setStartHook(hook);
            mail::setReaderClock(clock);
            EXPECT_TRUE(readers().isEmpty()) << "a reader was left running";
            EXPECT_FALSE(rescued) << "neither its time nor the command's deadline ended it within 5 s";
            if (ends == Ends::Cancel) {
                EXPECT_EQ(number, mirl::err::DialogCancelled) << refused.toStdString();
            } else if (listing) {
                ASSERT_EQ(listed.size(), 2) << refused.toStdString();
                EXPECT_EQ(listed[0].unreadable, late(first, "1.0 MB"));
                if (ends == Ends::ItsTime) {
                    EXPECT_EQ(listed[1].unreadable, QString());
                    EXPECT_EQ(listed[1].subject, QStringLiteral("bound"));
                } else {
                    EXPECT_EQ(listed[1].unreadable, late(second, "1 KB"));
                }
            } else {
                EXPECT_EQ(refused, late(first, "1.0 MB"));
            }
        }
    }
}

// A listing's reader keeps each message's own bound, not the largest's: a
// message the parser grows past its bound is refused as it is alone, also
// beside a message large enough that its bound would have let it through.
// (The large one is a sparse file, refused by its time on a clock of the
// test's, moved past it as its reader starts.) Left out under
// AddressSanitizer, whose allocator in the reader meets the bound otherwise.
#if !MIRL_ADDRESS_SANITIZED
TEST(MailBoundReader, AListingKeepsEachMessagesOwnBoundBesideAHugeOne) {
    const QString dir = test::freshDir(QStringLiteral("beside"));
    const QString small = dir + QStringLiteral("/small");
    const QString huge = dir + QStringLiteral("/huge");
    const QByteArray raw = message(Front::SwallowedLine, Behind::LongSubject);
    {
        QFile f(small);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(raw) == raw.size());
        QFile h(huge);
        ASSERT_TRUE(h.open(QIODevice::WriteOnly) && h.write(kHead + "\r\n") > 0);
        ASSERT_TRUE(h.resize(256 * MB)); // its bound: 560 MB, twice what the small one's parser takes
    }
    std::atomic<qint64> clockMs{0};
    const auto clock = mail::setReaderClock([&] { return clockMs.load(); });
    int started = 0;
    const auto hook = HelperProcess::setStartHook([&](const QString&, pid_t) {
        if (++started == 2) clockMs += 60 * 60 * 1000;
    });
    const QList<mail::SummaryRead> read =
        mail::readSummaries({{small, QStringLiteral("\"small\"")}, {huge, QStringLiteral("\"huge\"")}});
    HelperProcess::setStartHook(hook);
    mail::setReaderClock(clock);
    ASSERT_EQ(read.size(), 2);
    EXPECT_FALSE(read[0].message) << "read within the huge one's bound";
    EXPECT_EQ(
        read[0].refused,
        QStringLiteral("The message \"small\" (10.0 MB) needs more memory than its size allows to read."));
    EXPECT_EQ(read[1].refused,
              QStringLiteral("The message \"huge\" (256.0 MB) takes longer to read than its size "
                             "and the command allow."));
    EXPECT_TRUE(readers().isEmpty()) << "a reader was left running";
}
#endif

// A reader is believed no further than the message it was asked about: a
// stand-in reader answers with header frames of empty names and values
// (each frame a million of them), a header without a name, a sparse text
// file of 2 GB, a flood of attachments, an attachment file larger than it
// says, headers of more characters than the message holds, more To
// addresses than the message or any message holds; for messages of 1 and
// 4 MB every list just under its own bound at once (10,000 To addresses,
// size/16 attachments, size/3 headers, with names and types as long as the
// wire carries, texts filling the message), and for one of 4 MB a flood of
// such attachments. Each answer cannot be read, in words, on the open and
// the listing road; for a small message the program grows by no more than
// a frame or two of the wire, for the large ones by 120 MB at most (its
// private memory is bounded at 256 MB above its start).
TEST(MailBoundReader, AnAnswerPastWhatItsMessageHoldsCannotBeRead) {
    const DataBound bound(256 * MB);
    const QString dir = test::freshDir(QStringLiteral("believed"));
    const QString small = dir + QStringLiteral("/message");
    {
        QFile f(small);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(kHead + "\r\nA body.\r\n") > 0);
    }
    const qint64 size = QFileInfo(small).size();
    // A message's own frames, with texts in files or not: 'm' first, 'z' last.
    const auto frames = [](bool texts) {
        mail::MimeMessage m;
        m.messageClass = QStringLiteral("IPM.Note");
        m.subject = QStringLiteral("bound");
        if (texts) {
            m.textPart = mail::MimeText(QByteArray("A body."));
            m.htmlPart = mail::MimeText(QByteArray("<p>A body.</p>"));
        }
        QList<QByteArray> out;
        mail::wire::putMessage(m, [&](const QByteArray& f) {
            out << f;
            return true;
        });
        return out;
    };
    const auto listOf = [](char tag, qint64 count, const std::function<void(QDataStream&)>& item) {
        return helperwire::frame(mail::wire::kAnswers, tag, [&](QDataStream& s) {
            s << quint32(count);
            for (qint64 i = 0; i < count; ++i)
                item(s);
        });
    };
    const auto emptyTo = [&](qint64 n) {
        return listOf('t', n, [](QDataStream& s) { s << QString() << QString(); });
    };
    // As many empty pairs as a frame holds.
    const qint64 pairs = (mail::wire::kAnswers.maxPayload - 4) / 8;
    const QByteArray emptyPairs = listOf('h', pairs, [](QDataStream& s) { s << QString("") << QString(""); });
    const QByteArray manyAttachments =
        listOf('a', (mail::wire::kAnswers.maxPayload - 4) / 20,
               [](QDataStream& s) { s << QString() << QString() << QString() << qint64(0); });
    // Texts as long as the wire carries them: a name, a type, an address.
    const QString longest(mail::kListText, QLatin1Char('n'));
    // 512 named attachments without files and 500 named To addresses, a
    // megabyte each; 69,905 headers of one character, 0.7 MB.
    const QByteArray namedAttachments =
        listOf('a', 512, [&](QDataStream& s) { s << longest << longest << QString() << qint64(0); });
    const QByteArray namedTo = listOf('t', 500, [&](QDataStream& s) { s << longest << longest; });
    constexpr qint64 kHeadersAFrame = 69905;
    const QByteArray shortHeaders =
        listOf('h', kHeadersAFrame, [](QDataStream& s) { s << QStringLiteral("X") << QString(""); });
    const QString cannot =
        QStringLiteral("The message \"m\" (%1) could not be read: the program reading it wrote an "
                       "answer that cannot be read: ");
    const QString most = QStringLiteral("it counts %L1 items where at most %L2 fit.");
    const QString more = QStringLiteral("it sends more of a message than a list shows.");
    const auto past = [](qint64 bytes) {
        return QStringLiteral(
                   "its headers, addresses and attachments would take more than the %1 of memory a "
                   "message of %2 may take.")
            .arg(mail::sizeText(mail::wire::answerBudget(bytes)), mail::sizeText(bytes));
    };
    struct Part {
        QByteArray frame;
        qint64 repeat;
    };
    struct Row {
        std::string name;
        qint64 bytes;       // the message's size: a sparse file; 0 for the small one
        bool texts;         // its 'm' frame says it has texts
        QList<Part> middle; // frames between 'm' and 'z', each so many times
        QByteArray prepare; // shell lines run first, in the reader's folder ($3)
        QString opened;     // the refusal when it is opened, after `cannot`
        QString listed;     // ... and when it is listed
    };
    QList<Row> rows{
        {"one frame of empty headers", 0, false, {{emptyPairs, 1}}, {}, most.arg(pairs).arg(size / 3), more},
        {"forty frames of empty headers",
         0,
         false,
         {{emptyPairs, 40}},
         {},
         most.arg(pairs).arg(size / 3),
         more},
        {"a header without a name",
         0,
         false,
         {{listOf('h', 1, [](QDataStream& s) { s << QString("") << QStringLiteral("value"); }), 1}},
         {},
         QStringLiteral("it sends a header without a name."),
         more},
        {"a sparse text file of 2 GB",
         0,
         true,
         {},
         "truncate -s 2G \"$3/text\"; : > \"$3/html\"",
         QStringLiteral("it leaves a text larger than its message."),
         QStringLiteral("it sends texts where none belong.")},
        {"a frame of small attachments",
         0,
         false,
         {{manyAttachments, 1}},
         {},
         most.arg((mail::wire::kAnswers.maxPayload - 4) / 20).arg(size / 16),
         more},
        {"an attachment larger than its message",
         0,
         false,
         {{listOf('a', 1,
                  [](QDataStream& s) {
                      s << QStringLiteral("a.bin") << QString() << QString() << qint64(1 << 30);
                  }),
           1}},
         {},
         QStringLiteral("it holds 1073741824 where only a number from 0 to %1 belongs.").arg(size),
         more},
        {"headers of more characters than the message",
         0,
         false,
         {{listOf('h', 1,
                  [&](QDataStream& s) { s << QStringLiteral("X") << QString(int(size), QLatin1Char('x')); }),
           1}},
         {},
         QStringLiteral("it sends more headers than the message holds."),
         more},
        {"more To addresses than the message holds",
         0,
         false,
         {{emptyTo(size / 2 + 2), 1}},
         {},
         most.arg(size / 2 + 2).arg(size / 2 + 1),
         most.arg(size / 2 + 2).arg(1)},
        {"more To addresses than any message holds",
         MB,
         false,
         {{emptyTo(mail::kMaxAddresses + 1), 1}},
         {},
         most.arg(mail::kMaxAddresses + 1).arg(mail::kMaxAddresses),
         most.arg(mail::kMaxAddresses + 1).arg(1)},
    };
    // Every list just under its bound at once, the texts filling the
    // message: the To addresses reach the budget (1 MB), or the headers,
    // sent first (4 MB); and the attachments alone (4 MB). A text of 512
    // characters read from the wire is given room for about a thousand.
    rows.append({"1 MB: every list just under its bound at once",
                 MB,
                 true,
                 {{namedTo, mail::kMaxAddresses / 500},
                  {namedAttachments, MB / 16 / 512},
                  {shortHeaders, MB / 3 / kHeadersAFrame}},
                 "truncate -s 512K \"$3/text\" \"$3/html\"",
                 past(MB),
                 QStringLiteral("it sends texts where none belong.")});
    // Each of two lists within the budget, together past it: 4,000 named
    // To addresses and 4,096 named attachments, some 17 and 18 MB.
    rows.append({"1 MB: To addresses and attachments, together past the budget",
                 MB,
                 false,
                 {{namedTo, 8}, {namedAttachments, 8}},
                 {},
                 past(MB),
                 most.arg(500).arg(1)});
    rows.append({"4 MB: every list just under its bound at once, the headers first",
                 4 * MB,
                 true,
                 {{shortHeaders, 4 * MB / 3 / kHeadersAFrame},
                  {namedAttachments, 4 * MB / 16 / 512},
                  {namedTo, mail::kMaxAddresses / 500}},
                 "truncate -s 2M \"$3/text\" \"$3/html\"",
                 past(4 * MB),
                 QStringLiteral("it sends texts where none belong.")});
    rows.append({"4 MB: a flood of named attachments",
                 4 * MB,
                 false,
                 {{namedAttachments, 4 * MB / 16 / 512}},
                 {},
                 past(4 * MB),
                 more});
    for (const Row& c : rows) {
        SCOPED_TRACE(c.name);
        QString file = small;
        if (c.bytes > 0) {
            file = dir + QStringLiteral("/sparse");
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.resize(c.bytes));
        }
        const QList<QByteArray> own = frames(c.texts);
        // The reader's script: the 'm' frame, the middle's frames, the 'z' frame.
        QByteArray script =
            "#!/bin/sh\n[ -n \"$3\" ] && { " + (c.prepare.isEmpty() ? ":" : c.prepare) + "; }\n";
        int n = 0;
        const auto put = [&](const QByteArray& bytes, qint64 times) {
            QFile part(dir + QStringLiteral("/part%1").arg(n++));
            if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate) || part.write(bytes) != bytes.size())
                return false;
            script += "i=0; while [ $i -lt " + QByteArray::number(times) + " ]; do cat '" +
                      QFile::encodeName(part.fileName()) + "'; i=$((i+1)); done\n";
            return true;
        };
        ASSERT_TRUE(put(own.first(), 1));
        for (const Part& p : c.middle)
            ASSERT_TRUE(put(p.frame, p.repeat));
        ASSERT_TRUE(put(own.last(), 1));
        const QString reader = dir + QStringLiteral("/MirlMailRead");
        QFile r(reader);
        ASSERT_TRUE(r.open(QIODevice::WriteOnly | QIODevice::Truncate) && r.write(script) > 0);
        r.close();
        r.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        HelperProcess::setStandIn(QStringLiteral("MirlMailRead"), reader);
        // The heap earlier rows let go of is given back first, so that a
        // row's growth is its own and not hidden in memory already held.
        ::malloc_trim(0);
        QString opened;
        const qint64 openPeak = test::peakGrowthDuring([&] {
            try {
                mail::readMessageFile(file, QStringLiteral("\"m\""));
            } catch (const MirlError& e) {
                opened = e.description();
            }
        });
        QList<mail::SummaryRead> listed;
        ::malloc_trim(0);
        const qint64 listPeak = test::peakGrowthDuring([&] {
            listed = mail::readSummaries({{file, "\"m\""}});
        });
        HelperProcess::setStandIn(QStringLiteral("MirlMailRead"), QString());
        std::cout << c.name << ": the program grew " << openPeak / double(MB) << " MB opening it, "
                  << listPeak / double(MB) << " MB listing it" << std::endl;
        const QString named = cannot.arg(mail::sizeText(c.bytes > 0 ? c.bytes : size));
        EXPECT_EQ(opened, named + c.opened);
        ASSERT_EQ(listed.size(), 1);
        EXPECT_FALSE(listed[0].message);
        EXPECT_EQ(listed[0].refused, named + c.listed);
        // A small message: a frame of the wire as it is read, and the frame
        // it is taken from. Up to 4 MB: what such a message may hold.
        const qint64 bound = c.bytes > 0 ? 120 * MB : 3 * qint64(mail::wire::kAnswers.maxPayload) + 8 * MB;
        if (test::kMemoryMeasured) {
            EXPECT_LT(openPeak, bound);
            EXPECT_LT(listPeak, bound);
        }
        EXPECT_TRUE(readers().isEmpty()) << "a reader was left running";
    }
}

} // namespace
