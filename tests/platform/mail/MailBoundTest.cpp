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
#include "platform/mail/ImapStore.h"
#include "platform/mail/MaildirStore.h"
#include "platform/mail/MessageReader.h"
#include "platform/mail/MessageWire.h"
#include "tests/platform/mail/MailFixtures.h"
#include "tests/support/FakePeer.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Watchdog.h"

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

#include <sys/stat.h>

using namespace mirl;

namespace {

constexpr qint64 MB = 1 << 20;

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
    for (const char* step : {"listed", "maildir_listed", "maildir_opened", "opened", "rtf", "txt", "htm", "msg"}) {
        SCOPED_TRACE(step);
        ASSERT_EQ(got.value(step).size(), 3) << "the step was not taken";
        const qint64 growth = got[step][0].toLongLong();
        EXPECT_TRUE(got[step][1] == "ok" || got[step][1] == "refused") << got[step][1].constData();
        const bool open = QByteArray(step).endsWith("opened");
        EXPECT_LE(growth, open ? 48 * MB : bound);
    }
    ASSERT_TRUE(got.contains("reader") && got.contains("list_reader") && got.contains("tiny_reader"));
    const qint64 tiny = got["tiny_reader"][0].toLongLong();
    EXPECT_LE(got["reader"][0].toLongLong(), tiny + bound) << "the reader's peak";
    // A listing reads the header lines through a mapping it lets go as it
    // passes: its reader holds what the lines cost, none of the message's
    // bytes (a long Subject: next to nothing; a million lines: their cost).
    const qint64 listing = got["list_reader"][0].toLongLong() - tiny;
    std::cout << "the listing's reader peaked " << listing / double(MB) << " MB above a tiny message's"
              << std::endl;
    if (got["maildir_listed"][1] == "ok") {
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

// The process ids of this process's readers (each started by a guard of its own).
QList<pid_t> readers() {
    QList<pid_t> out;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QByteArray name;
        const pid_t guard = parentOf(pid, &name);
        if (name == "MirlMailRead" && guard > 0 && parentOf(QString::number(guard)) == ::getpid())
            out << pid.toInt();
    }
    return out;
}

TEST(MailBoundReader, AReaderThatStopsOrOverrunsIsARefusalNamingTheMessageAndTheListGoesOn) {
    // A bound taken out hangs the read: this fails it in seconds instead.
    test::Watchdog dog(20);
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
         "The message \"stuck\" in Inbox (0 KB) could not be read: the program reading it stopped unexpectedly."},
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

// A reader that stops answering (SIGSTOP, as it starts) on a Maildir road:
// Cancel ends it; without Cancel its time (on a clock of
// the test's, moved past it) ends it with the worded refusal, and so does
// the command's deadline (the store's, here 200 ms); for an opened message
// and for a listing, whose next message is then read by a reader of its
// own (or, past the deadline, refused too).
TEST(MailBoundReader, AStoppedReaderOnTheMaildirEndsByCancelItsTimeOrTheCommandsDeadline) {
    test::Watchdog dog(60);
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
            const auto hook = HelperProcess::setStartHook([&](const QString& helper, pid_t pid) {
                if (helper != QLatin1String("MirlMailRead") || started++ > 0) return;
                ::kill(pid, SIGSTOP);
                if (ends == Ends::ItsTime) clockMs += 10 * 60 * 1000; // past its time
                stopped.set_value();
            });
            // Cancel comes from another thread once the reader has stopped.
            QElapsedTimer sinceCancel;
            std::thread canceller([&] {
                if (ends != Ends::Cancel) return;
                stopped.get_future().wait();
                sinceCancel.start();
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
            canceller.join();
            HelperProcess::setStartHook(hook);
            mail::setReaderClock(clock);
            if (ends == Ends::Cancel) {
                EXPECT_EQ(number, mirl::err::DialogCancelled) << refused.toStdString();
                EXPECT_LT(sinceCancel.elapsed(), test::kGenerousMs) << "Cancel was not heard";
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
            EXPECT_TRUE(readers().isEmpty()) << "a reader was left running";
        }
    }
}

// A listing's reader keeps each message's own bound, not the largest's: a
// message the parser grows past its bound is refused as it is alone, also
// beside a message large enough that its bound would have let it through.
// (The large one is a sparse file, refused by its time on a clock of the
// test's, moved past it as its reader starts.)
TEST(MailBoundReader, AListingKeepsEachMessagesOwnBoundBesideAHugeOne) {
    test::Watchdog dog(120);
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

// A reader is believed no further than the message it was asked about: a
// stand-in reader answers a small message with header frames of empty
// names and values (each frame a million of them), a sparse text file of
// 2 GB, a flood of attachments, an attachment file larger than it says, or
// headers of more characters than the message holds. Each answer cannot be
// read, in words, on the open and the listing road, and the program grows
// by no more than a frame or two of the wire.
TEST(MailBoundReader, AnAnswerPastWhatItsMessageHoldsCannotBeRead) {
    test::Watchdog dog(120);
    const QString dir = test::freshDir(QStringLiteral("believed"));
    const QString file = dir + QStringLiteral("/message");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(kHead + "\r\nA body.\r\n") > 0);
    }
    const qint64 size = QFileInfo(file).size();
    // A message's own frames, a text in a file or not: 'm' first, 'z' last.
    const auto frames = [](bool text) {
        mail::MimeMessage m;
        m.messageClass = QStringLiteral("IPM.Note");
        m.subject = QStringLiteral("bound");
        if (text) m.textPart = mail::MimeText(QByteArray("A body."));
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
    // As many empty pairs as a frame holds.
    const qint64 pairs = (mail::wire::kAnswers.maxPayload - 4) / 8;
    const QByteArray emptyPairs = listOf('h', pairs, [](QDataStream& s) { s << QString("") << QString(""); });
    const QByteArray manyAttachments =
        listOf('a', (mail::wire::kAnswers.maxPayload - 4) / 20,
               [](QDataStream& s) { s << QString() << QString() << QString() << qint64(0); });
    const QString cannot =
        QStringLiteral("The message \"m\" (%1) could not be read: the program reading it wrote an "
                       "answer that cannot be read: ")
            .arg(mail::sizeText(size));
    const QString most = QStringLiteral("it counts %L1 items where at most %L2 fit.");
    const struct {
        const char* name;
        bool text;          // its 'm' frame says it has a text
        QByteArray middle;  // frames between 'm' and 'z'
        int repeat;         // how many times
        QByteArray prepare; // shell lines run first, in the reader's folder ($3)
        QString opened;     // the refusal when it is opened
        QString listed;     // ... and when it is listed
    } cases[] = {
        {"one frame of empty headers",
         false,
         emptyPairs,
         1,
         {},
         cannot + most.arg(pairs).arg(size / 3),
         cannot + QStringLiteral("it sends more of a message than a list shows.")},
        {"forty frames of empty headers",
         false,
         emptyPairs,
         40,
         {},
         cannot + most.arg(pairs).arg(size / 3),
         cannot + QStringLiteral("it sends more of a message than a list shows.")},
        {"a sparse text file of 2 GB",
         true,
         {},
         0,
         "truncate -s 2G \"$3/text\"",
         cannot + QStringLiteral("it leaves a text larger than its message."),
         cannot + QStringLiteral("it sends texts where none belong.")},
        {"a frame of small attachments",
         false,
         manyAttachments,
         1,
         {},
         cannot + most.arg((mail::wire::kAnswers.maxPayload - 4) / 20).arg(size / 16),
         cannot + QStringLiteral("it sends more of a message than a list shows.")},
        {"an attachment larger than its message",
         false,
         listOf('a', 1,
                [](QDataStream& s) {
                    s << QStringLiteral("a.bin") << QString() << QString() << qint64(1 << 30);
                }),
         1,
         {},
         cannot + QStringLiteral("it holds 1073741824 where only a number from 0 to %1 belongs.").arg(size),
         cannot + QStringLiteral("it sends more of a message than a list shows.")},
        {"headers of more characters than the message",
         false,
         listOf('h', 1,
                [&](QDataStream& s) { s << QStringLiteral("X") << QString(int(size), QLatin1Char('x')); }),
         1,
         {},
         cannot + QStringLiteral("it sends more headers than the message holds."),
         cannot + QStringLiteral("it sends more of a message than a list shows.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QByteArray> own = frames(c.text);
        QFile head(dir + QStringLiteral("/head")), middle(dir + QStringLiteral("/middle")),
            end(dir + QStringLiteral("/end"));
        ASSERT_TRUE(head.open(QIODevice::WriteOnly | QIODevice::Truncate) && head.write(own.first()) > 0);
        ASSERT_TRUE(middle.open(QIODevice::WriteOnly | QIODevice::Truncate));
        middle.write(c.middle);
        ASSERT_TRUE(end.open(QIODevice::WriteOnly | QIODevice::Truncate) && end.write(own.last()) > 0);
        head.close();
        middle.close();
        end.close();
        QByteArray script =
            "#!/bin/sh\n" + c.prepare + "\ncat '" + QFile::encodeName(head.fileName()) + "'\n";
        script += "i=0; while [ $i -lt " + QByteArray::number(c.repeat) + " ]; do cat '" +
                  QFile::encodeName(middle.fileName()) + "'; i=$((i+1)); done\ncat '" +
                  QFile::encodeName(end.fileName()) + "'\n";
        const QString reader = dir + QStringLiteral("/MirlMailRead");
        QFile r(reader);
        ASSERT_TRUE(r.open(QIODevice::WriteOnly | QIODevice::Truncate) && r.write(script) > 0);
        r.close();
        r.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        HelperProcess::setStandIn(QStringLiteral("MirlMailRead"), reader);
        QString opened;
        const qint64 openPeak = test::peakGrowthDuring([&] {
            try {
                mail::readMessageFile(file, QStringLiteral("\"m\""));
            } catch (const MirlError& e) {
                opened = e.description();
            }
        });
        QList<mail::SummaryRead> listed;
        const qint64 listPeak = test::peakGrowthDuring([&] {
            listed = mail::readSummaries({{file, "\"m\""}});
        });
        HelperProcess::setStandIn(QStringLiteral("MirlMailRead"), QString());
        std::cout << c.name << ": the program grew " << openPeak / double(MB) << " MB opening it, "
                  << listPeak / double(MB) << " MB listing it" << std::endl;
        EXPECT_EQ(opened, c.opened);
        ASSERT_EQ(listed.size(), 1);
        EXPECT_FALSE(listed[0].message);
        EXPECT_EQ(listed[0].refused, c.listed);
        // A frame of the wire as it is read, and the frame it is taken from.
        EXPECT_LT(openPeak, 3 * qint64(mail::wire::kAnswers.maxPayload) + 8 * MB);
        EXPECT_LT(listPeak, 3 * qint64(mail::wire::kAnswers.maxPayload) + 8 * MB);
        EXPECT_TRUE(readers().isEmpty()) << "a reader was left running";
    }
}

} // namespace
