/*
 * Drives the built connector plug-in end to end through the main program's hand-off, and is the
 * only case that loads it. The first StartSP call cancels the log-in, then checks what the dialog
 * showed, the history rows and the connector's own connection. A second call goes to RunSP
 * directly, on a connector made by the host, with another database. The third runs only when a
 * WebDAV server is given: it logs in, uploads a local document to the portal, imports it back into
 * another folder and closes. module() and the host's loaded files carry over from one call to the
 * next, so the order of the three calls matters.
 */
#include "core/records/DocumentWriter.h"
#include "core/handoffs/Handoffs.h"
#include "core/Session.h"
#include "core/store/ConfinedPaths.h"
#include "platform/connectors/ConnectorClasses.h"
#include "platform/connectors/ConnectorHost.h"
#include "platform/db/Connection.h"
#include "platform/db/Schema.h"
#include "platform/settings/Registry.h"
#include "sharepoint/SPModule.h"
#include "sharepoint/frmLogin.h"
#include "sharepoint/frmSP.h"
#include "platform/ui/PeerTask.h"
#include "platform/ui/TransferPanes.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"
#include "tests/support/User.h"
#include "windowhost/Outcomes.h"

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QUuid>

#include <gtest/gtest.h>

using namespace mirl;
using connectors::ConnectorHost;
using settings::Hive;
using settings::Registry;

namespace {

// The HTTP status of a request with curl, as the test account.
QString curlStatus(const QStringList& args) {
    // Output goes to /dev/null and -w prints only the status code, so stdout holds just the three
    // digits, e.g. 201. The account comes from the two MIRL_TEST_DAV variables.
    QProcess p;
    p.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("-u"),
                                                qEnvironmentVariable("MIRL_TEST_DAV_USER") + QLatin1Char(':') +
                                                    qEnvironmentVariable("MIRL_TEST_DAV_PASSWORD"),
                                                QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                                QStringLiteral("-w"), QStringLiteral("%{http_code}")} +
                                        args);
    // The wait is bounded by test::msLeft(); if curl has not finished by then, whatever was read
    // so far is returned, possibly nothing.
    p.waitForFinished(test::msLeft());
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Inserts a row of defaults and returns the generated MainID, so each call yields a new local
// folder id.
qint32 newFolder(db::Connection& c) {
    return qint32(c.insertReturningId(QStringLiteral("INSERT INTO tblMain DEFAULT VALUES"), {},
                                      QStringLiteral("MainID")));
}

// The only case that loads the built plug-in, so it sees the first load
// however the cases are run.
TEST(SPPlugin, RunSPThroughTheMainProgramsHandOff) {
    // MIRL_CONNECTOR_PATH points the host at the build's connector directory. The domain and user
    // variables give the name the log-in dialog is expected to prefill.
    qputenv("MIRL_CONNECTOR_PATH", MIRL_CONNECTOR_DIR);
    qputenv("USERDOMAIN", "CORP");
    qputenv("USERNAME", "jdoe");
    ConnectorHost& host = ConnectorHost::global();
    // Nothing may be loaded yet; otherwise the first load this case relies on would already have
    // happened.
    ASSERT_TRUE(host.loadedFiles().isEmpty());
    sharepoint::module() = sharepoint::SPModule{};
    const QString key = QStringLiteral("Software\\Mirl 2004\\SP");
    // The stored location is what the dialog should show. The stored user is not shown, because
    // the environment's name wins, but a cancel must leave it in place.
    ASSERT_TRUE(Registry::set(Hive::CurrentUser, key, QStringLiteral("SPLocation"),
                              QStringLiteral("http://portal/")));
    ASSERT_TRUE(
        Registry::set(Hive::CurrentUser, key, QStringLiteral("LoginUserSP"), QStringLiteral("OLD\\user")));

    const QString dir = test::freshDir(QStringLiteral("db"));
    core::Session s;
    // A fresh embedded database with an image store beside it. Logging rights are on, so the two
    // history rows checked below are expected.
    db::schema::createEmbedded(s.link.sharedConn(), dir + QStringLiteral("/Mirl.db"));
    s.link.ImageStoragePath = dir + QStringLiteral("/Images/");
    s.rights.LogEnabled = s.rights.LogSP = true;
    s.handover.CurrentMainID = 5;

    // The user cancels the log-in; what the dialog showed is noted first.
    QStringList seen;
    {
        // ScriptedModal answers the modal dialogs opened inside this scope with the scripts queued
        // by then. Here the log-in is recorded and then cancelled.
        test::ScriptedModal modal;
        modal.then<sharepoint::frmLogin>([&](sharepoint::frmLogin& login) {
            seen << login.windowTitle() << login.txtUserName->text() << login.txtServer->text()
                 << (login.cmdOK->isEnabled() ? QStringLiteral("OK on") : QStringLiteral("OK off"));
            test::user::click(login.cmdCancel);
        });
        // settle runs StartSP's outcome to its end before the checks below.
        windowhost::settle(core::StartSP(s, {}));
    }

    EXPECT_EQ(seen, (QStringList{QStringLiteral("SharePoint Login"), QStringLiteral("CORP\\jdoe"),
                                 QStringLiteral("http://portal/"), QStringLiteral("OK off")}));
    // Exactly one file is loaded: the SP connector from the connector directory.
    ASSERT_EQ(host.loadedFiles().size(), 1);
    EXPECT_TRUE(host.loadedFiles().first().endsWith(QLatin1String("connectors/MirlSP.so")));
    // The connector's own connection stays open on the caller's database.
    const sharepoint::SPModule& m = sharepoint::module();
    ASSERT_TRUE(m.SPConn);
    EXPECT_TRUE(m.SPConn->isOpen());
    // The connector uses a separate Connection object opened with the session's connection string.
    // The session's own connection stays open as well.
    EXPECT_NE(m.SPConn.get(), &s.link.sharedConn());
    EXPECT_EQ(m.SPConn->connectionString(), s.link.sharedConn().connectionString());
    EXPECT_EQ(m.SPImageRoot, s.link.ImageStoragePath);
    EXPECT_EQ(m.LoginUserSP, QStringLiteral("CORP\\jdoe"));
    EXPECT_TRUE(s.link.sharedConn().isOpen());
    const db::Recordset rs =
        s.link.sharedConn().query(QStringLiteral("select Funct, MainID from tblHistory order by HistID"));
    // There are two history rows in insert order: the desktop client's hand-off first, then the
    // connector's own.
    ASSERT_EQ(rs.recordCount(), 2);
    EXPECT_EQ(rs.valueAt(0, 0).toString(), QStringLiteral("Desktop Client - SharePoint Access"));
    EXPECT_EQ(rs.valueAt(1, 0).toString(), QStringLiteral("SharePoint Access"));
    // Cancel writes no settings.
    EXPECT_EQ(Registry::get(Hive::CurrentUser, key, QStringLiteral("LoginUserSP")),
              QStringLiteral("OLD\\user"));

    // A second call, for another database: the same connection object is
    // closed and opened again on the new caller's connection string.
    const db::Connection* spConn = m.SPConn.get();
    // A second embedded database. This time RunSP is called on a connector object that the host
    // creates by class name, not through StartSP.
    db::Connection other;
    db::schema::createEmbedded(other, dir + QStringLiteral("/Other.db"));
    auto sp = host.create<connectors::SPClass>(QStringLiteral("SP_DLL.SPClass"));
    {
        test::ScriptedModal modal;
        // Escape in the server field closes the log-in as a cancel would.
        modal.then<sharepoint::frmLogin>([](sharepoint::frmLogin& login) { test::user::pressEscape(login.txtServer); });
        sp->RunSP(other, QStringLiteral("/elsewhere/"));
    }
    // The pointer saved before the call is compared to show the object was reused.
    EXPECT_EQ(m.SPConn.get(), spConn);
    EXPECT_EQ(m.SPConn->connectionString(), other.connectionString());
    EXPECT_TRUE(m.SPConn->isOpen());
    EXPECT_EQ(m.SPImageRoot, QStringLiteral("/elsewhere/"));
    EXPECT_TRUE(other.isOpen());

    // A third call from the workspace's hand-off, against the WebDAV
    // portal: the user logs in, uploads a local document into a portal
    // folder, imports it back into another local folder and closes.
    const QString dav = qEnvironmentVariable("MIRL_TEST_DAV");
    // Without a server the third part is skipped locally but counts as a failure under CI.
    if (dav.isEmpty()) {
        if (test::runningUnderCi()) ADD_FAILURE() << "MIRL_TEST_DAV is not set (scripts/test.d/webdav.sh)";
    } else {
        // A unique site name per run keeps runs on a shared server apart. The collections are made
        // parents first, since MKCOL needs an existing parent and answers 201 only when it creates
        // a new collection.
        const QString site = dav + QStringLiteral("sp-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString cases = site + QStringLiteral("/Documents/Cases");
        for (const QString& folder :
             {site, site + QStringLiteral("/Documents"), cases, site + QStringLiteral("/Documents/zeta"),
              site + QStringLiteral("/Documents/Archive"), cases + QStringLiteral("/2003")})
            ASSERT_EQ(curlStatus({QStringLiteral("-X"), QStringLiteral("MKCOL"), folder + QLatin1Char('/')}),
                      QStringLiteral("201"));
        const QString source = dir + QStringLiteral("/brief.pdf");
        // The content includes NUL and other non-text bytes, so the final byte-for-byte check
        // would catch any text conversion on the way.
        const QByteArray content = QByteArray("%PDF-1.4 brief\n") + QByteArray(2, '\0') + QByteArray("\x01\xff tail");
        {
            QFile f(source);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const qint32 from = newFolder(s.link.sharedConn());
        const qint32 to = newFolder(s.link.sharedConn());
        // The document is written through the normal document writer into folder `from`. Its store
        // file name, the last segment of the image path, is the name the portal list will show.
        core::NewDocument doc;
        doc.mainID = from;
        doc.file = core::openOwnFile(source);
        const core::WrittenDocument written = core::writeDocument(s.link.sharedConn(), s.link.ImageStoragePath, doc);
        const QString fileName = written.imagePath.section(QLatin1Char('/'), -1);

        // Each point the scripts reach appends to steps, so a missed dialog or a wrong tree shows
        // up as a shorter or different list.
        QStringList steps;
        {
            namespace user = test::user;
            test::ScriptedModal modal;
            modal.then<sharepoint::frmLogin>([&](sharepoint::frmLogin& login) {
                user::type(login.txtUserName, qEnvironmentVariable("MIRL_TEST_DAV_USER"));
                user::type(login.txtServer, site + QLatin1Char('/'));
                // A wrong password first: refused, and the dialog stays.
                user::type(login.txtPassword, QStringLiteral("wrong"));
                user::click(login.cmdOK);
                // waitForAll lets the refused log-in finish before the dialog's visibility is
                // read.
                ui::PeerTask::waitForAll();
                steps << (login.isVisible() ? QStringLiteral("refused") : QStringLiteral("closed"));
                user::type(login.txtPassword, qEnvironmentVariable("MIRL_TEST_DAV_PASSWORD"));
                // Enter in the password field submits the right password. The log-in then closes
                // and frmSP opens, which the next script answers.
                user::pressEnter(login.txtPassword);
                ui::PeerTask::waitForAll();
            });
            modal.then<sharepoint::frmSP>([&](sharepoint::frmSP& w) {
                // The expected Archive,Cases,zeta shows the folders are listed by name, not in the
                // order they were made (Cases, zeta, Archive).
                QTreeWidgetItem* root = w.Treeview1->topLevelItem(0);
                QStringList names;
                for (int i = 0; root && i < root->childCount(); ++i)
                    names << root->child(i)->text(0);
                steps << names.join(QLatin1Char(','));
                // A folder double-clicked twice shows its sub-folders once.
                QTreeWidgetItem* casesNode = ui::findNode(w.Treeview1, cases);
                // The expected count is 1, the single 2003 folder under Cases. -1 marks a missing
                // node so it cannot pass as a count.
                for (int twice = 0; twice < 2 && casesNode; ++twice) {
                    user::doubleClick(w.Treeview1, casesNode);
                    ui::PeerTask::waitForAll();
                }
                steps << QString::number(casesNode ? casesNode->childCount() : -1);
                // The local document dragged into the portal's list.
                user::doubleClick(w.SPTV, ui::findNode(w.SPTV, QStringLiteral("F%1").arg(from)));
                QTreeWidgetItem* docNode = ui::findNode(w.SPTV, QStringLiteral("D%1").arg(written.docID));
                QWidget* list = w.ListView1->viewport();
                user::drag(w.SPTV->viewport(), user::centreOf(w.SPTV, w.SPTV->indexFromItem(docNode)), list,
                           QPoint(list->width() / 2, list->height() - 4));
                ui::PeerTask::waitForAll();
                // Each list row is recorded as name | title | author. The expected row has the
                // file name twice and the test account as author.
                for (int i = 0; i < w.ListView1->topLevelItemCount(); ++i) {
                    QTreeWidgetItem* entry = w.ListView1->topLevelItem(i);
                    steps << entry->text(0) + QStringLiteral(" | ") + entry->text(1) + QStringLiteral(" | ") +
                                 entry->text(2);
                }
                // And back from the list into the other local folder.
                user::click(w.ListView1, w.ListView1->topLevelItem(0));
                // Ctrl+A after clicking the first row selects all rows before the drag onto F<to>.
                user::press(w.ListView1, Qt::Key_A, Qt::ControlModifier);
                user::drag(w.ListView1, w.ListView1->topLevelItem(0), w.SPTV,
                           ui::findNode(w.SPTV, QStringLiteral("F%1").arg(to)));
                ui::PeerTask::waitForAll();
                // Closing through the File menu is what saves the settings checked after this
                // scope.
                user::chooseMenu(w.menuBar, {"File", "Close"});
            });
            // ScriptedPrompt answers message boxes in the order queued, matched by their text. The
            // plain-http warning gets Yes for each of the two log-in attempts, and the refusal
            // between them gets OK.
            test::ScriptedPrompt prompt;
            // The test server speaks plain http: each log-in is warned first.
            prompt.answer(ui::vbYes, QStringLiteral("does not use https"));
            prompt.answer(ui::vbOK, QStringLiteral("Permission denied."));
            prompt.answer(ui::vbYes, QStringLiteral("does not use https"));
            windowhost::settle(core::StartSP(s, {}));
        }

        const QString user = qEnvironmentVariable("MIRL_TEST_DAV_USER");
        // The expected steps are: refused for the wrong password, the three folder names, one
        // sub-folder under Cases, and one list row.
        EXPECT_EQ(steps, (QStringList{QStringLiteral("refused"), QStringLiteral("Archive,Cases,zeta"),
                                      QStringLiteral("1"),
                                      fileName + QStringLiteral(" | ") + fileName + QStringLiteral(" | ") + user}));
        // The imported document's file is the uploaded one, byte for byte.
        const db::Recordset imported = s.link.sharedConn().query(
            QStringLiteral("select p.ImagePath from tblDocuments d, tblDocPath p where d.DocID = p.DocID and d.MainID = ?"),
            {to});
        ASSERT_EQ(imported.recordCount(), 1);
        // storeFilePath turns the stored ImagePath into a file path under the image store.
        QFile copy(core::storeFilePath(s.link.ImageStoragePath, imported.valueAt(0, 0).toString()));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), content);
        // Closing the window saved the address as cleaned and the user.
        EXPECT_EQ(Registry::get(Hive::CurrentUser, key, QStringLiteral("SPLocation")), site);
        EXPECT_EQ(Registry::get(Hive::CurrentUser, key, QStringLiteral("LoginUserSP")), user);
        // The password is kept only in the module's memory; the registry gets the other two
        // values.
        EXPECT_EQ(m.LoginPasswordSP, qEnvironmentVariable("MIRL_TEST_DAV_PASSWORD"));
    }

    // The variables are removed so later cases in the same process do not see them.
    qunsetenv("MIRL_CONNECTOR_PATH");
    qunsetenv("USERDOMAIN");
    qunsetenv("USERNAME");
}

} // namespace
