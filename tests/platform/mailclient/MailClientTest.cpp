// The desktop's mail hand-off: the message's arguments for xdg-email, the
// attachments copied to the outbox so the caller may remove its own, the
// outbox of earlier runs cleared, and every wait on the desktop heard on
// the event loop.

#include "platform/mailclient/MailClient.h"
#include "platform/base/DesktopHelper.h"
#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "platform/base/WaitTimer.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Ticker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <optional>

#include <gtest/gtest.h>

namespace mirl::test {
namespace {

using mailclient::XdgMailClient;

// The desktop's answer to which program sends mail, without $MAILER.
class MailProgram {
public:
    explicit MailProgram(const QByteArray& handler)
        : mailer_(qgetenv("MAILER")), lookup_(QStringLiteral("xdg-mime"), 0, QString(), handler) {
        qunsetenv("MAILER");
    }
    ~MailProgram() {
        if (!mailer_.isEmpty()) qputenv("MAILER", mailer_);
    }

private:
    QByteArray mailer_;
    FakeProgram lookup_;
};

mailclient::Message message(const QString& body, const QList<mailclient::Attachment>& attachments = {}) {
    mailclient::Message m;
    m.body = body;
    m.attachments = attachments;
    return m;
}

// How the hand-off ended, once it has told so.
std::optional<MirlError> composed(XdgMailClient& mail, mailclient::Message m) {
    bool told = false;
    std::optional<MirlError> error;
    m.handed = [&](const std::optional<MirlError>& e) {
        told = true;
        error = e;
    };
    mail.compose(m);
    EXPECT_FALSE(told) << "told before compose() returned";
    EXPECT_TRUE(waitUntil([&] { return told; })) << "never told";
    return error;
}

class XdgMailTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop::setHelperStarter(
            [this](const QString& program, const QStringList& args, desktop::OnFailure) {
                programs << program;
                calls << args;
                return start;
            });
    }
    void TearDown() override { desktop::setHelperStarter({}); }
    MailProgram mailProgram{"mail.desktop"};
    QStringList programs;
    QList<QStringList> calls;
    bool start = true;
};

TEST_F(XdgMailTest, BodyAndAttachmentCopiesGoAsSeparateArguments) {
    // A folder left by an earlier run goes at the first hand-off.
    const QString old = XdgMailClient::outbox() + QStringLiteral("/1-0-1");
    QDir().mkpath(old);

    const QString file = freshDir(QStringLiteral("att")) + QStringLiteral("/a file.pdf");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4");
    f.close();
    XdgMailClient mail;
    EXPECT_FALSE(composed(mail, message(QStringLiteral("CLIENT: Acme\rMATTER: x\r"), {{file, {}}})));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(programs[0], QStringLiteral("xdg-email"));
    const QStringList args = calls[0];
    ASSERT_EQ(args.size(), 4);
    EXPECT_EQ(args[0], QStringLiteral("--body"));
    EXPECT_EQ(args[1], QStringLiteral("CLIENT: Acme\nMATTER: x\n"));
    EXPECT_EQ(args[2], QStringLiteral("--attach"));
    EXPECT_TRUE(args[3].startsWith(XdgMailClient::outbox() + QLatin1Char('/')));
    EXPECT_EQ(QFileInfo(args[3]).fileName(), QStringLiteral("a file.pdf"));
    QFile::remove(file); // the caller's own copy may go at once
    EXPECT_TRUE(QFileInfo::exists(args[3]));
    EXPECT_FALSE(QFileInfo::exists(old));

    // Two messages with files of one name do not share a copy; a name the
    // message gives is the copy's, and leads nowhere else.
    QFile g(file);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.close();
    EXPECT_FALSE(composed(mail, message(QString(), {{file, {}}, {file, QStringLiteral("../Lease v2.pdf")}})));
    ASSERT_EQ(calls.size(), 2);
    ASSERT_EQ(calls[1].size(), 4);
    EXPECT_NE(calls[1][1], args[3]);
    EXPECT_TRUE(QFileInfo::exists(args[3]));
    EXPECT_EQ(QFileInfo(calls[1][3]).fileName(), QStringLiteral("Lease v2.pdf"));
    EXPECT_EQ(QFileInfo(calls[1][3]).absolutePath(), QFileInfo(calls[1][1]).absolutePath());
}

TEST_F(XdgMailTest, AMissingAttachmentOrMailProgramIsAFailure) {
    XdgMailClient mail;
    const std::optional<MirlError> missing =
        composed(mail, message(QString(), {{freshDir() + QStringLiteral("/gone.pdf"), {}}}));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->number(), mailclient::err::Failure);
    EXPECT_TRUE(calls.isEmpty());
    start = false;
    const std::optional<MirlError> none = composed(mail, message(QStringLiteral("x")));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->number(), mailclient::err::Failure);
}

TEST(XdgMail, AMessageTheMailProgramDidNotTakeLosesItsCopiesAndSaysWhy) {
    const QString file = freshDir(QStringLiteral("att")) + QStringLiteral("/a.pdf");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4");
    f.close();
    const QString outbox = XdgMailClient::outbox();
    const auto messages = [&] { return QDir(outbox).entryList(QDir::Dirs | QDir::NoDotAndDotDot); };
    const QString args = freshDir(QStringLiteral("args")) + QStringLiteral("/args.txt");
    // A mail program that cannot take the message: xdg-email ends with 3
    // while the hand-off waits for it, which says so.
    MailProgram broken("broken.desktop");
    FakeProgram xdgEmail(QStringLiteral("xdg-email"), 3, args);
    XdgMailClient mail;
    composed(mail, message(QString())); // sweeps the outbox once
    const QStringList before = messages();
    mailclient::Message m = message(QStringLiteral("body"), {{file, {}}});
    bool toldLater = false;
    m.failed = [&](const MirlError&) { toldLater = true; };
    const std::optional<MirlError> failed = composed(mail, m);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->number(), mailclient::err::Failure);
    EXPECT_TRUE(
        failed->description().startsWith(QLatin1String("No mail program is set up on this computer.")));
    EXPECT_FALSE(toldLater) << "told twice";
    EXPECT_EQ(messages(), before);
    EXPECT_TRUE(QFileInfo::exists(file)) << "the caller's own file is the caller's";
    QFile recorded(args);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_TRUE(recorded.readAll().startsWith("--body\nbody\n--attach\n"));
}

// With no mail program the desktop names, the call says so itself, before
// anything is copied or handed over.
TEST_F(XdgMailTest, NoMailProgramIsToldBeforeAnythingIsHandedOver) {
    MailProgram none("");
    const QString file = freshDir(QStringLiteral("att")) + QStringLiteral("/a.pdf");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    XdgMailClient mail;
    const auto messages = [] {
        return QDir(XdgMailClient::outbox()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    };
    const QStringList before = messages();
    const std::optional<MirlError> e = composed(mail, message(QStringLiteral("body"), {{file, {}}}));
    ASSERT_TRUE(e) << "handed over without a mail program";
    EXPECT_EQ(e->number(), mailclient::err::Failure);
    EXPECT_TRUE(e->description().startsWith(QLatin1String("No mail program is set up on this computer.")));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(messages(), before);
}

// The desktop's answer and the hand-off are heard on the event loop: the
// call returns at once, the event loop goes on while the desktop is asked
// which program sends mail (also while xdg-mime writes lines to its error
// output without pause) and while xdg-email hands the message over, and
// the hand-off is told only after both have ended; xdg-email starts only
// once the desktop has answered.
TEST(XdgMail, TheHandOffIsToldOnTheEventLoopOnceTheDesktopHasAnswered) {
    const QByteArray mailer = qgetenv("MAILER");
    qunsetenv("MAILER");
    const struct {
        const char* name;
        bool lookup; // the wait is on xdg-mime, not xdg-email
        bool chatters = false;
    } rows[] = {
        {"xdg-mime", true},
        {"xdg-mime, writing to its error output without pause", true, true},
        {"xdg-email", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString dir = freshDir(QStringLiteral("waits"));
        const QString gate = dir + QStringLiteral("/gate");
        const QString asked = dir + QStringLiteral("/asked");
        const QString handed = dir + QStringLiteral("/handed");
        ASSERT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
        const bool lookup = row.lookup;
        FakeProgram xdgMime(QStringLiteral("xdg-mime"), 0, asked, "mail.desktop", lookup ? gate : QString(),
                            row.chatters);
        FakeProgram xdgEmail(QStringLiteral("xdg-email"), 0, handed, QByteArray(), lookup ? QString() : gate);
        const QString waiting = lookup ? asked : handed;
        Ticker ticker;
        int ticksWhileWaiting = 0;
        bool told = false, handedBeforeTheAnswer = false;
        ticker.onTick = [&] {
            if (!QFile::exists(waiting) || told) return;
            // Only until the gate opens: after it, xdg-email may rightly hand over.
            if (ticksWhileWaiting < 20)
                handedBeforeTheAnswer = handedBeforeTheAnswer || (lookup && QFile::exists(handed));
            if (++ticksWhileWaiting == 20) {
                EXPECT_TRUE(openGate(gate));
            }
        };
        // Should the window thread be held anyway, what holds it is let go.
        ticker.onStall = [&] { openGate(gate); };
        mailclient::Message m = message(QStringLiteral("body"));
        m.handed = [&](const std::optional<MirlError>& e) {
            told = true;
            EXPECT_FALSE(e);
            EXPECT_GE(ticksWhileWaiting, 20) << "told while the desktop still waited";
        };
        XdgMailClient mail;
        ticker.measure(true);
        mail.compose(m);
        EXPECT_FALSE(told);
        ASSERT_TRUE(waitUntil([&] { return told; }));
        ticker.measure(false);
        EXPECT_TRUE(ticker.keptPace()) << ticker.pace();
        EXPECT_FALSE(handedBeforeTheAnswer) << "handed over before the desktop said it has a mail program";
        EXPECT_TRUE(QFile::exists(handed));
    }
    if (!mailer.isEmpty()) qputenv("MAILER", mailer);
}

// A mail program that took the message stays open: xdg-email, which
// started it, has not ended by its hand-over time (on the test's clock).
// The hand-off is told then as done, and xdg-email goes on.
TEST(XdgMail, AMailProgramStillOpenAtTheHandOverTimeHasTheMessage) {
    const QString dir = freshDir(QStringLiteral("open"));
    const QString gate = dir + QStringLiteral("/gate");
    const QString handed = dir + QStringLiteral("/handed");
    ASSERT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
    MailProgram mailProgram("mail.desktop");
    FakeProgram xdgEmail(QStringLiteral("xdg-email"), 0, handed, QByteArray(), gate);
    HandClock clock;
    bool told = false;
    std::optional<MirlError> error;
    mailclient::Message m = message(QStringLiteral("body"));
    m.handed = [&](const std::optional<MirlError>& e) {
        told = true;
        error = e;
    };
    XdgMailClient mail;
    mail.compose(m);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(handed); })) << "xdg-email never started";
    clock.advance(desktop::kHandOverMs - 1);
    EXPECT_FALSE(told) << "told before the hand-over time";
    clock.advance(1);
    EXPECT_TRUE(told) << "not told at the hand-over time";
    EXPECT_FALSE(error);
    EXPECT_EQ(desktop::waitsRunning(), 0);
    // It reads the gate a moment after it told of its start.
    EXPECT_TRUE(waitUntil([&] { return openGate(gate); })) << "xdg-email was ended";
}

} // namespace
} // namespace mirl::test
