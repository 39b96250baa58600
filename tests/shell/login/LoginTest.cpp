// The log-in dialog and the session start, on both database kinds.

#include "tests/shell/login/LoginEnv.h"

#include "cipher/PassPhrase.h"
#include "core/identity/Identity.h"
#include "core/settings/AppSettings.h"
#include "platform/base/FileModes.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/Schema.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/settings/Registry.h"
#include "platform/ui/WorkAside.h"
#include "shell/SessionStart.h"
#include "tests/support/ArchiveFolders.h"
#include "tests/support/BatchFolders.h"
#include "tests/support/HashesAside.h"
#include "tests/support/LockScene.h"
#include "tests/support/OutcomeBoxes.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"
#include "tests/support/directory/FakeDirectory.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirl::test {
namespace {

// Registry key under which the log-in settings are stored.
const QString kDataSettings = QStringLiteral("Software\\Mirl 2004\\DataSettings");

// Reads the stored value itself, not session(), so each check shows what was actually written.
QString userSetting(const QString& name) {
    return settings::Registry::get(settings::Hive::CurrentUser, kDataSettings, name);
}

// Mode of the file behind the current user's key, compared with kOwnerOnly after a password is
// remembered.
QFileDevice::Permissions userFileMode() {
    return QFileInfo(settings::Registry::fileFor(settings::Hive::CurrentUser, kDataSettings)).permissions();
}

// Qt sets the Owner and User flags together for the process's own file, so an owner-only
// read-write file shows exactly these four.
const QFileDevice::Permissions kOwnerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

} // namespace

class OwnLogin : public LoginTest {};

TEST_P(OwnLogin, AdministratorLogsInWithHistoryRowAndRememberedSettings) {
    buildDatabase();
    writeStore();
    // The remembered name is lower case while the store says "Main"; the match ignores case, and
    // afterwards the session holds the store's spelling.
    session().settings.DataSource = QStringLiteral("main"); // found without case

    auto dlg = openDialog();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Login - Mirl Authentication"));
    EXPECT_EQ(dlg->cboDSNList->currentText(), QStringLiteral("Main"));
    // Nothing is typed yet, so Login is disabled even though a source is chosen.
    EXPECT_FALSE(dlg->cmdOK->isEnabled());
    // Ticking remember gives the settings checks at the end something to read.
    login(*dlg, {kAdmin, kAdminPassword, true});

    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(session().rights.LoggedIn);
    EXPECT_TRUE(session().rights.PermAdmin);
    // DBKind uses the label "SQL" for PostgreSQL and "ACCESS" for the embedded SQLite file.
    EXPECT_EQ(session().link.DBKind, isPostgres() ? QStringLiteral("SQL") : QStringLiteral("ACCESS"));
    EXPECT_EQ(session().settings.DataSource, QStringLiteral("Main"));
    // The image path is the entry's folder with a trailing slash added.
    EXPECT_EQ(session().link.ImageStoragePath, imageDir + QLatin1Char('/'));
    // The connection string keeps its letter case (file names, server names).
    EXPECT_EQ(session().link.ConnStrUpper, connectionString());
    // A successful log-in writes exactly one history row.
    EXPECT_EQ(history(), QStringList{kAdmin + QStringLiteral("|Desktop Client - Log In")});
    // The station in the history row is the session's own, and the next check shows it is not
    // empty.
    EXPECT_EQ(conn().scalar(QStringLiteral("select StationID from tblHistory")).toString(),
              session().rights.StationID);
    EXPECT_FALSE(session().rights.StationID.isEmpty());

    // Menus of an administrator, the common commands, and the search window.
    shell::mdiMain& m = main();
    // The failure message names any administrator menu that is not enabled.
    for (QAction* a : {m.mnuOptions, m.mnuAdmin4, m.mnuArchive, m.mnuScan, m.mnuIndex, m.mnuExport,
                       m.mnuAddFolder, m.mnuTools, m.mnuSelectScanner})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(events.contains(QStringLiteral("load frmSearch")));

    // Remembered as asked, enciphered, in a file only the user can read.
    EXPECT_EQ(userSetting(QStringLiteral("RememberUser")), QStringLiteral("1"));
    // Name and password are stored in the current user's hive with RememberUser "1".
    EXPECT_EQ(userSetting(QStringLiteral("LoginUserName")), kAdmin);
    // Equal to encipherStored's output, so enciphering the same password gives the same text each
    // time.
    EXPECT_EQ(userSetting(QStringLiteral("LoginPassword")), cipher::encipherStored(kAdminPassword));
    EXPECT_EQ(userFileMode(), kOwnerOnly);
}

// Folders named for batches over those named for archives hold no batch,
// and every log-in says so, naming both.
TEST_P(OwnLogin, BatchFoldersOverTheArchiveFoldersAreRefusedAtTheLogIn) {
    buildDatabase();
    writeStore();
    session().settings.DataSource = QStringLiteral("Main");
    // The batch folder `site` contains the archive folder site/Archive, so the two trees overlap.
    const QString site = freshDir(QStringLiteral("site"));
    nameArchiveFolders({site + QStringLiteral("/Archive")});
    nameBatchFolders({site});
    auto dlg = openDialog();
    // A scripted answer goes to a box whose text begins like this, naming the batch folder first
    // and then the archive folder.
    prompt->answer(ui::vbOK, QStringLiteral("The folder %1 that this installation names for batches shares folders "
                                            "with the folder %2 it names for archives, so it holds no batch")
                                 .arg(site, site + QStringLiteral("/Archive")));
    login(*dlg, {kAdmin, kAdminPassword, true});
    // Nothing pending means the box was really shown, and the log-in still succeeded.
    EXPECT_FALSE(prompt->pending());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
}

// The log-in shares the job folders the site's trees allow and no other
// the rows name: after it, a file made under a private umask outside them
// stays private.
TEST_P(OwnLogin, TheLogInSharesOnlyTheJobFoldersTheSiteAllows) {
    buildDatabase();
    writeStore();
    session().settings.DataSource = QStringLiteral("Main");
    // Only `batches` is a batch tree. The job rows name the root, /tmp, a private home and a
    // folder inside that tree.
    const QString batches = freshDir(QStringLiteral("batches"));
    nameBatchFolders({batches});
    const QString home = freshDir(QStringLiteral("home"));
    int n = 0;
    // n numbers the rows "job 1" to "job 4".
    for (const QString& folder : {QStringLiteral("/"), QStringLiteral("/tmp"), home, batches + QStringLiteral("/job")})
        conn().exec(QStringLiteral("INSERT INTO tblJobs (JobName, JobFolder) VALUES (?, ?)"),
                    {QStringLiteral("job %1").arg(++n), folder});
    auto dlg = openDialog();
    login(*dlg, {kAdmin, kAdminPassword, true});
    ASSERT_EQ(dlg->result(), QDialog::Accepted);
    // Set after the log-in, so only the sharing done by the log-in can widen a new file beyond
    // 0600.
    const mode_t was = ::umask(077);
    // A folder made after the log-in, and `home` (named by a job row but outside the batch tree),
    // must both give a private file.
    for (const QString& folder : {freshDir(QStringLiteral("later")), home}) {
        const QString made = folder + QStringLiteral("/made.txt");
        const int fd = filemodes::createNew(made, O_WRONLY);
        EXPECT_GE(fd, 0) << made.toStdString();
        struct stat st {};
        EXPECT_EQ(::fstat(fd, &st), 0);
        ::close(fd);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << made.toStdString();
    }
    ::umask(was);
    // Clears the shared trees the log-in installed; they are held outside the fixture and would
    // reach later tests.
    filemodes::setSharedTrees(QString(), {});
}

// Accounts of one name that a database holds from before it kept the rule
// (here written by a program that keeps no keys) are told to an
// administrator at every log-in, which goes on.
TEST_P(OwnLogin, AccountsOfOneNameAreToldToAnAdministratorAtLogIn) {
    buildDatabase();
    writeStore();
    session().settings.DataSource = QStringLiteral("Main");
    // "ann" and "ANN" differ only in case, and the third name has a dotless i (U+0131), so it
    // looks like "admin".
    for (const char* name : {"ann", "ANN", "adm\u0131n"})
        conn().exec(QStringLiteral("insert into tbluser (username, pwd, grpid, acctstat) values (?, '!locked', 0, 1)"),
                    {QString::fromUtf8(name)});
    // The plain "admin" row pairs with the look-alike above.
    conn().exec(QStringLiteral("insert into tbluser (username, pwd, grpid, acctstat) values ('admin', '!locked', 0, 1)"));
    auto dlg = openDialog();
    // The log-in goes on after this box; the expected text is only its opening.
    prompt->answer(ui::vbOK,
                   QStringLiteral("These accounts have names that count as one, so a log-in by name and "
                                  "password may reach another account than the one meant"));
    login(*dlg, {kAdmin, kAdminPassword, false});
    EXPECT_FALSE(prompt->pending());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    // The box is a heading, one line per clash and a closing instruction, so it has four lines
    // here.
    QStringList lines = prompt->boxes().last().text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4);
    // Only the two clash lines are sorted, because their order is not fixed; the heading and the
    // closing line stay in place.
    std::sort(lines.begin() + 1, lines.end() - 1);
    EXPECT_EQ(lines,
              (QStringList{QStringLiteral("These accounts have names that count as one, so a log-in by name "
                                          "and password may reach another account than the one meant, and "
                                          "none of them logs in by the name of the computer's account:"),
                           QStringLiteral("ANN and ann differ only in letter case."),
                           QStringLiteral("admin looks like the account \"adm\u0131n\" (adm<U+0131>n)."),
                           QStringLiteral("An administrator renames or deletes all but one of each in the "
                                          "user accounts.")}));
}

TEST_P(OwnLogin, RefusedLogInsLeaveTheDialogOpen) {
    buildDatabase();
    // A group that may scan. The accounts below are disabled (acctStat 0) or in group 0, which is
    // no group.
    const int staff = addGroup(QStringLiteral("Staff"), Rights{.scan = true});
    addUser(QStringLiteral("olduser"), QStringLiteral("pw1"), staff, 0);
    addUser(QStringLiteral("nogroup"), QStringLiteral("pw2"), 0);
    // A password stored as plain text never matches what is typed.
    conn().exec(QStringLiteral("INSERT INTO tblUser (UserName, Pwd, GrpID, AcctStat) VALUES (?, ?, ?, 1)"),
                {QStringLiteral("legacy"), QStringLiteral("pw3"), staff});
    // The legacy row above stores "pw3" as plain text, so typing pw3 is refused like an unknown
    // name.
    writeStore();
    session().settings.DataSource = QStringLiteral("Main");
    auto dlg = openDialog();

    // Each case gives what is typed, the start of the expected box and the box's title. The quote
    // and comment characters in the second and third names are taken as text and match no account.
    const struct {
        LoginInput in;
        const char* message;
        const char* title;
    } cases[] = {
        {{kAdmin, QStringLiteral("wrong"), true},
         "Invalid UserName and/or Password. Please try again.",
         "Login..."},
        {{kAdmin + QStringLiteral("'--"), QStringLiteral("x")},
         "Invalid UserName and/or Password",
         "Login..."},
        {{QStringLiteral("' or '1'='1"), QStringLiteral("' or '1'='1")}, "Invalid UserName", "Login..."},
        {{QStringLiteral("nobody"), QStringLiteral("x")}, "Invalid UserName", "Login..."},
        {{QStringLiteral("legacy"), QStringLiteral("pw3")}, "Invalid UserName", "Login..."},
        {{QStringLiteral("olduser"), QStringLiteral("pw1")},
         "This account has been disabled. Please ask your Administrator for assistant.",
         "Access Denied!"},
        {{QStringLiteral("nogroup"), QStringLiteral("pw2")},
         "Access denied. Your current privilege does not allow you to login.",
         "Login"},
    };
    // All cases share one dialog, so each refusal must leave it ready for the next try.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.user.toStdString());
        prompt->answer(ui::vbOK, QString::fromLatin1(c.message));
        login(*dlg, c.in);
        ASSERT_FALSE(prompt->boxes().isEmpty());
        // The title tells the kind of refusal: "Login..." for name or password, "Access Denied!"
        // for a disabled account, "Login" for no group.
        EXPECT_EQ(prompt->boxes().last().title, QString::fromLatin1(c.title));
        EXPECT_NE(dlg->result(), QDialog::Accepted);
        EXPECT_FALSE(session().rights.LoggedIn);
        EXPECT_TRUE(dlg->cmdOK->isEnabled());
        EXPECT_TRUE(dlg->txtUserName->isEnabled());
    }
    // No refused try writes a history row.
    EXPECT_TRUE(history().isEmpty());
    // A refused try remembers no password, even with the box ticked.
    EXPECT_TRUE(session().settings.LoginPassword.isEmpty());
    // The first case ticked remember, yet no password is stored in the session or in the settings.
    EXPECT_TRUE(userSetting(QStringLiteral("LoginPassword")).isEmpty());
}

// Another station holds the database as the dialog loads and as Login is
// pressed (on the server, a change of the accounts' columns that shuts out
// their readers): after a moment the dialog says what it waits for, keeps
// painting and takes nothing else. The dialog shows its log-in once the
// other lets go; Login then goes on; Cancel gives the inputs back, untold;
// the bound tells the busy sentence as a failure of the connection. Only a
// file that is no database is called one.
TEST_P(OwnLogin, ALockedDatabaseIsWaitedForInSightAndToldInWords) {
    buildDatabase();
    writeStore();
    session().settings.DataSource = QStringLiteral("Main");
    std::unique_ptr<shell::frmODBCLogon> dlg;
    {
        // Another connection holds tblAuth exclusively while the dialog loads, so the list stays
        // disabled until the scene lets go.
        LockScene scene(connectionString(), QStringLiteral("tblAuth"), QStringLiteral("ACCESS EXCLUSIVE"));
        dlg = openDialog();
        dlg->show();
        EXPECT_FALSE(dlg->cboDSNList->isEnabled());
        // Once the scene lets go, the dialog finishes loading with its own-log-in title and an
        // enabled list.
        scene.sitOut(LockScene::End::LetGo, QStringLiteral("login-load-wait"));
    }
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Login - Mirl Authentication"));
    EXPECT_TRUE(dlg->cboDSNList->isEnabled());

    // The driver name in the connection error depends on the database kind.
    const QString source = isPostgres() ? QStringLiteral("ODBC") : QStringLiteral("SQLite");
    // Login runs under a lock on tblUser once for each way the scene can end the wait.
    for (const auto& c : LockScene::kEveryWay) {
        SCOPED_TRACE(c.name);
        const qsizetype boxes = prompt->boxes().size();
        // Counts password hashes made in all and on the window thread during this pass.
        const HashesAside hashes;
        {
            LockScene scene(connectionString(), QStringLiteral("tblUser"),
                            QStringLiteral("ACCESS EXCLUSIVE"));
            // Only the bounded end shows a box: the busy sentence reported as a connection
            // failure.
            if (c.end == LockScene::End::Bound)
                prompt->answer(ui::vbOK, QStringLiteral("TestConnection: %1 - -2147467259 - ").arg(source) +
                                             db::kDatabaseBusy);
            login(*dlg, {kAdmin, kAdminPassword});
            scene.sitOut(c.end, c.end == LockScene::End::Cancel ? QStringLiteral("login-wait") : QString());
        }
        // The password is checked once the lock is had, aside.
        ui::finishAsides();
        // A hash is made only when the lock was let go, and never on the window thread, because
        // the check runs aside.
        EXPECT_EQ(hashes.all() > 0, c.end == LockScene::End::LetGo);
        EXPECT_EQ(hashes.onWindowThread(), 0);
        // One new box for the bounded end, none for let-go or cancel.
        EXPECT_EQ(prompt->boxes().size(), boxes + (c.end == LockScene::End::Bound ? 1 : 0));
        EXPECT_EQ(session().rights.LoggedIn, c.end == LockScene::End::LetGo);
        EXPECT_EQ(dlg->result() == QDialog::Accepted, c.end == LockScene::End::LetGo);
        // Passes that did not get through leave Login enabled and no history row.
        if (c.end != LockScene::End::LetGo) {
            EXPECT_TRUE(dlg->cmdOK->isEnabled());
            EXPECT_TRUE(history().isEmpty());
        }
    }
    // Only the let-go pass logged in, so there is exactly one row.
    EXPECT_EQ(history(), QStringList{kAdmin + QStringLiteral("|Desktop Client - Log In")});
    // The junk-file check applies to the embedded database only.
    if (isPostgres()) return;

    // Only a file that is no database is called one, in the connection's box.
    const QString junk = test::freshDir() + QStringLiteral("/Junk.db");
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 4096 bytes of 'J' make a file SQLite refuses as not being a database.
    file.write(QByteArray(4096, 'J'));
    file.close();
    writeStore(
        {core::DSNEntry{QStringLiteral("Junk"), db::ConnectionString::forSQLiteFile(junk), {}, imageDir}});
    auto again = openDialog();
    // Choosing a source tests its connection, so this box appears as soon as Junk is chosen.
    prompt->answer(
        ui::vbOK,
        QStringLiteral("TestConnection: SQLite - -2147467259 - '%1' is not a database file: ").arg(junk));
    user::choose(again->cboDSNList, QStringLiteral("Junk"));
    EXPECT_FALSE(prompt->pending());
}

TEST_P(OwnLogin, PastedBlanksNeverReachTheBoxes) {
    buildDatabase();
    writeStore();
    session().settings.DataSource = QStringLiteral("Main");
    auto dlg = openDialog();
    // Both boxes drop spaces, whether pasted or typed.
    for (QLineEdit* box : {dlg->txtUserName, dlg->txtPwd}) {
        user::paste(box, QStringLiteral("ann smith"));
        EXPECT_FALSE(box->text().contains(QLatin1Char(' '))) << box->objectName().toStdString();
        user::press(box, Qt::Key_Space);
        // After a typed space and a second paste, the text still ends in "ann" and has no space.
        user::paste(box, QStringLiteral("ann"), false);
        EXPECT_TRUE(box->text().endsWith(QStringLiteral("ann")));
        EXPECT_FALSE(box->text().contains(QLatin1Char(' '))) << box->objectName().toStdString();
    }
}

TEST_P(OwnLogin, RememberedPasswordIsCheckedAndForgottenWhenNotAsked) {
    buildDatabase();
    writeStore();
    session().settings.DataSource = QStringLiteral("Main");

    // Not asked to remember: no password is stored.
    {
        auto dlg = openDialog();
        login(*dlg, {kAdmin, kAdminPassword, false});
        ASSERT_EQ(dlg->result(), QDialog::Accepted);
        // Unticked: RememberUser is stored as "0" and no password is stored.
        EXPECT_EQ(userSetting(QStringLiteral("RememberUser")), QStringLiteral("0"));
        EXPECT_TRUE(userSetting(QStringLiteral("LoginPassword")).isEmpty());
    }

    // Remembered: the boxes show the name and the enciphered text, and Login
    // without touching them deciphers it and checks it like a typed one.
    session().settings.RememberUser = QStringLiteral("1");
    // Sets the state a remembered log-in leaves behind: the name and the enciphered text.
    session().settings.LoginUserName = kAdmin;
    session().settings.LoginPassword = cipher::encipherStored(kAdminPassword);
    {
        auto dlg = openDialog();
        EXPECT_EQ(dlg->txtUserName->text(), kAdmin);
        // The password box shows the enciphered text itself, not the password.
        EXPECT_EQ(dlg->txtPwd->text(), session().settings.LoginPassword);
        EXPECT_TRUE(dlg->Check1->isChecked());
        // PwdTyped is false because nothing was typed, so Login deciphers the remembered value
        // instead of checking the box's text.
        EXPECT_FALSE(session().rights.PwdTyped);
        user::click(dlg->cmdOK);
        ui::finishAsides();
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
        // The password is stored enciphered again, never as plain text, in an owner-only file.
        EXPECT_EQ(userSetting(QStringLiteral("LoginPassword")), cipher::encipherStored(kAdminPassword));
        EXPECT_NE(userSetting(QStringLiteral("LoginPassword")), kAdminPassword);
        EXPECT_EQ(userFileMode(), kOwnerOnly);
    }

    // A remembered value is no password of its own: typing it fails, and a
    // remembered wrong password fails.
    {
        auto dlg = openDialog();
        prompt->answer(ui::vbOK, QStringLiteral("Invalid UserName"));
        // Typing the enciphered text is refused: only a remembered value left untouched is
        // deciphered.
        login(*dlg, {kAdmin, cipher::encipherStored(kAdminPassword), true});
        EXPECT_NE(dlg->result(), QDialog::Accepted);
    }
    // A remembered value that deciphers to a wrong password is refused as well.
    session().settings.LoginPassword = cipher::encipherStored(QStringLiteral("nope"));
    {
        auto dlg = openDialog();
        prompt->answer(ui::vbOK, QStringLiteral("Invalid UserName"));
        user::click(dlg->cmdOK);
        ui::finishAsides();
        EXPECT_NE(dlg->result(), QDialog::Accepted);
    }
}

TEST_P(OwnLogin, ARetryChecksThePasswordAsTyped) {
    buildDatabase();
    writeStore();
    session().settings.DataSource = QStringLiteral("Main");
    auto dlg = openDialog();
    prompt->answer(ui::vbOK, QStringLiteral("Invalid UserName"));
    // A wrong name makes the first try fail while the password stays in its box.
    login(*dlg, {kAdmin + QStringLiteral("x"), kAdminPassword});
    ASSERT_NE(dlg->result(), QDialog::Accepted);
    // Only the name is corrected; the password stays in its box.
    user::type(dlg->txtUserName, kAdmin);
    // The retry reuses the password left in the box and must check it as typed, not as a
    // remembered value.
    user::click(dlg->cmdOK);
    ui::finishAsides();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
}

TEST_P(OwnLogin, LoginIsOnlyEnabledWhileADataSourceIsChosen) {
    buildDatabase();
    // Other and Third are listed before Main, and all three point at the test database.
    writeStore({core::DSNEntry{QStringLiteral("Other"), connectionString(), {}, imageDir},
                core::DSNEntry{QStringLiteral("Third"), connectionString(), {}, imageDir}});
    session().settings.DataSource = QStringLiteral("Main");
    auto dlg = openDialog();
    user::type(dlg->txtUserName, kAdmin);
    user::type(dlg->txtPwd, kAdminPassword);
    ASSERT_TRUE(dlg->cmdOK->isEnabled());

    // Refresh keeps the choice while the store lists it.
    user::click(dlg->btn);
    // Main is still in the store, so the refresh keeps it chosen and Login stays enabled.
    EXPECT_EQ(dlg->cboDSNList->currentText(), QStringLiteral("Main"));
    EXPECT_TRUE(dlg->cmdOK->isEnabled());

    // Gone from the store: nothing is chosen and Login waits for a choice.
    ASSERT_TRUE(core::DSNStore(core::DSNStorePath()).remove(QStringLiteral("Main")));
    // With Main gone and two entries left, the refresh chooses nothing, since more than one
    // remains.
    user::click(dlg->btn);
    EXPECT_EQ(dlg->cboDSNList->currentText(), QString());
    EXPECT_FALSE(dlg->cmdOK->isEnabled());
    // Choosing a source and typing again enables Login, and the log-in through Other succeeds.
    user::choose(dlg->cboDSNList, QStringLiteral("Other"));
    user::type(dlg->txtUserName, kAdmin);
    user::type(dlg->txtPwd, kAdminPassword);
    EXPECT_TRUE(dlg->cmdOK->isEnabled());
    user::click(dlg->cmdOK);
    ui::finishAsides();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
}

// One data source alone is chosen, at the start as after a refresh.
TEST_P(OwnLogin, TheOnlyDataSourceIsChosenAlsoAfterARefresh) {
    buildDatabase();
    writeStore();
    // No source is remembered; with a single entry, that entry is chosen.
    auto dlg = openDialog();
    EXPECT_EQ(dlg->cboDSNList->currentText(), QStringLiteral("Main"));
    user::click(dlg->btn);
    EXPECT_EQ(dlg->cboDSNList->currentText(), QStringLiteral("Main"));

    // A fresh installation lists none until one is added; the refresh then
    // chooses it, and the log-in goes through.
    core::DSNStore(core::DSNStorePath()).remove(QStringLiteral("Main"));
    // Reopened on an empty store, so nothing is listed.
    dlg = openDialog();
    EXPECT_EQ(dlg->cboDSNList->count(), 0);
    core::DSNStore(core::DSNStorePath()).add(mainEntry());
    // The refresh finds the one new entry and chooses it, as at opening.
    user::click(dlg->btn);
    EXPECT_EQ(dlg->cboDSNList->currentText(), QStringLiteral("Main"));
    login(*dlg, {kAdmin, kAdminPassword});
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
}

TEST_P(OwnLogin, TextsFit) {
    buildDatabase();
    writeStore();
    session().settings.DataSource = QStringLiteral("Main");
    // release() gives up the test's ownership, so the helper holds each dialog it builds.
    test::expectTextsFit([&] { return openDialog().release(); });
}

MIRL_DB_TEST_SUITE(OwnLogin);

class WindowsLogin : public LoginTest {
protected:
    // `dir` lives on the test's stack, so the global directory is cleared before the base teardown
    // runs.
    void TearDown() override {
        directory::setDirectory(nullptr);
        LoginTest::TearDown();
    }
};

TEST_P(WindowsLogin, SessionAccountMustBeKnownToTheDirectoryAndImportedFromIt) {
    buildDatabase();
    // The test needs the name of the account the process runs under.
    const QString me = core::GetWinUserName();
    ASSERT_FALSE(me.isEmpty());
    const int staff = addGroup(QStringLiteral("Staff"), Rights{.scan = true});
    // A local account of that name; its password is never typed in this mode.
    addUser(me, QStringLiteral("unused"), staff);
    // AuthMode 2 with an enciphered domain padded by spaces; the dialog trims it to "CORP".
    conn().exec(QStringLiteral("DELETE FROM tblAuth"));
    conn().exec(QStringLiteral("INSERT INTO tblAuth (AuthMode, AuthDom) VALUES (2, ?)"),
                {cipher::encipherStored(QStringLiteral("  CORP "))});

    // A second data source in own-log-in mode (no tblAuth row).
    const QString other = freshDir(QStringLiteral("other")) + QStringLiteral("/Other.db");
    // This second database has no tblAuth row, so it logs in by name and password.
    db::schema::createEmbedded(other);
    writeStore(
        {core::DSNEntry{QStringLiteral("Other"), db::ConnectionString::forSQLiteFile(other), {}, imageDir}});

    directory::FakeDirectory dir;
    directory::setDirectory(&dir);
    session().settings.DataSource = QStringLiteral("Main");
    auto dlg = openDialog();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Login - Windows Authentication"));
    EXPECT_FALSE(dlg->txtUserName->isVisibleTo(dlg.get()));
    EXPECT_FALSE(dlg->txtPwd->isVisibleTo(dlg.get()));
    // Login is enabled with nothing typed, because this mode has no inputs.
    EXPECT_TRUE(dlg->cmdOK->isEnabled());
    EXPECT_EQ(dlg->AuthDomain, QStringLiteral("CORP"));

    // Unknown to the directory: told, not logged in.
    prompt->answer(ui::vbOK, QStringLiteral("Access Denied. Please ask your Administrator"));
    user::click(dlg->cmdOK);
    ui::finishAsides();
    EXPECT_NE(dlg->result(), QDialog::Accepted);

    // An unreachable directory says so itself.
    dir.failWith(directory::Lookup::Unreachable);
    // The directory's own failure is shown in place of the refusal.
    prompt->answer(ui::vbOK, QStringLiteral("A network connection cannot be reached"));
    user::click(dlg->cmdOK);
    ui::finishAsides();
    EXPECT_NE(dlg->result(), QDialog::Accepted);
    dir.clearFailure();

    // Choosing the own-log-in source shows the inputs again; back to Main.
    user::choose(dlg->cboDSNList, QStringLiteral("Other"));
    // Back in own-log-in mode the inputs show, enabled even after the refusals; Login waits for
    // typing.
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Login - Mirl Authentication"));
    for (QWidget* w : std::initializer_list<QWidget*>{dlg->txtUserName, dlg->txtPwd, dlg->Check1}) {
        EXPECT_TRUE(w->isVisibleTo(dlg.get())) << w->objectName().toStdString();
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString() << " after the refused Windows log-in";
    }
    EXPECT_FALSE(dlg->cmdOK->isEnabled());
    user::choose(dlg->cboDSNList, QStringLiteral("Main"));

    // Known to the directory, but the account of that name is a local one:
    // it never signs on without its password.
    dir.addUser(QStringLiteral("corp"), me);
    // The directory (keyed "corp") knows the name, but the row names no source, so it counts as a
    // local account and is refused.
    prompt->answer(ui::vbOK, QStringLiteral("Invalid UserName and/or Password."));
    user::click(dlg->cmdOK);
    ui::finishAsides();
    EXPECT_NE(dlg->result(), QDialog::Accepted);

    // Imported from this directory source, it does.
    conn().exec(QStringLiteral("UPDATE tblUser SET AuthSrc = ?, Pwd = ? WHERE UserName = ?"),
                {QStringLiteral("Corp"), QStringLiteral("!directory"), me});
    // Once the row names the source as "Corp", the log-in goes through, so the source match
    // ignores letter case.
    user::click(dlg->cmdOK);
    ui::finishAsides();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(session().settings.LoginUserName, me);
    EXPECT_TRUE(session().rights.PermScan);
    EXPECT_FALSE(session().rights.PermAdmin);
    EXPECT_EQ(history(), QStringList{me + QStringLiteral("|Desktop Client - Log In")});
}

// The session's account beside one whose name differs from it only in
// letter case, both imported from the source (a database upgraded with
// both): neither signs on by the system's name, and the box names both.
TEST_P(WindowsLogin, AccountsThatCountAsOneSignOnAsNobodyAndTheBoxNamesBoth) {
    buildDatabase();
    const QString me = core::GetWinUserName();
    ASSERT_FALSE(me.isEmpty());
    // Flips the name's case: all upper becomes lower, anything else becomes upper. Only a name
    // with no letter comes out the same, and the test skips it.
    const QString other = me.toUpper() == me ? me.toLower() : me.toUpper();
    if (other == me) GTEST_SKIP() << "the session's account name has no letter";
    const int staff = addGroup(QStringLiteral("Staff"), Rights{.scan = true});
    // Both rows are imported from the same source, as if from an upgraded database.
    for (const QString& name : {me, other})
        conn().exec(QStringLiteral("INSERT INTO tblUser (UserName, FullName, Pwd, GrpID, AcctStat, AuthSrc) "
                                   "VALUES (?, ?, '!directory', ?, 1, 'Corp')"),
                    {name, name, staff});
    conn().exec(QStringLiteral("DELETE FROM tblAuth"));
    conn().exec(QStringLiteral("INSERT INTO tblAuth (AuthMode, AuthDom) VALUES (2, ?)"),
                {cipher::encipherStored(QStringLiteral("CORP"))});
    writeStore();
    directory::FakeDirectory dir;
    // The directory knows only the session's name, yet both clashing rows block it.
    dir.addUser(QStringLiteral("corp"), me);
    directory::setDirectory(&dir);
    session().settings.DataSource = QStringLiteral("Main");
    auto dlg = openDialog();
    // The box names the session's account first and the other spelling second.
    prompt->answer(ui::vbOK, QStringLiteral("The accounts %1 and %2 count as one, so neither logs in by the name of "
                                            "this computer's account until an administrator renames one of them.")
                                 .arg(me, other));
    user::click(dlg->cmdOK);
    ui::finishAsides();
    EXPECT_NE(dlg->result(), QDialog::Accepted);
    EXPECT_FALSE(prompt->pending());
    EXPECT_TRUE(history().isEmpty());
}

MIRL_DB_TEST_SUITE(WindowsLogin);

class SessionStart : public LoginTest {};

TEST_P(SessionStart, PlainUserAfterAnAdministratorGetsOnlyTheirOwnCommands) {
    buildDatabase();
    const int scanners = addGroup(QStringLiteral("Scanners"), Rights{.scan = true});
    addUser(QStringLiteral("scanner"), QStringLiteral("pw1"), scanners);
    writeStore();
    session().settings.DataSource = QStringLiteral("Main");
    // Load runs the real log-in dialog in its own modal loop, typed from `logins`.
    registerScriptedLogin();
    // The administrator first, then "scanner" when the log-in shows again after LogOut.
    logins = {{kAdmin, kAdminPassword}, {QStringLiteral("scanner"), QStringLiteral("pw1")}};

    shell::mdiMain& m = main();
    m.Load();
    ASSERT_TRUE(session().rights.LoggedIn);
    for (QAction* a :
         {m.mnuArchive, m.mnuAddFolder, m.mnuIndex, m.mnuExport, m.mnuOptions, m.mnuAdmin4, m.mnuScan})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();

    // Logging out writes a log-out row and shows the scripted log-in again, which takes the second
    // input.
    m.LogOut(false);
    EXPECT_EQ(session().settings.LoginUserName, QStringLiteral("scanner"));
    for (QAction* a : {m.mnuScan, m.mnuScan2, m.mnuTools})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    // Both copies of each administrative command are disabled for the plain user.
    for (QAction* a : {m.mnuArchive, m.mnuArchive2, m.mnuAddFolder, m.mnuAddFolder2, m.mnuIndex, m.mnuIndex2,
                       m.mnuExport, m.mnuExport2, m.mnuOptions, m.mnuSetup2, m.mnuAdmin3, m.mnuAdmin4})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    // The rows are in order: the administrator's log-in and log-out, then the scanner's log-in.
    EXPECT_EQ(history(), (QStringList{kAdmin + QStringLiteral("|Desktop Client - Log In"),
                                      kAdmin + QStringLiteral("|Desktop Client - Log Out"),
                                      QStringLiteral("scanner|Desktop Client - Log In")}));
    // Two log-in dialogs were shown, and no program end was asked for.
    EXPECT_EQ(events.count(QStringLiteral("login")), 2);
    EXPECT_TRUE(ends.isEmpty());
    // Both log-ins, the first one too, centred on the main window.
    ASSERT_EQ(loginOffsets.size(), 2);
    // Allows up to 2 pixels for rounding when centring.
    for (const QPoint& off : loginOffsets)
        EXPECT_LE(off.manhattanLength(), 2) << off.x() << "," << off.y();
}

TEST_P(SessionStart, AdministratorStartUpChecksOpenInOrder) {
    // No field definitions, so any account other than an administrator is refused.
    buildDatabase(false);
    const int clerks = addGroup(QStringLiteral("Clerks"), Rights{.add = true});
    addUser(QStringLiteral("clerk"), QStringLiteral("pw2"), clerks);
    const qint64 folder = conn().insertReturningId(QStringLiteral("INSERT INTO tblMain DEFAULT VALUES"), {},
                                                   QStringLiteral("MainID"));
    conn().exec(QStringLiteral("INSERT INTO tblDocuments (MainID) VALUES (?)"), {folder});
    // The archive row is due at 23:00 today; a date later in the day still counts as due.
    const QDate today = QDate::currentDate();
    // Due today (later in the day still counts), and a retention period
    // that ends exactly today.
    conn().exec(QStringLiteral("INSERT INTO tblArch (MainID, DocID, ExpDate, Arch) VALUES (?, 0, ?, 0)"),
                {folder, conn().dialect().dateValue(QDateTime(today, QTime(23, 0)))});
    const qint64 type = conn().insertReturningId(
        QStringLiteral("INSERT INTO tblRetLookup (FolType, RetPeriod, EventID, UseRet) VALUES (?, 30, 0, 1)"),
        {QStringLiteral("Contracts")}, QStringLiteral("FolTypeID"));
    // Created 30 days ago with RetPeriod 30, so the period ends today and counts as due.
    conn().exec(QStringLiteral("INSERT INTO tblRet (MainID, FolTypeID, DateCreated) VALUES (?, ?, ?)"),
                {folder, type, conn().dialect().dateValue(today.addDays(-30))});
    writeStore();
    session().settings.DataSource = QStringLiteral("Main");
    auto dlg = openDialog();

    // Without folder fields only an administrator gets in.
    prompt->answer(ui::vbOK,
                   QStringLiteral("Database is currently empty. No field has been defined yet. You'll need "
                                  "to login with an Mirl 2004 Administrator account in order to define "
                                  "index fields."));
    login(*dlg, {QStringLiteral("clerk"), QStringLiteral("pw2")});
    EXPECT_NE(dlg->result(), QDialog::Accepted);
    // The password was checked before the refusal for missing fields.
    EXPECT_TRUE(session().rights.PwdTyped);

    // Makes the admin panel open as the last start-up window.
    session().rights.ForceAdminPanel = true;
    // The search window's box for an empty field list.
    prompt->answer(ui::vbOK,
                   QStringLiteral("Please configure fields using the Field Manager")); // the search window
    login(*dlg, {kAdmin, kAdminPassword});
    ASSERT_EQ(dlg->result(), QDialog::Accepted);
    QStringList shown;
    for (const QString& e : events)
        if (e.startsWith(QLatin1String("exec "))) shown << e;
    // Start-up dialogs open in this order: archive, design, retention, then the admin panel.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("exec frmArchive"), QStringLiteral("exec frmDesign"),
                                  QStringLiteral("exec frmRet"), QStringLiteral("exec frmAdmin")}));
}

TEST_P(SessionStart, NothingDueOpensNoStartUpWindow) {
    buildDatabase();
    const qint64 folder = conn().insertReturningId(QStringLiteral("INSERT INTO tblMain DEFAULT VALUES"), {},
                                                   QStringLiteral("MainID"));
    const QDate today = QDate::currentDate();
    // Due tomorrow, so not yet due.
    conn().exec(QStringLiteral("INSERT INTO tblArch (MainID, DocID, ExpDate, Arch) VALUES (?, 0, ?, 0)"),
                {folder, conn().dialect().dateValue(today.addDays(1))});
    // Already archived (Arch 1), although its date has passed.
    conn().exec(QStringLiteral("INSERT INTO tblArch (MainID, DocID, ExpDate, Arch) VALUES (?, 5, ?, 1)"),
                {folder, conn().dialect().dateValue(today.addDays(-3))});
    const qint64 type = conn().insertReturningId(
        QStringLiteral("INSERT INTO tblRetLookup (FolType, RetPeriod, EventID, UseRet) VALUES (?, 30, 0, 1)"),
        {QStringLiteral("Contracts")}, QStringLiteral("FolTypeID"));
    // Created 29 days ago with a 30-day period, so it ends tomorrow. The 1-day "Letters" rule
    // below belongs to another folder type.
    conn().exec(QStringLiteral("INSERT INTO tblRet (MainID, FolTypeID, DateCreated) VALUES (?, ?, ?)"),
                {folder, type, conn().dialect().dateValue(today.addDays(-29))});
    // A shorter rule of another folder type does not apply to this folder.
    conn().exec(
        QStringLiteral("INSERT INTO tblRetLookup (FolType, RetPeriod, EventID, UseRet) VALUES (?, 1, 0, 1)"),
        {QStringLiteral("Letters")});
    writeStore();
    session().settings.DataSource = QStringLiteral("Main");
    auto dlg = openDialog();
    login(*dlg, {kAdmin, kAdminPassword});
    ASSERT_EQ(dlg->result(), QDialog::Accepted);
    for (const QString& e : events)
        EXPECT_FALSE(e.startsWith(QLatin1String("exec "))) << e.toStdString();
}

MIRL_DB_TEST_SUITE(SessionStart);

// The session's start without the dialog: the account found by its
// password, the refusals of an account in no group and of a user while no
// field is defined, and what entering leaves behind.
class SessionStartWork : public LoginTest {};

TEST_P(SessionStartWork, AdmitsByGroupAndFieldsAndEntersWithTheLogInRemembered) {
    buildDatabase(false);
    const int clerks = addGroup(QStringLiteral("Clerks"), Rights{.add = true});
    addUser(QStringLiteral("clerk"), QStringLiteral("pw2"), clerks);
    // SessionStart works on the session's shared connection, so it is opened here and the kind and
    // image path are set.
    session().link.sharedConn().open(connectionString());
    session().link.DBKind = session().link.sharedConn().kind();
    session().link.ImageStoragePath = imageDir + QLatin1Char('/');
    shell::SessionStart start(session());

    // passwordMatch checks a password against the rows ownAccounts returns for a name.
    const auto findOwnUser = [&](const QString& name, const QString& password) {
        return accounts::passwordMatch(start.ownAccounts(name), password);
    };
    // The password is case-sensitive.
    EXPECT_FALSE(findOwnUser(QStringLiteral("clerk"), QStringLiteral("PW2")));
    // The name is not: "CLERK" finds clerk.
    const std::optional<accounts::UserRow> clerk = findOwnUser(QStringLiteral("CLERK"), QStringLiteral("pw2"));
    ASSERT_TRUE(clerk);
    EXPECT_EQ(clerk->GrpID, clerks);
    const std::optional<accounts::UserRow> admin = findOwnUser(kAdmin, kAdminPassword);
    ASSERT_TRUE(admin);

    // No group: refused before any right is read.
    const core::Result<bool> noGroup = start.admit(clerk->UserID, 0, false);
    // Group 0 is refused before any right is read, so PwdTyped stays unset.
    EXPECT_FALSE(noGroup.value);
    // outcomeBoxes renders each box as "title|buttons|text"; here the buttons are OK-only with the
    // exclamation icon.
    EXPECT_EQ(outcomeBoxes(noGroup.outcome),
              QStringList{QStringLiteral("Login|%1|Access denied. Your current privilege does not allow you to "
                                         "login. Please ask your Administrator for assistant.")
                              .arg(ui::vbOKOnly | ui::vbExclamation)});
    EXPECT_FALSE(session().rights.PwdTyped);

    // No field yet: only an administrator gets in.
    const core::Result<bool> empty = start.admit(clerk->UserID, clerk->GrpID, false);
    // With a group but no fields, the rights are read (PermAdd is set), yet entry is refused.
    EXPECT_FALSE(empty.value);
    ASSERT_EQ(empty.outcome.reports().size(), 1u);
    EXPECT_TRUE(empty.outcome.reports()[0].box.text.startsWith(
        QStringLiteral("Database is currently empty. No field has been defined yet.")));
    EXPECT_TRUE(session().rights.PwdTyped);
    EXPECT_TRUE(session().rights.PermAdd);
    EXPECT_FALSE(session().rights.PermAdmin);

    // The administrator is admitted, but admit alone leaves LoggedIn false; enter completes the
    // log-in.
    const core::Result<bool> admitted = start.admit(admin->UserID, admin->GrpID, true);
    EXPECT_TRUE(admitted.value);
    EXPECT_TRUE(outcomeBoxes(admitted.outcome).isEmpty()) << outcomeBoxes(admitted.outcome).join(u'\n').toStdString();
    EXPECT_TRUE(session().rights.PermAdmin);
    EXPECT_EQ(session().rights.CurrentUserID, admin->UserID);
    EXPECT_FALSE(session().rights.LoggedIn);

    // Entering remembers the log-in asked for, enciphered, and writes the
    // history row; a later entry without the tick forgets the password.
    EXPECT_EQ(start.enter({kAdmin, kAdminPassword, true}).kind(), core::Outcome::Kind::Done);
    // Entering with the tick stores the name and the enciphered password, and writes the history
    // row.
    EXPECT_TRUE(session().rights.LoggedIn);
    EXPECT_EQ(session().settings.LoginUserName, kAdmin);
    EXPECT_EQ(cipher::decipherStored(session().settings.LoginPassword), kAdminPassword);
    EXPECT_NE(session().settings.LoginPassword, kAdminPassword);
    EXPECT_EQ(history(), QStringList{kAdmin + QStringLiteral("|Desktop Client - Log In")});
    // Entering again without the tick sets RememberUser to "0" and clears the stored password.
    EXPECT_EQ(start.enter({kAdmin, kAdminPassword, false}).kind(), core::Outcome::Kind::Done);
    EXPECT_EQ(session().settings.RememberUser, QStringLiteral("0"));
    EXPECT_TRUE(session().settings.LoginPassword.isEmpty());
    session().link.sharedConn().close();
}

MIRL_DB_TEST_SUITE(SessionStartWork);

} // namespace mirl::test
