// MirlDocServer as a site runs it: a named server made under a root, whose
// users log in with the passwords typed (piped here), and the command lines
// it refuses. The upload's log names the folder it looked in for a server
// that is not there.

#include "imserver/DirServer.h"
#include "platform/base/Account.h"
#include "platform/imanage/ImObjects.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace mirl;
using namespace mirl::imanage;

namespace {

// Keeps code -1 when the process timed out or did not exit normally.
struct Outcome {
    int code = -1;
    QString out, err;
};

// Runs the document-server program with `args` and writes `passwords` to its stdin. Closing the
// channel gives it end of input after the last line.
Outcome makeServer(const QStringList& args, const QByteArray& passwords) {
    QProcess p;
    p.start(QStringLiteral(MIRL_DOC_SERVER), args);
    p.write(passwords);
    p.closeWriteChannel();
    // Waits only as long as the suite has left. On timeout the process is killed and reaped, and
    // an empty Outcome with code -1 is returned.
    if (!p.waitForFinished(test::msLeft())) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

QStringList folderNames(const QList<std::shared_ptr<Folder>>& folders) {
    QStringList out;
    for (const auto& f : folders)
        out << f->name();
    return out;
}

} // namespace

TEST(MakeServer, ASiteMakesANamedServerItsUsersLogInTo) {
    const QString root = test::freshDir(QStringLiteral("servers"));
    // "anne=" plus the current account ties anne to the running OS account, which the trusted
    // log-in at the end uses. The password lines are read in --user order: anne gets "first pass"
    // and bob gets "second".
    const Outcome made = makeServer(
        {QStringLiteral("--root"), root, QStringLiteral("SITE01"), QStringLiteral("--user"),
         QStringLiteral("anne=") + account::current(), QStringLiteral("--user"), QStringLiteral("bob"),
         QStringLiteral("--database"), QStringLiteral("MAIN"), QStringLiteral("--database"),
         QStringLiteral("ARCHIVE"), QStringLiteral("--folder"), QStringLiteral("Inbox")},
        "first pass\nsecond\n");
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    EXPECT_TRUE(made.out.contains(QStringLiteral("Made the server SITE01 in %1/SITE01").arg(root)))
        << made.out.toStdString();
    // Not the folder the upload looks in: the output says how to point it there.
    EXPECT_TRUE(made.out.contains(QStringLiteral("MIRL_IMANAGE_ROOT=") + root)) << made.out.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(root + QStringLiteral("/SITE01/server.sqlite")).constData(), &st), 0);
    // 0660 is read and write for owner and group, and nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0660u) << "password hashes are no other account's business";
    ASSERT_EQ(
        ::stat(QFile::encodeName(root + QStringLiteral("/SITE01/databases/MAIN.sqlite")).constData(), &st),
        0);
    EXPECT_EQ(st.st_mode & 0777, 0660u) << "the group's accounts file documents";
    ASSERT_EQ(
        ::stat(QFile::encodeName(root + QStringLiteral("/SITE01/databases/MAIN.files")).constData(), &st), 0);
    // 0770 lets owner and group list, create and enter the directory.
    EXPECT_EQ(st.st_mode & 0777, 0770u) << "each account of the group stores its uploads there";

    auto manager = dirserver::sessionManager(root);
    auto anne = manager->sessions().add(QStringLiteral("site01"));
    anne->login(QStringLiteral("anne"), QStringLiteral("first pass"));
    ASSERT_TRUE(anne->connected());
    const auto databases = anne->databases();
    ASSERT_EQ(databases.size(), 2);
    EXPECT_EQ(databases[0]->name(), QStringLiteral("MAIN"));
    EXPECT_EQ(databases[1]->name(), QStringLiteral("ARCHIVE"));
    EXPECT_EQ(folderNames(databases[1]->topFolder()->subFolders()), QStringList{QStringLiteral("Inbox")});
    // A database made this way has the single class DOC and knows TIFF from the extension.
    ASSERT_EQ(databases[0]->searchClasses(QString()).size(), 1);
    EXPECT_EQ(databases[0]->searchClasses(QString()).front()->name(), QStringLiteral("DOC"));
    EXPECT_EQ(databases[0]->documentTypeFromPath(QStringLiteral("/scans/page.tif"))->name,
              QStringLiteral("TIFF"));

    auto bob = manager->sessions().add(QStringLiteral("SITE01"));
    // bob's password is the second input line, so anne's password is refused for him.
    EXPECT_EQ(test::errorOf([&] { bob->login(QStringLiteral("bob"), QStringLiteral("first pass")); }),
              imerr::LoginFailed);
    bob->login(QStringLiteral("bob"), QStringLiteral("second"));
    EXPECT_TRUE(bob->connected());
    // The account named for anne logs in as anne without a password.
    auto trusted = manager->sessions().add(QStringLiteral("SITE01"));
    trusted->trustedLogin();
    EXPECT_EQ(trusted->userId(), QStringLiteral("anne"));

    // A server that is not there: the user reads that it cannot be found,
    // the log says where it was looked for.
    test::LogCapture log;
    auto missing = manager->sessions().add(QStringLiteral("SITE02"));
    EXPECT_EQ(test::errorOf([&] { missing->login(QStringLiteral("anne"), QStringLiteral("first pass")); }),
              imerr::ServerNotFound);
    EXPECT_FALSE(log.lineWith({QStringLiteral("SITE02"), root}).isEmpty())
        << log.lines().join('\n').toStdString();
}

TEST(MakeServer, RefusesWhatItCannotMakeAndMakesNothing) {
    const QString root = test::freshDir(QStringLiteral("servers"));
    // TAKEN is made first so the "exists already" case has something to collide with.
    ASSERT_EQ(makeServer({QStringLiteral("--root"), root, QStringLiteral("TAKEN"), QStringLiteral("--user"),
                          QStringLiteral("anne")},
                         "pw\n")
                  .code,
              0);
    // Code 2 marks command lines that are not understood; code 1 marks refusals found after
    // reading them. Each case also checks stderr for its text. "named twice" shows user names
    // compare ignoring case, and the empty second line gives bob no password.
    const struct {
        QStringList args;
        QByteArray input;
        int code;
        const char* says;
    } cases[] = {
        {{QStringLiteral("NEW")}, "pw\n", 2, "Name at least one user"},
        {{QStringLiteral("--user"), QStringLiteral("anne")}, "pw\n", 2, "Name the server"},
        {{QStringLiteral("NEW"), QStringLiteral("--user"), QStringLiteral("anne"), QStringLiteral("--user"),
          QStringLiteral("ANNE")},
         "pw\npw\n",
         2,
         "named twice"},
        {{QStringLiteral("NEW"), QStringLiteral("--user"), QStringLiteral("anne"), QStringLiteral("--size")},
         "pw\n",
         2,
         "not understood"},
        {{QStringLiteral("NEW"), QStringLiteral("--user"), QStringLiteral("anne"), QStringLiteral("--user"),
          QStringLiteral("bob")},
         "pw\n\n",
         1,
         "bob has no password"},
        {{QStringLiteral("TAKEN"), QStringLiteral("--user"), QStringLiteral("anne")},
         "pw\n",
         1,
         "exists already"},
        {{QStringLiteral("../NEW"), QStringLiteral("--user"), QStringLiteral("anne")},
         "pw\n",
         1,
         "cannot be a server name"},
    };
    for (const auto& c : cases) {
        const Outcome r = makeServer(QStringList{QStringLiteral("--root"), root} + c.args, c.input);
        EXPECT_EQ(r.code, c.code) << c.says;
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << r.err.toStdString();
    }
    // Only TAKEN remains, so no refused run left a server or a partial directory behind.
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("TAKEN")});
}
