// The desktop's mail hand-off: the message's arguments for xdg-email, the
// attachments copied to the outbox so the caller may remove its own, and
// the outbox of earlier runs cleared.

#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "platform/mailclient/MailClient.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace mirl::test {
namespace {

using mailclient::XdgMailClient;

class XdgMailTest : public ::testing::Test {
protected:
    void SetUp() override {
        XdgMailClient::setStarter([this](const QString& program, const QStringList& args) {
            programs << program;
            calls << args;
            return start;
        });
    }
    void TearDown() override { XdgMailClient::setStarter({}); }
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
    mail.compose({QStringLiteral("CLIENT: Acme\rMATTER: x\r"), {file}});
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

    // Two messages with files of one name do not share a copy.
    QFile g(file);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.close();
    mail.compose({QString(), {file}});
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[1].size(), 2);
    EXPECT_NE(calls[1][1], args[3]);
    EXPECT_TRUE(QFileInfo::exists(args[3]));
}

TEST_F(XdgMailTest, AMissingAttachmentOrMailProgramIsAFailure) {
    XdgMailClient mail;
    EXPECT_EQ(errorOf([&] { mail.compose({QString(), {freshDir() + QStringLiteral("/gone.pdf")}}); }),
              mailclient::err::Failure);
    EXPECT_TRUE(calls.isEmpty());
    start = false;
    EXPECT_EQ(errorOf([&] { mail.compose({QStringLiteral("x"), {}}); }), mailclient::err::Failure);
}

} // namespace
} // namespace mirl::test
