// The IMAP client against servers of our own on 127.0.0.1 that answer as a
// broken or malicious server would. Each answer must end in a clear
// MirlError that names the bound that ended it, with the process's memory
// held to the client's limits (each case prints the peak it measured). The
// account's stall time and deadline are an hour (test::fakeImapAccount), so
// only the bound a case sets can end it, however loaded the machine; a folder
// tree the server makes loop or endless stays one bounded listing; and a
// message as large as the limit lets through peaks within twice its size.

#include "platform/base/MirlError.h"
#include "platform/mail/ImapStore.h"
#include "platform/mail/MailAction.h"
#include "tests/support/FakeImap.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ProcStatus.h"
#include "tests/support/TestEnv.h"

#include <QElapsedTimer>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>

using namespace mirl;
using test::FakeServer;
using test::ImapReply;
using test::Peer;

namespace {

constexpr qint64 MB = 1 << 20;

// Answers the first command that starts with `hostile` through `answer`.
FakeServer::Script imapServer(const QByteArray& hostile, std::function<void(Peer&, const QByteArray&)> answer) {
    return test::imapScript([=](Peer& p, const QByteArray& tag, const QByteArray& command) {
        if (!command.toUpper().startsWith(hostile)) return ImapReply::Plain;
        answer(p, tag);
        return ImapReply::HangUp;
    });
}

struct Outcome {
    QString error; // empty when the call succeeded
    long number = 0;
    qint64 ms = 0;
};

Outcome timed(const std::function<void()>& f) {
    Outcome o;
    QElapsedTimer t;
    t.start();
    try {
        f();
    } catch (const MirlError& e) {
        o.error = e.description();
        o.number = e.number();
    }
    o.ms = t.elapsed();
    return o;
}

// The CPU time the process has used, in milliseconds.
qint64 cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The fake server's certificate is trusted while this lives.
class TrustTheFakeServer {
public:
    TrustTheFakeServer() : old_(QSslConfiguration::defaultConfiguration()) {
        QSslConfiguration c = old_;
        c.addCaCertificate(QSslCertificate(test::fakeServerCertificate()));
        QSslConfiguration::setDefaultConfiguration(c);
    }
    ~TrustTheFakeServer() { QSslConfiguration::setDefaultConfiguration(old_); }
    TrustTheFakeServer(const TrustTheFakeServer&) = delete;
    TrustTheFakeServer& operator=(const TrustTheFakeServer&) = delete;

private:
    QSslConfiguration old_;
};

void reportPeak(const char* what, qint64 bytes, qint64 ms) {
    std::cout << "peak memory growth, " << what << ": " << bytes / double(MB) << " MB, ended after " << ms << " ms"
              << std::endl;
}

TEST(HostileImapServer, EveryAnswerEndsInAClearErrorWithinLimitsAndDeadline) {
    const QByteArray fetchHead = "* 1 FETCH (UID 5 FLAGS () BODY[] ";
    const struct {
        const char* name;
        std::function<void(Peer&, const QByteArray&)> answer;
        std::function<void(mail::ImapAccount&)> limit;
        const char* expected;
    } cases[] = {
        {"a literal of 2^31-1 bytes in the middle of a line",
         [&](Peer& p, const QByteArray& tag) {
             p.send("* 1 FETCH (UID 5 BODY[] {2147483647} FLAGS ())\r\n" + tag + " OK done\r\n");
         },
         {}, "malformed answer (a bad literal)"},
        {"a list that is never closed",
         [&](Peer& p, const QByteArray& tag) { p.send("* 1 FETCH (UID 5 FLAGS (\\Seen\r\n" + tag + " OK done\r\n"); },
         {}, "malformed answer (an unclosed list)"},
        {"two million nested lists",
         [&](Peer& p, const QByteArray& tag) {
             p.send("* 1 FETCH (UID 5 X " + QByteArray(2000000, '(') + "\r\n" + tag + " OK\r\n");
         },
         {}, "nested too deeply"},
        {"an endless message",
         [&](Peer& p, const QByteArray&) {
             if (p.send(fetchHead + "{300000000}\r\n")) p.sendRepeated(QByteArray(MB, 'x'), 300 * MB);
         },
         [](mail::ImapAccount& a) { a.limits.maxResponse = 4 * MB; }, "answer is larger than 4 MB"},
        {"a line that never ends",
         [&](Peer& p, const QByteArray&) { p.sendRepeated("* " + QByteArray(65536, 'x'), 4096 * MB); },
         [](mail::ImapAccount& a) { a.limits.maxLine = 1 * MB; }, "line longer than 1 MB"},
        {"a literal of 500 MB",
         [&](Peer& p, const QByteArray&) {
             if (p.send(fetchHead + "{524288000}\r\n")) p.sendRepeated(QByteArray(MB, 'x'), 500 * MB);
         },
         [](mail::ImapAccount& a) { a.limits.maxLiteral = 16 * MB; }, "larger than 16 MB"},
        {"one byte at a time",
         [&](Peer& p, const QByteArray&) {
             if (!p.send("* 1 FETCH (UID 5 ")) return;
             while (p.wait(20) && p.send("x")) {
             }
         },
         [](mail::ImapAccount& a) { a.deadlineMs = 1000; }, "did not finish its answer within 1 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server(imapServer("UID FETCH", c.answer));
        mail::ImapAccount account = test::fakeImapAccount(server);
        if (c.limit) c.limit(account);
        mail::ImapStore store(account);
        const Outcome o = timed([&] { store.open(test::fakeMessageId(store)); });
        EXPECT_TRUE(o.error.contains(QLatin1String(c.expected))) << o.error.toStdString();
        if (test::kMemoryMeasured) { EXPECT_LT(server.peakRssGrowth(), 200 * MB); }
        reportPeak(c.name, server.peakRssGrowth(), o.ms);
    }
}

// Floods of what no honest server sends in bulk end at a few megabytes,
// long before they could take the memory they announce.
TEST(HostileImapServer, FloodsOfLinesAndSearchNumbersEndInAClearErrorWellUnderTheirSize) {
    const QByteArray many = [] {
        QByteArray line = "* SEARCH";
        for (int i = 1; i <= 200; ++i)
            line += ' ' + QByteArray::number(1000000 + i);
        return line + "\r\n";
    }();
    const struct {
        const char* name;
        std::function<void(Peer&)> flood;
        const char* expected;
    } cases[] = {
        {"1.1 GB of tiny untagged lines",
         [](Peer& p) { p.sendRepeated(QByteArray("* 1 EXISTS\r\n").repeated(8192), 1100 * MB); },
         "more than 8 MB of lines"},
        {"200 MB of search numbers on one line",
         [](Peer& p) {
             if (p.send("* SEARCH")) p.sendRepeated(QByteArray(" 1234567").repeated(8192), 200 * MB);
         },
         "messages cannot be listed: The mail server sent a line longer than 8 MB."},
        {"200 MB of search numbers on short lines", [&](Peer& p) { p.sendRepeated(many.repeated(64), 200 * MB); },
         "messages cannot be listed: The mail server sent more than 8 MB of lines"},
        {"a million and one numbers in a small answer",
         [](Peer& p) {
             QByteArray line = "* SEARCH";
             for (int i = 1; i <= 1000001; ++i)
                 line += ' ' + QByteArray::number(i);
             p.send(line + "\r\nA3 OK done\r\n");
         },
         "more than 1000000 messages"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server(imapServer("UID SEARCH", [&](Peer& p, const QByteArray&) { c.flood(p); }));
        mail::ImapStore store(test::fakeImapAccount(server));
        const Outcome o = timed([&] { store.itemIds(store.storeId() + mail::kIdSeparator + QStringLiteral("INBOX")); });
        EXPECT_TRUE(o.error.contains(QLatin1String(c.expected))) << o.error.toStdString();
        if (test::kMemoryMeasured) { EXPECT_LT(server.peakRssGrowth(), 100 * MB); }
        reportPeak(c.name, server.peakRssGrowth(), o.ms);
    }
}

// What the server did is what the user reads: a literal written with
// leading zeros is its number, a BYE ends the session, a NO at EXAMINE is
// a folder not found.
TEST(HostileImapServer, AnswersAreReadForWhatTheySay) {
    const QByteArray message = "Subject: zeros\r\nFrom: a@example.org\r\n\r\nbody\r\n";
    const struct {
        const char* name;
        ImapReply (*examine)(Peer&, const QByteArray&);
        std::function<void(Peer&, const QByteArray&)> fetch;
        const char* expected; // nullptr: the message is read
    } cases[] = {
        {"a literal written with leading zeros", nullptr,
         [&](Peer& p, const QByteArray& tag) {
             p.send("* 1 FETCH (UID 5 FLAGS () BODY[] {00000000000000000000000" + QByteArray::number(message.size()) +
                    "}\r\n" + message + ")\r\n" + tag + " OK done\r\n");
         },
         nullptr},
        {"a BYE at EXAMINE",
         [](Peer& p, const QByteArray&) {
             p.send("* BYE Too many connections from your address\r\n");
             return ImapReply::HangUp;
         },
         {}, "The mail server ended the session: Too many connections from your address."},
        {"a NO at EXAMINE",
         [](Peer& p, const QByteArray& tag) {
             p.send(tag + " NO Mailbox doesn't exist\r\n");
             return ImapReply::Sent;
         },
         {}, "The object could not be found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server(test::imapScript([&](Peer& p, const QByteArray& tag, const QByteArray& command) {
            const QByteArray upper = command.toUpper();
            if (upper.startsWith("EXAMINE") && c.examine) return c.examine(p, tag);
            if (upper.startsWith("UID FETCH") && c.fetch) {
                c.fetch(p, tag);
                return ImapReply::Sent;
            }
            return ImapReply::Plain;
        }));
        mail::ImapStore store(test::fakeImapAccount(server));
        QString subject;
        const Outcome o = timed([&] { subject = store.open(test::fakeMessageId(store)).subject; });
        if (c.expected) {
            EXPECT_EQ(o.error, QString::fromUtf8(c.expected));
        } else {
            EXPECT_EQ(o.error, QString());
            EXPECT_EQ(subject, QStringLiteral("zeros"));
        }
    }
}

// A server that names INBOX as its own child, and nests "Inbox" below it a
// thousand levels deep: the tree is one listing on one connection, each
// folder once, no deeper than the limit.
TEST(HostileImapServer, AFolderTreeThatLoopsOrNeverEndsIsOneBoundedListing) {
    FakeServer server(test::imapScript(test::loopingFolders));
    mail::ImapStore store(test::fakeImapAccount(server));
    mail::TreeRequest inboxes;
    inboxes.descend = [](const mail::FolderInfo& f) { return f.name == QLatin1String("Inbox"); };
    QList<mail::FolderNode> tree;
    const Outcome o = timed([&] { tree = store.folderTree(inboxes); });
    ASSERT_EQ(o.error, QString());
    EXPECT_EQ(server.connections(), 1);
    reportPeak("a looping folder tree", server.peakRssGrowth(), o.ms);

    QSet<QString> ids;
    QHash<QString, int> depth;
    for (const mail::FolderNode& n : tree) {
        EXPECT_FALSE(ids.contains(n.info.entryId)) << n.info.entryId.toStdString();
        ids.insert(n.info.entryId);
        ASSERT_TRUE(n.parentId.isEmpty() || depth.contains(n.parentId)); // parents first
        depth[n.info.entryId] = n.parentId.isEmpty() ? 1 : depth[n.parentId] + 1;
        EXPECT_LE(depth[n.info.entryId], 32);
        EXPECT_EQ(n.info.unreadCount, 1);
    }
    // INBOX once in any case, 31 levels of "Inbox" below it, then Archive.
    ASSERT_EQ(tree.size(), 32 + 1);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(tree[i].info.name, QStringLiteral("Inbox")) << i;
    EXPECT_EQ(tree.last().info.name, QStringLiteral("Archive"));
    EXPECT_TRUE(tree.last().parentId.isEmpty());

    // A listing of INBOX's children takes only its children.
    QStringList children;
    for (const mail::FolderInfo& f : store.subFolders(tree[0].info.entryId))
        children << f.entryId.section(mail::kIdSeparator, -1);
    EXPECT_EQ(children, QStringList{QStringLiteral("INBOX.Inbox")});
}

// One user action has one deadline, however many calls it makes: a call
// after it passed fails before it connects. A cancelled action ends its
// wait, which no stall time or deadline would end.
TEST(HostileImapServer, OneUserActionHasOneDeadlineAndEndsWhenCancelled) {
    // EXAMINE gets a byte now and then, never a whole line; `examined` is
    // told when it comes.
    const auto trickle = [](std::promise<void>* examined) {
        return imapServer("EXAMINE", [examined](Peer& p, const QByteArray&) {
            if (examined) examined->set_value();
            if (!p.send("* OK")) return;
            while (p.wait(20) && p.send(" ")) {
            }
        });
    };
    {
        FakeServer server(trickle(nullptr));
        mail::ImapAccount account = test::fakeImapAccount(server);
        account.deadlineMs = 1000;
        mail::ImapStore store(account);
        const QString inbox = store.storeId() + mail::kIdSeparator + QStringLiteral("INBOX");
        mail::MailAction action;
        const mail::MailAction::Scope scope(action);
        const Outcome first = timed([&] { store.itemIds(inbox); });
        EXPECT_TRUE(first.error.contains(QLatin1String("within 1 seconds"))) << first.error.toStdString();
        const Outcome second = timed([&] { store.itemIds(inbox); });
        EXPECT_TRUE(second.error.contains(QLatin1String("within 1 seconds"))) << second.error.toStdString();
        EXPECT_EQ(server.connections(), 1) << "the second call got a deadline of its own";
    }
    {
        std::promise<void> examined;
        std::future<void> arrived = examined.get_future();
        FakeServer server(trickle(&examined));
        mail::ImapStore store(test::fakeImapAccount(server));
        const QString inbox = store.storeId() + mail::kIdSeparator + QStringLiteral("INBOX");
        mail::MailAction action;
        std::thread canceller([&] {
            arrived.wait();
            action.cancel();
        });
        const mail::MailAction::Scope scope(action);
        const Outcome o = timed([&] { store.itemIds(inbox); });
        canceller.join();
        EXPECT_EQ(o.number, mirl::err::DialogCancelled) << o.error.toStdString();
        std::cout << "a cancelled action ended after " << o.ms << " ms" << std::endl;
    }
}

// What comes in clear after the server's OK to STARTTLS was never sent
// over the secure connection: the connection is refused, before the log-in,
// and nothing of it is read, whether the reader has taken it in with the OK
// or it still waits in the socket (the OK ends the reader's block of 16 KiB
// exactly, as when the clear text follows in a later write). An honest
// server's STARTTLS carries the session; its certificate must be trusted.
TEST(HostileImapServer, OnlyWhatTheSecureConnectionCarriesIsRead) {
    const QByteArray injected = "A2 OK\r\n* LIST () \"/\" \"INJECTED\"\r\n* 1 FETCH (UID 5 BODY[] {24}\r\n"
                                "Subject: forged\r\n\r\nhi\r\n)\r\nA3 OK\r\n";
    constexpr int kReaderBlock = 16 << 10;
    const struct {
        const char* where;
        int okEndsAt; // the bytes up to the end of the OK; 0: the OK alone
    } cases[] = {{"read with the OK", 0}, {"left in the socket", kReaderBlock}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        std::atomic<bool> loggedIn{false};
        FakeServer server(test::imapScript([&](Peer& p, const QByteArray& tag, const QByteArray& command) {
            const QByteArray upper = command.toUpper();
            if (upper.startsWith("STARTTLS")) {
                const QByteArray ok = tag + " OK Begin TLS\r\n";
                // Untagged lines before the OK fill the block up to it.
                QByteArray before;
                for (qsizetype left = c.okEndsAt - ok.size(); left > 0;) {
                    const qsizetype line = std::min<qsizetype>(left, 1000);
                    before += "* OK " + QByteArray(line - 7, 'x') + "\r\n";
                    left -= line;
                }
                if (p.send(before + ok + injected)) p.startTls();
                return ImapReply::HangUp;
            }
            loggedIn = true; // the first command after LOGIN
            return ImapReply::Plain;
        }));
        mail::ImapAccount account = test::fakeImapAccount(server);
        account.security = mail::ImapAccount::Security::StartTls;
        mail::ImapStore store(account);
        Outcome o;
        const qint64 peak = test::peakGrowthDuring([&] { o = timed([&] { store.topFolders(); }); });
        if (test::kMemoryMeasured) { EXPECT_LT(peak, 32 * MB); }
        reportPeak("clear text after STARTTLS", peak, o.ms);
        EXPECT_EQ(o.error, QStringLiteral("The mail server 127.0.0.1 sent data in clear after agreeing to STARTTLS, "
                                          "before the secure connection was set up; the connection is refused."));
        EXPECT_FALSE(loggedIn);
    }

    // The same server, honest: its folders come over TLS.
    const TrustTheFakeServer trusted;
    FakeServer honest(test::imapScript([](Peer& p, const QByteArray& tag, const QByteArray& command) {
        if (!command.toUpper().startsWith("LIST \"\" \"%\"")) return ImapReply::Plain;
        return p.send("* LIST () \".\" INBOX\r\n* LIST () \".\" Archive\r\n" + tag + " OK\r\n") ? ImapReply::Sent
                                                                                           : ImapReply::HangUp;
    }));
    mail::ImapAccount account = test::fakeImapAccount(honest);
    account.security = mail::ImapAccount::Security::StartTls;
    QStringList names;
    for (const mail::FolderInfo& f : mail::ImapStore(account).topFolders())
        names << f.name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("Inbox"), QStringLiteral("Archive")}));
}

// A connection the server refuses, or whose certificate does not verify,
// is reported at once and says why: the account's stall time and deadline
// are an hour, so a report that waited for either (spinning on a socket
// that has failed, say) would never come in the test's time.
TEST(HostileImapServer, ARefusedOrUntrustedConnectionIsReportedAtOnce) {
    // A port bound but not listening refuses every connection.
    const int bound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::getsockname(bound, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const quint16 refusing = ntohs(addr.sin_port);

    FakeServer tls(test::imapScript([](Peer&, const QByteArray&, const QByteArray&) { return ImapReply::Plain; }, true));
    FakeServer startTls(test::imapScript([](Peer&, const QByteArray&, const QByteArray&) { return ImapReply::Plain; }));
    const struct {
        const char* name;
        quint16 port;
        mail::ImapAccount::Security security;
        QString expected;
    } cases[] = {
        {"a refused connection", refusing, mail::ImapAccount::Security::None,
         QStringLiteral("Cannot reach the mail server 127.0.0.1:%1: Connection refused").arg(refusing)},
        {"an untrusted certificate from the start", tls.port(), mail::ImapAccount::Security::Tls,
         QStringLiteral("The certificate of the mail server 127.0.0.1 is not trusted: The certificate is self-signed, "
                        "and untrusted")},
        {"an untrusted certificate after STARTTLS", startTls.port(), mail::ImapAccount::Security::StartTls,
         QStringLiteral("The certificate of the mail server 127.0.0.1 is not trusted: The certificate is self-signed, "
                        "and untrusted")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mail::ImapAccount account;
        account.host = QStringLiteral("127.0.0.1");
        account.port = c.port;
        account.user = QStringLiteral("u");
        account.password = QStringLiteral("p");
        account.security = c.security;
        account.timeoutMs = test::kAnHourMs;
        account.deadlineMs = test::kAnHourMs;
        const qint64 cpu = cpuMs();
        Outcome o;
        const qint64 peak = test::peakGrowthDuring([&] { o = timed([&] { mail::ImapStore(account).topFolders(); }); });
        if (test::kMemoryMeasured) { EXPECT_LT(peak, 32 * MB); }
        reportPeak(c.name, peak, o.ms);
        EXPECT_EQ(o.error, c.expected);
        std::cout << c.name << ": " << cpuMs() - cpu << " ms of CPU" << std::endl;
    }
    ::close(bound);
}

// The large messages below, a case each, each a test of its own (a process
// and a time limit of its own, run beside the others): one takes a while to
// make, send, read and measure, the more so on a busy machine.
struct LargeCase {
    const char* name;
    test::BodyShape shape;
    qint64 bytes;
    bool refused = false;
};
std::string largeCaseName(const ::testing::TestParamInfo<LargeCase>& info) {
    return info.param.name;
}

// A message as large as real ones get, in each shape a large one takes,
// made by the server as it sends it: read in a process of its own, its peak
// stays within twice its size. The size here (64 MB) is small enough for
// every test run; MIRL_PEAK_MB sets another, and bench_mail_peak runs a
// 500 MB one.
class LargeImapMessage : public ::testing::TestWithParam<LargeCase> {};

TEST_P(LargeImapMessage, PeaksWithinTwiceItsSize) {
    const qint64 mb = qEnvironmentVariableIntValue("MIRL_PEAK_MB") > 0 ? qEnvironmentVariableIntValue("MIRL_PEAK_MB") : 64;
    const test::BodyShape shape = GetParam().shape;
    const test::BigMessage m = test::bigMessage(mb * MB, shape);
    FakeServer server(test::bigMessageServer(m));
    const test::Peak peak = test::measurePeak(QStringLiteral(MIRL_PEAK_PROBE), server.port(), m);
    ASSERT_EQ(peak.error, QString());
    std::cout << "a " << m.message / double(MB) << " MB message (" << test::shapeName(shape).toStdString() << ", "
              << m.decoded / double(MB) << " MB decoded) peaked at " << peak.growth / double(MB) << " MB, "
              << double(peak.growth) / double(m.message) << " times its size" << std::endl;
    // Twice its size, and the reader's buffers of a few MB.
    if (test::kMemoryMeasured) { EXPECT_LE(peak.growth, 2 * m.message + 8 * MB); }
}

INSTANTIATE_TEST_SUITE_P(HostileImapServer, LargeImapMessage,
                         ::testing::Values(LargeCase{"Attachment", test::BodyShape::Attachment, 0},
                                           LargeCase{"PlainText", test::BodyShape::PlainText, 0},
                                           LargeCase{"Html", test::BodyShape::Html, 0},
                                           LargeCase{"Latin1", test::BodyShape::Latin1, 0}),
                         largeCaseName);

// A message whose bulk is one header (a Subject of words, a header of
// another name, a To or a Cc of many addresses) or a text in a single-byte
// character set whose letters take three bytes in UTF-8: listed from a
// Maildir and from the server (which sends each header field asked for
// whole, whatever count the request gives), opened from both, and saved in
// every format, each step peaks within twice the message's size and a
// fixed amount (printed step by step); the server's listing, which keeps
// a few fields of a capped length, and a Maildir listing within a fixed
// amount alone. The probe checks what each step keeps: the value's start,
// cut and marked, the addresses counted, the fields after the long one,
// the text whole in UTF-8, the Maildir file unmapped once read.
class LongHeaderImapMessage : public ::testing::TestWithParam<LargeCase> {};

TEST_P(LongHeaderImapMessage, EveryStepPeaksWithinTwiceItsSize) {
    const LargeCase& c = GetParam();
    const test::BigMessage m = test::bigMessage(c.bytes, c.shape);
    FakeServer server(test::bigMessageServer(m));
    const test::Peak peak = test::measurePeaks(QStringLiteral(MIRL_PEAK_PROBE), server.port(), m,
                                               test::freshDir(QStringLiteral("steps")));
    ASSERT_EQ(peak.error, QString());
    ASSERT_EQ(peak.steps.size(), 8);
    std::cout << "a " << m.message / double(MB) << " MB message (" << test::shapeName(c.shape).toStdString()
              << "):";
    for (const auto& [step, bytes] : peak.steps) std::cout << " " << step.toStdString() << " " << bytes / double(MB) << " MB";
    std::cout << std::endl;
    for (const auto& [step, bytes] : peak.steps)
        if (test::kMemoryMeasured) {
            EXPECT_LE(bytes, step == QLatin1String("listed") ? 8 * MB : 2 * m.message + 16 * MB) << step.toStdString();
        }
    // A Maildir listing reads the file through a mapping it lets go of
    // as it passes: a fixed amount, whatever the message's size.
    ASSERT_GE(peak.step(QStringLiteral("maildir listed")), 0);
    if (test::kMemoryMeasured) {
        EXPECT_LE(peak.step(QStringLiteral("maildir listed")), 12 * MB) << "the Maildir listing";
    }
}

INSTANTIATE_TEST_SUITE_P(HostileImapServer, LongHeaderImapMessage,
                         ::testing::Values(LargeCase{"LongSubject", test::BodyShape::LongSubject, 16 * MB},
                                           LargeCase{"LongHeader", test::BodyShape::LongHeader, 16 * MB},
                                           LargeCase{"ManyTo", test::BodyShape::ManyTo, 16 * MB},
                                           LargeCase{"ManyCc", test::BodyShape::ManyCc, 16 * MB},
                                           LargeCase{"Thai", test::BodyShape::Thai, 8 * MB}),
                         largeCaseName);

// Tiny parts cost the parser a kilobyte and more each, far beyond their
// bytes: a message of some thousands is read whole, one whose parts would
// take more than its size allows is refused as soon as they do, with a
// text that says why.
// Either way the peak stays within twice its size and a fixed amount.
class ManyPartsImapMessage : public ::testing::TestWithParam<LargeCase> {};

TEST_P(ManyPartsImapMessage, IsReadOrRefusedWithinTwiceItsSize) {
    const LargeCase& c = GetParam();
    const test::BigMessage m = test::bigMessage(c.bytes, c.shape);
    SCOPED_TRACE(std::to_string(m.blocks) + " parts");
    FakeServer server(test::bigMessageServer(m));
    const test::Peak peak = test::measurePeak(QStringLiteral(MIRL_PEAK_PROBE), server.port(), m);
    ASSERT_EQ(peak.error, QString());
    EXPECT_EQ(peak.refused, c.refused);
    std::cout << "a " << m.message / double(MB) << " MB message of " << m.blocks << " parts ("
              << test::shapeName(c.shape).toStdString() << (peak.refused ? ", refused" : ", read") << ") peaked at "
              << peak.growth / double(MB) << " MB" << std::endl;
    // The parts the parser may build before it stops are the fixed amount.
    if (test::kMemoryMeasured) { EXPECT_LE(peak.growth, 2 * m.message + 40 * MB); }
}

INSTANTIATE_TEST_SUITE_P(
    HostileImapServer, ManyPartsImapMessage,
    ::testing::Values(LargeCase{"ManyPartsRead", test::BodyShape::ManyParts, 256 << 10, false},
                      LargeCase{"ManyPartsRefused", test::BodyShape::ManyParts, 8 * MB, true},
                      LargeCase{"ManyAttachmentsRead", test::BodyShape::ManyAttachments, 256 << 10, false},
                      LargeCase{"ManyAttachmentsRefused", test::BodyShape::ManyAttachments, 8 * MB, true}),
    largeCaseName);

// An answer may carry what was not asked for: other messages' bodies, or
// literals in responses of another kind. Their bytes pass by as they arrive
// (or, when whose they are shows only after them, wait on disk); only the
// message asked for is kept.
TEST(HostileImapServer, LiteralsNotAskedForAreSkippedAsTheyArrive) {
    const QByteArray message = "Subject: small\r\nFrom: a@example.org\r\n\r\nhi\r\n";
    constexpr qint64 extra = 96 * MB;
    const auto big = [](Peer& p, const QByteArray& head, const QByteArray& rest) {
        return p.send(head + '{' + QByteArray::number(extra) + "}\r\n") &&
               p.sendRepeated(QByteArray(MB, 'x'), extra) && p.send(rest + "\r\n");
    };
    const auto otherBodiesUidLast = [&](Peer& p) {
        return big(p, "* 2 FETCH (BODY[] ", " UID 6)") && big(p, "* 3 FETCH (BODY[] ", " UID 7)");
    };
    const struct {
        const char* name;
        std::function<bool(Peer&)> extras;
        bool extrasFirst = false;
        bool askedUidLast = false;
    } cases[] = {
        {"two other messages' bodies",
         [&](Peer& p) {
             return big(p, "* 2 FETCH (UID 6 BODY[] ", ")") && big(p, "* 3 FETCH (UID 7 FLAGS () BODY[] ", ")");
         }},
        {"a folder list and a search between the answers",
         [&](Peer& p) { return big(p, "* LIST () \".\" ", "") && big(p, "* 9 SEARCH ", ""); }},
        {"two other messages' bodies that name their UID last", otherBodiesUidLast},
        {"the same before the message asked for", otherBodiesUidLast, true},
        {"the same before the message asked for, which names its UID last too", otherBodiesUidLast, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server(imapServer("UID FETCH", [&](Peer& p, const QByteArray& tag) {
            const auto asked = [&] {
                const QByteArray body = "BODY[] {" + QByteArray::number(message.size()) + "}\r\n" + message;
                return p.send(c.askedUidLast ? "* 1 FETCH (FLAGS () " + body + " UID 5)\r\n"
                                             : "* 1 FETCH (UID 5 FLAGS () " + body + ")\r\n");
            };
            if (c.extrasFirst ? c.extras(p) && asked() : asked() && c.extras(p)) p.send(tag + " OK done\r\n");
        }));
        mail::ImapStore store(test::fakeImapAccount(server));
        QString subject;
        const Outcome o = timed([&] { subject = store.open(test::fakeMessageId(store)).subject; });
        EXPECT_EQ(o.error, QString());
        EXPECT_EQ(subject, QStringLiteral("small"));
        if (test::kMemoryMeasured) { EXPECT_LT(server.peakRssGrowth(), 24 * MB); }
        reportPeak(c.name, server.peakRssGrowth(), o.ms);
    }
}

// A listing of messages 5, 6 and 7 whose server answers 6 as a broken or
// malicious one would: 6 lists as unreadable with the reason, 5 and 7 as
// usual; a structure of millions of values is refused before it takes
// hundreds of megabytes. An answer that ends mid-way costs its range a
// fetch a message at a time, on a connection of its own after each failure;
// one that leaves 6 out (a second client expunged it) a fetch of 6 alone;
// one that only cannot be read costs nothing more.
TEST(HostileImapServer, OneMessagesAnswerFailsOnlyItsOwnRow) {
    const auto message = [](const QByteArray& uid) {
        return "From: Sender " + uid + " <s@example.org>\r\nSubject: Message " + uid + "\r\n\r\nHello.\r\n";
    };
    const auto nested = [](int depth) {
        QByteArray s = "(\"TEXT\" \"PLAIN\" (\"CHARSET\" \"us-ascii\") NIL NIL \"7BIT\" 1 1)";
        for (int i = 0; i < depth; ++i) s = '(' + s + " \"MIXED\")";
        return s;
    };
    // Made before any listing, so the peaks hold only what the client takes.
    const QByteArray emptyLists =
        "* 2 FETCH (UID 6 BODYSTRUCTURE (" + QByteArray("()").repeated(3500000) + " \"MIXED\"))\r\n";
    const struct {
        const char* name;
        // Message 6's response; false: the server hangs up instead.
        std::function<bool(Peer&)> six;
        const char* ends; // how the command ends
        std::function<void(mail::ImapAccount&)> limit;
        const char* expected;
        int connections;
        int asked = 1; // the fetches that asked for 6
    } cases[] = {
        {"its own parts nested deeper than the reader builds",
         [&](Peer& p) { return p.send("* 2 FETCH (UID 6 FLAGS () BODYSTRUCTURE " + nested(70) + ")\r\n"); }, "OK done",
         {}, "The mail server's answer is nested too deeply.", 1},
        {"a structure of three and a half million empty lists (7 MB)",
         [&](Peer& p) { return p.send(emptyLists); },
         "OK done", {}, "The mail server's answer holds more than 250000 values in one response.", 1},
        {"a malformed structure",
         [](Peer& p) { return p.send("* 2 FETCH (UID 6 FLAGS () BODYSTRUCTURE \"never closed)\r\n"); }, "OK done", {},
         "The mail server sent a malformed answer (an unclosed quoted string).", 1},
        {"a NO for it", [](Peer&) { return true; }, "NO [SERVERBUG] Message 6 cannot be read", {},
         "The mail server answered: NO [SERVERBUG] Message 6 cannot be read", 1, 2},
        {"a line longer than the reader takes",
         [](Peer& p) { return p.send("* 2 FETCH (UID 6 X " + QByteArray(2 * MB, 'x') + ")\r\n"); }, "OK done",
         [](mail::ImapAccount& a) { a.limits.maxLine = 1 * MB; }, "The mail server sent a line longer than 1 MB.", 3, 2},
        {"the connection closed at it", [](Peer&) { return false; }, "OK done", {},
         "The mail server closed the connection.", 3, 2},
        {"left out of an answer of OK", [](Peer&) { return true; }, "OK done", {},
         "The message is no longer in the folder (another program may have moved or deleted it).", 1, 2},
        {"header fields the parser cannot read (a line of no field name GMime reads no further than)",
         [](Peer& p) {
             const QByteArray fields = QByteArray(4300, 'n') + "\r\n\r\n";
             return p.send("* 2 FETCH (UID 6 FLAGS () BODY[HEADER.FIELDS (SUBJECT)]<0> {" +
                           QByteArray::number(fields.size()) + "}\r\n" + fields + ")\r\n");
         },
         "OK done", {}, "The message cannot be read.", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> asked{0};
        FakeServer server(test::imapScript([&](Peer& p, const QByteArray& tag, const QByteArray& command) {
            if (!command.toUpper().startsWith("UID FETCH")) return ImapReply::Plain;
            for (const QByteArray& uid : test::fetchedUids(command)) {
                if (uid != "6") p.send(test::fetchAsAsked(command, uid, message(uid)));
                else if (++asked, !c.six(p)) return ImapReply::HangUp;
            }
            return p.send(tag + ' ' + c.ends + "\r\n") ? ImapReply::Sent : ImapReply::HangUp;
        }));
        mail::ImapAccount account = test::fakeImapAccount(server);
        if (c.limit) c.limit(account);
        mail::ImapStore store(account);
        const QString inbox = store.storeId() + mail::kIdSeparator + QStringLiteral("INBOX") + mail::kIdSeparator;
        QList<mail::MessageSummary> rows;
        Outcome o;
        const qint64 peak = test::peakGrowthDuring([&] {
            o = timed([&] {
                rows = store.summaries(
                    {inbox + QStringLiteral("7.5"), inbox + QStringLiteral("7.6"), inbox + QStringLiteral("7.7")});
            });
        });
        reportPeak(c.name, peak, o.ms);
        // Lines of up to 8 MB held as they are read and parsed, and the
        // values a parse builds before it stops.
        if (test::kMemoryMeasured) { EXPECT_LT(peak, 48 * MB); }
        ASSERT_EQ(o.error, QString());
        ASSERT_EQ(rows.size(), 3);
        EXPECT_EQ(rows[0].subject, QStringLiteral("Message 5"));
        EXPECT_EQ(rows[0].unreadable, QString());
        EXPECT_EQ(rows[1].unreadable, QString::fromUtf8(c.expected));
        EXPECT_EQ(rows[2].subject, QStringLiteral("Message 7"));
        EXPECT_EQ(rows[2].unreadable, QString());
        EXPECT_EQ(server.connections(), c.connections);
        EXPECT_EQ(asked, c.asked);
    }
}

// A listing asks for at most 50 messages a fetch: a folder of 120 takes
// three. A server that closes the connection at every fetch of a folder of
// 1,000 gets a few connections, not one a message; the rows it broke say
// why, and every row after them that the listing gave up, in one sentence.
TEST(HostileImapServer, AListingFetchesFiftyAtATimeAndGivesUpOnAServerThatBreaksEveryAnswer) {
    const auto ids = [](const mail::ImapStore& store, int count) {
        QStringList out;
        for (int uid = 1; uid <= count; ++uid)
            out << store.storeId() + mail::kIdSeparator + QStringLiteral("INBOX") + mail::kIdSeparator +
                       QStringLiteral("7.%1").arg(uid);
        return out;
    };
    std::mutex lock;
    QList<qsizetype> asked; // the UIDs of each FETCH
    FakeServer honest(test::inboxServer("", [&](const QByteArray& command) {
        const QList<QByteArray> uids = test::fetchedUids(command);
        const std::lock_guard<std::mutex> hold(lock);
        asked << uids.size();
        QByteArray answer;
        for (const QByteArray& uid : uids)
            answer += test::fetchAsAsked(command, uid, "Subject: Message " + uid + "\r\n\r\nHi.\r\n");
        return answer;
    }));
    mail::ImapStore store(test::fakeImapAccount(honest));
    const QList<mail::MessageSummary> rows = store.summaries(ids(store, 120));
    ASSERT_EQ(rows.size(), 120);
    EXPECT_EQ(rows[119].subject, QStringLiteral("Message 120"));
    EXPECT_EQ(asked, (QList<qsizetype>{50, 50, 20}));

    int fetches = 0;
    FakeServer closing(test::imapScript([&](Peer&, const QByteArray&, const QByteArray& command) {
        if (!command.toUpper().startsWith("UID FETCH")) return ImapReply::Plain;
        ++fetches;
        return ImapReply::HangUp;
    }));
    mail::ImapStore broken(test::fakeImapAccount(closing));
    QList<mail::MessageSummary> unread;
    Outcome o;
    const qint64 peak =
        test::peakGrowthDuring([&] { o = timed([&] { unread = broken.summaries(ids(broken, 1000)); }); });
    reportPeak("a server that closes at every fetch of 1,000 messages", peak, o.ms);
    if (test::kMemoryMeasured) { EXPECT_LT(peak, 16 * MB); }
    ASSERT_EQ(o.error, QString());
    ASSERT_EQ(unread.size(), 1000);
    EXPECT_EQ(closing.connections(), 1 + mail::imap::kReconnects);
    EXPECT_EQ(fetches, 1 + mail::imap::kReconnects);
    const QString gaveUp = QStringLiteral("Not read: the mail server broke off 4 answers of this listing, the last "
                                          "with \"The mail server closed the connection\".");
    EXPECT_EQ(unread[0].unreadable, QStringLiteral("The mail server closed the connection."));
    for (const mail::MessageSummary& row : unread.mid(mail::imap::kReconnects))
        ASSERT_EQ(row.unreadable, gaveUp);
}

// A listing keeps each message's row, not its answer: a server that pads
// every header section a listing asks for to 66 KB (five a message: 330 MB
// for 1,000 messages, 16 MB an answer of fifty) grows the listing (the peak
// probe, a process of its own) by at most twice one answer and 48 MB, and
// every row shows its message's own subject and sender, in order.
TEST(HostileImapServer, AListingOfPaddedHeaderSectionsKeepsOnlyItsRows) {
    constexpr int kMessages = 1000;
    std::mutex lock;
    qint64 sent = 0, largest = 0;
    FakeServer server(test::paddedListServer(kMessages, 66000, [&](qint64 bytes) {
        const std::lock_guard<std::mutex> hold(lock);
        sent += bytes;
        largest = std::max(largest, bytes);
    }));
    const test::Peak peak =
        test::measureListingPeak(QStringLiteral(MIRL_PEAK_PROBE), server.port(), kMessages);
    ASSERT_EQ(peak.error, QString());
    const std::lock_guard<std::mutex> hold(lock);
    std::cout << "a listing of " << kMessages << " messages of 66 KB header sections: the server sent "
              << sent / double(MB) << " MB, " << largest / double(MB)
              << " MB in its largest answer; peak memory growth " << peak.growth / double(MB) << " MB"
              << std::endl;
    EXPECT_GT(sent, 5 * 66000LL * kMessages);
    if (test::kMemoryMeasured) { EXPECT_LE(peak.growth, 2 * largest + 48 * MB); }
}

// A list row keeps what the list shows: a server whose 1,000 messages each
// have a Subject of 66 KB (the most of a header value the reader keeps is
// 64 K characters) grows the listing (the peak probe, a process of its own)
// by no more than 48 MB, and every row shows its Subject's beginning, cut.
TEST(HostileImapServer, AListingOfLongSubjectsKeepsWhatTheRowsShow) {
    constexpr int kMessages = 1000;
    FakeServer server(test::paddedListServer(
        kMessages, 0, [](qint64) {}, 66000));
    const test::Peak peak =
        test::measureListingPeak(QStringLiteral(MIRL_PEAK_PROBE), server.port(), kMessages, true);
    ASSERT_EQ(peak.error, QString());
    std::cout << "a listing of " << kMessages << " messages of 66 KB Subjects: peak memory growth "
              << peak.growth / double(MB) << " MB" << std::endl;
    if (test::kMemoryMeasured) { EXPECT_LE(peak.growth, 48 * MB); }
}

// A forward's envelope names every address of its To: the listing passes
// over what a message part holds without building it, so a structure whose
// forward's To holds 100,000 addresses (half a million values) lists, with
// its attachments counted, a parameter that reads "message" "rfc822" no
// forward. A structure nested too deeply around the forward is still refused.
TEST(HostileImapServer, AForwardsEnvelopeInAStructureIsPassedOver) {
    QByteArray to;
    for (int i = 0; i < 100000; ++i)
        to += "(\"R\" NIL \"r" + QByteArray::number(i) + "\" \"example.org\")";
    const QByteArray forward = "(\"MESSAGE\" \"RFC822\" NIL NIL NIL \"7BIT\" 100 (NIL \"inner\" NIL NIL NIL (" + to +
                               ") NIL NIL NIL NIL) (\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 5 1) 9)";
    const QByteArray named =
        "(\"APPLICATION\" \"PDF\" (\"MESSAGE\" \"RFC822\" \"NAME\" \"a.pdf\") NIL NIL \"BASE64\" 10)";
    QByteArray deep = "(" + forward + " \"MIXED\")";
    for (int i = 0; i < 70; ++i)
        deep = '(' + deep + " \"MIXED\")";
    const struct {
        const char* name;
        QByteArray structure;
        int attachments;
        const char* refused;
    } cases[] = {
        {"a forward of 100,000 addresses beside a part so named", "(" + named + forward + " \"MIXED\")", 1, ""},
        {"the forward nested deeper than the reader builds", deep, 0, "The mail server's answer is nested too deeply."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server(test::imapScript([&](Peer& p, const QByteArray& tag, const QByteArray& command) {
            if (!command.toUpper().startsWith("UID FETCH")) return ImapReply::Plain;
            const bool sent = p.send("* 1 FETCH (UID 5 FLAGS () BODYSTRUCTURE " + c.structure +
                                     " BODY[HEADER.FIELDS (SUBJECT)] {16}\r\nSubject: outer\r\n)\r\n" + tag +
                                     " OK done\r\n");
            return sent ? ImapReply::Sent : ImapReply::HangUp;
        }));
        mail::ImapStore store(test::fakeImapAccount(server));
        QList<mail::MessageSummary> rows;
        Outcome o;
        const qint64 peak = test::peakGrowthDuring([&] { o = timed([&] { rows = store.summaries({test::fakeMessageId(store)}); }); });
        reportPeak(c.name, peak, o.ms);
        ASSERT_EQ(o.error, QString());
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].unreadable, QString::fromUtf8(c.refused));
        if (*c.refused) continue;
        EXPECT_EQ(rows[0].subject, QStringLiteral("outer"));
        EXPECT_EQ(rows[0].attachmentCount, c.attachments);
        // The 5 MB line and its parse, not half a million values; the fake
        // server's own copy of the answer is in this process too, and when it
        // is let go against the reader's allocations varies with the load.
        if (test::kMemoryMeasured) { EXPECT_LT(peak, 32 * MB); }
    }
}

// A message's answer that carries sections nobody asked for (a header
// under another name, the Subject again and again), as a server would send
// 15,000 of them (a gigabyte): each is dropped as it arrives and counted,
// and an answer of more than a thousand is refused, so the server is cut
// off after about that many however many it meant to send, and the row
// says why. A value asked for that is no section (the date) counts as
// text, so 15,000 of those end at the text's 8 MB. A few sections not asked
// for are dropped and the row lists what was asked for.
TEST(HostileImapServer, AListingKeepsOnlyWhatItAskedForAndAnAnswerOfThousandsMoreIsRefused) {
    const QByteArray header = "From: Real <real@example.org>\r\nSubject: Real subject\r\n\r\n";
    const QByteArray forged = "Subject: forged\r\n" + QByteArray("X-Fill: ").repeated(8000) + "\r\n\r\n";
    const struct {
        const char* name;
        QByteArray section; // as the server names it
        int count;
        const char* expected; // nullptr: the row lists as asked
    } cases[] = {
        {"15,000 header sections of another name", "BODY[HEADER]", 15000,
         "The mail server's answer carries more than 1000 values that were not asked for."},
        {"the Subject section 15,000 times", "BODY[HEADER.FIELDS (SUBJECT)]<0>", 15000,
         "The mail server's answer carries more than 1000 values that were not asked for."},
        {"the date 15,000 times", "INTERNALDATE", 15000,
         "The mail server sent more than 8 MB of lines in answer to one command."},
        {"ten sections of other names", "BODY[TEXT]", 10, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> sent{0};
        FakeServer server(imapServer("UID FETCH", [&](Peer& p, const QByteArray& tag) {
            // What was asked comes first, then the rest, as one response.
            QByteArray asked = test::fetchAsAsked(
                "UID FETCH 5 (UID FLAGS BODY.PEEK[HEADER.FIELDS (SUBJECT)]<0.100> BODY.PEEK[HEADER.FIELDS (FROM)]<0.100>)",
                "5", header);
            asked.chop(3); // ")\r\n"
            if (!p.send(asked)) return;
            const QByteArray extra = ' ' + c.section + " {" + QByteArray::number(forged.size()) + "}\r\n" + forged;
            for (int i = 0; i < c.count; ++i, ++sent)
                if (!p.send(extra)) return;
            p.send(")\r\n" + tag + " OK done\r\n");
        }));
        mail::ImapStore store(test::fakeImapAccount(server));
        QList<mail::MessageSummary> rows;
        Outcome o;
        const qint64 peak = test::peakGrowthDuring([&] { o = timed([&] { rows = store.summaries({test::fakeMessageId(store)}); }); });
        ASSERT_EQ(o.error, QString());
        ASSERT_EQ(rows.size(), 1);
        std::cout << c.name << ": the server sent " << sent << " of them; ";
        reportPeak("the listing", peak, o.ms);
        if (test::kMemoryMeasured) { EXPECT_LT(peak, 24 * MB); }
        if (c.expected) {
            EXPECT_EQ(rows[0].unreadable, QString::fromUtf8(c.expected));
            // Cut off by the count: what the kernel's buffers hold beyond it, no more.
            EXPECT_LT(sent, 2000);
        } else {
            EXPECT_EQ(rows[0].unreadable, QString());
            EXPECT_EQ(rows[0].subject, QStringLiteral("Real subject"));
            EXPECT_EQ(rows[0].senderName, QStringLiteral("Real"));
        }
    }
}

// The socket takes no more than a megabyte ahead of what the reader has
// taken: a server that floods the client while it writes a message (the
// reader takes nothing then, and the server lets the write end only after
// many rounds, in each of which an unbounded socket would take in what had
// come) finds the rest waiting in the kernel, counted exactly from both
// ends' queues; the reader then passes it by.
TEST(HostileImapServer, WhatAServerSendsWhileTheClientWritesWaitsInTheKernel) {
    constexpr qint64 flood = 64 * MB;
    const QByteArray raw = "Subject: big\r\n\r\n" + QByteArray(4 * MB, 'x') + "\r\n";
    std::atomic<qint64> ahead{-1};
    FakeServer server(imapServer("APPEND", [&](Peer& p, const QByteArray& tag) {
        if (!p.send("+ go\r\n* 1 FETCH (UID 9 BODY[] {" + QByteArray::number(flood) + "}\r\n")) return;
        ahead = p.floodWhileClientWrites(QByteArray(MB, 'y'), flood, raw.size() + 2);
        if (ahead >= 0) p.send(")\r\n" + tag + " OK [APPENDUID 7 9] done\r\n");
    }));
    mail::ImapStore store(test::fakeImapAccount(server));
    const QString inbox = store.storeId() + mail::kIdSeparator + QStringLiteral("INBOX");
    QString id;
    const Outcome o = timed([&] { id = store.append(inbox, raw, false); });
    ASSERT_EQ(o.error, QString());
    EXPECT_EQ(id, inbox + mail::kIdSeparator + QStringLiteral("7.9"));
    std::cout << "taken in ahead of the reader while a 4 MB message was written: " << ahead / double(MB)
              << " MB of 64 MB sent" << std::endl;
    ASSERT_GE(ahead, 0);
    // The socket's megabyte, and what the reader took of the server's first
    // lines and what came after them before it wrote: its line blocks of
    // 16 KB, two at most.
    EXPECT_LE(ahead, 1 * MB + 2 * 16 * 1024);
}

// A hundred thousand folders make 2.3 MB of lines: what arrived is what
// counts against the lines' limit, and the tree shows as many as it holds.
TEST(HostileImapServer, AHundredThousandFoldersListWithinTheLimits) {
    FakeServer server(test::imapScript([](Peer& p, const QByteArray& tag, const QByteArray& command) {
        if (!command.toUpper().startsWith("LIST \"\" \"*\"")) return ImapReply::Plain;
        QByteArray lines;
        for (int i = 0; i < 100000; ++i)
            lines += "* LIST () \".\" f" + QByteArray::number(i) + "\r\n";
        return p.send(lines + tag + " OK\r\n") ? ImapReply::Sent : ImapReply::HangUp;
    }));
    mail::ImapStore store(test::fakeImapAccount(server));
    mail::TreeRequest request;
    request.unreadCounts = false;
    QList<mail::FolderNode> tree;
    Outcome o;
    const qint64 peak = test::peakGrowthDuring([&] { o = timed([&] { tree = store.folderTree(request); }); });
    ASSERT_EQ(o.error, QString());
    EXPECT_EQ(tree.size(), mail::ImapLimits().maxFolders);
    EXPECT_GE(peak, 0);
    if (test::kMemoryMeasured) { EXPECT_LT(peak, 64 * MB); }
    reportPeak("a hundred thousand folders", peak, o.ms);
}

} // namespace
