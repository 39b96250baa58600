// The windows against the real WebDAV server that scripts/test starts
// (MIRL_TEST_DAV): log-on through the dialog, the root listing, a nested
// collection made through the collection dialog, downloads and uploads, and
// the search, delete and archive window.

#include "docushare/DSDelete.h"
#include "docushare/DsSession.h"
#include "docushare/SearchRules.h"
#include "docushare/Transfers.h"
#include "docushare/frmDSCreate.h"
#include "docushare/frmDSLogin.h"
#include "docushare/frmDocuShare.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/docushare/WebDavClient.h"
#include "platform/ui/PeerTask.h"
#include "tests/docushare/DsFixture.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"
#include "tests/support/User.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QLineEdit>
#include <QPushButton>
#include <QUuid>

namespace mirl::test {
namespace {

// Fixture whose tests run against a live WebDAV server: SetUp gives each test a freshly made
// collection under the server root as its site, and the helpers log on, upload local files, set
// properties straight on the server and read rows back from the test database.
class DsServerTest : public DsTest {
protected:
    void SetUp() override {
        // The base SetUp may skip or fail, which only leaves that function, so this one must check
        // and stop before it touches the server.
        DsTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        const QString root = qEnvironmentVariable("MIRL_TEST_DAV");
        // An unset address skips the test locally but fails it under CI, where the server is
        // expected; FAIL() returns, so the skip is not reached there.
        if (root.isEmpty()) {
            if (runningUnderCi()) FAIL() << "MIRL_TEST_DAV is not set (scripts/test.d/webdav.sh)";
            GTEST_SKIP() << "no WebDAV server (source scripts/test.d/webdav.sh)";
        }
        user = qEnvironmentVariable("MIRL_TEST_DAV_USER");
        password = qEnvironmentVariable("MIRL_TEST_DAV_PASSWORD");
        // A collection of this test's own serves as the site.
        const QString name = QStringLiteral("w-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        docushare::WebDavClient setup;
        docushare::LogonParams p;
        p.address = root;
        p.userName = user;
        p.password = password;
        // A separate client logs on at the root only to create the site; the address is the root
        // and the name joined with nothing between, so the root must end with a separator.
        ASSERT_EQ(setup.Logon(p), docushare::result::Ok);
        docushare::Item site;
        ASSERT_EQ(setup.CreateCollection(0, {name, {}, {}, {}}, site), docushare::result::Ok);
        address = root + name;
        // The real client, not the fake.
        docushare::setServerFactory({});
    }
    QString user, password, address;

    // The session logged on to the test's site with the real client.
    void logOnReal() {
        // Built through the factory that SetUp reset, so this is the real client;
        // handover.DSLoggedIn is then set by hand because no log-on dialog runs on this path.
        docushare::dsSession(s()).DSServer = docushare::createServer();
        docushare::LogonParams p;
        p.address = address;
        p.userName = user;
        p.password = password;
        ASSERT_EQ(docushare::dsSession(s()).DSServer->Logon(p), docushare::result::Ok);
        s().handover.DSLoggedIn = true;
    }
    // Each call gets a fresh folder, so equal names never collide; the QFile is closed and flushed
    // when it goes out of scope, before the caller uploads the returned path.
    QString localFile(const QString& name, const QByteArray& content) {
        const QString dir = freshDir(QStringLiteral("up"));
        QFile f(dir + QLatin1Char('/') + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName();
    }
    // A failed upload only records a non-fatal failure, and the test goes on with whatever number
    // the item holds.
    qint64 upload(qint64 coll, const QString& name, const QByteArray& content, const docushare::Properties& props) {
        docushare::Item made;
        EXPECT_EQ(docushare::dsSession(s()).DSServer->Upload(coll, localFile(name, content), props, made),
                  docushare::result::Ok);
        return made.number;
    }
    // Sets one of our properties of a document straight on the server.
    void patch(const QString& url, const QString& name, const QString& value) {
        // A blocking PROPPATCH with hand-built Basic auth that sets one property in the client's
        // namespace; the value is HTML-escaped so that characters such as '<' or '&' stay text,
        // and 207 Multi-Status is the expected answer.
        QNetworkAccessManager nam;
        QNetworkRequest req{QUrl(url)};
        req.setRawHeader("Authorization", "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64());
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/xml"));
        const QByteArray body = "<?xml version=\"1.0\"?><D:propertyupdate xmlns:D=\"DAV:\" xmlns:m=\"" +
                                QByteArray(docushare::WebDavClient::kNamespace) + "\"><D:set><D:prop><m:" +
                                name.toUtf8() + ">" + value.toHtmlEscaped().toUtf8() + "</m:" + name.toUtf8() +
                                "></D:prop></D:set></D:propertyupdate>";
        QNetworkReply* reply = nam.sendCustomRequest(req, "PROPPATCH", body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 207);
        reply->deleteLater();
    }
    // Uniformly random bytes, zero bytes included, so transfers must be binary-safe and cannot
    // pass by treating content as text.
    static QByteArray randomBytes(int n) {
        QByteArray b(n, Qt::Uninitialized);
        for (char& c : b)
            c = char(QRandomGenerator::global()->bounded(256));
        return b;
    }
    // Copies every row of the query into a list, with the columns in SELECT order.
    QList<QVariantList> rows(const QString& sql) {
        db::Recordset rs = conn().query(sql);
        QList<QVariantList> out;
        for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
            QVariantList r;
            for (int c = 0; c < rs.fieldCount(); ++c)
                r << rs.value(c);
            out << r;
        }
        return out;
    }
};

TEST_P(DsServerTest, LogOnBrowseAndCreateNestedCollections) {
    windowhost::WindowContext ctx{s(), main()};
    docushare::frmDSLogin d(ctx);
    user::type(d.txtDocushare, address);
    user::type(d.txtUserName, user);
    // A wrong password first: the https question is answered Yes, then the failure box is expected
    // and the session must stay logged out.
    user::type(d.txtPassword, QStringLiteral("not the password"));
    prompt->answer(ui::vbYes, QStringLiteral("does not use https"));
    prompt->answer(ui::vbOK, QStringLiteral("Login Failed! Please try again."));
    user::click(d.cmdLogin);
    ui::PeerTask::waitForAll();
    EXPECT_FALSE(s().handover.DSLoggedIn);

    user::type(d.txtPassword, password);
    prompt->answer(ui::vbYes, QStringLiteral("does not use https"));
    // Enter in the password box logs on just as the button does; the https question comes again
    // because the address is still not https.
    user::pressEnter(d.txtPassword);
    ui::PeerTask::waitForAll();
    ASSERT_TRUE(s().handover.DSLoggedIn);
    // The saved location gains a trailing slash that the typed address did not have.
    EXPECT_EQ(s().settings.DocuShareLocation, address + QLatin1Char('/'));
    auto* w = qobject_cast<docushare::frmDocuShare*>(main().loadedWindow(QStringLiteral("frmDocuShare")));
    ASSERT_NE(w, nullptr);
    // The site was created empty in SetUp, so its root node has no children.
    EXPECT_EQ(w->DSBrowserTV->topLevelItem(0)->childCount(), 0);

    // Outer is made on the server, not through the window, so the tree shows it only after the
    // Refresh command.
    docushare::Item outer;
    ASSERT_EQ(
        docushare::dsSession(s()).DSServer->CreateCollection(0, {QStringLiteral("Outer"), {}, {}, {}}, outer),
        docushare::result::Ok);
    user::chooseInPopup([&] { user::rightClick(w->DSBrowserTV, w->DSBrowserTV->topLevelItem(0)); }, {"Refresh"});
    ui::PeerTask::waitForAll();
    QTreeWidgetItem* node = nodeNamed(w->DSBrowserTV, QStringLiteral("Outer"));
    ASSERT_NE(node, nullptr);
    // The collection dialog opens modally from the menu command, so its steps are queued here
    // before the right-click that opens it.
    ScriptedModal modal;
    modal.then<docushare::frmDSCreate>([](docushare::frmDSCreate& c) {
        user::type(c.txtTitle, QStringLiteral("Inner"));
        user::type(c.txtSummary, QStringLiteral("Summary text"));
        user::type(c.txtDesc, QStringLiteral("Description text"));
        user::type(c.txtKeywords, QStringLiteral("one two"));
        user::click(c.cmdCreate);
        ui::PeerTask::waitForAll();
    });
    user::chooseInPopup([&] { user::rightClick(w->DSBrowserTV, node); }, {"Create New Collection"});
    ui::PeerTask::waitForAll();
    ASSERT_EQ(childTexts(node), (QStringList{"Inner"}));

    docushare::Item inner;
    // The part of the node key after "DSKEY" (five letters, hence +5) is the identifier LoadProps
    // takes.
    const QString key = docushare::frmDocuShare::keyOf(node->child(0));
    ASSERT_EQ(docushare::dsSession(s()).DSServer->LoadProps(key.mid(key.indexOf(QLatin1String("DSKEY")) + 5),
                                                            inner),
              docushare::result::Ok);
    EXPECT_EQ(inner.summary, QStringLiteral("Summary text"));
    EXPECT_EQ(inner.description, QStringLiteral("Description text"));
    EXPECT_EQ(inner.keywords, QStringLiteral("one two"));
    EXPECT_EQ(inner.owner, user);
}

TEST_P(DsServerTest, DownloadIntoAFolderAndUploadAFolderWithItsVersions) {
    logOnReal();
    // TITLE and CLIENT become DocuShare properties through tblDocuShare, and folder 26 is the
    // target of the first drag.
    addDocField(QStringLiteral("TITLE"));
    addFolderField(QStringLiteral("CLIENT"));
    conn().exec(QStringLiteral("INSERT INTO tblDocuShare (FieldName, DSProp) VALUES ('TITLE', '1'), ('CLIENT', '1')"));
    conn().exec(QStringLiteral("INSERT INTO tblMain (MainID) VALUES (26)"));

    docushare::Item inbox;
    ASSERT_EQ(
        docushare::dsSession(s()).DSServer->CreateCollection(0, {QStringLiteral("Inbox"), {}, {}, {}}, inbox),
        docushare::result::Ok);
    // A large binary, a tiny binary and plain text, so the stored bytes can be compared exactly.
    const QList<QByteArray> contents = {randomBytes(70000), randomBytes(10), QByteArray("plain text")};
    upload(inbox.number, QStringLiteral("scan.tif"), contents[0], {QStringLiteral("O'Brien's scan"), {}, {}, {}});
    upload(inbox.number, QStringLiteral("memo.doc"), contents[1], {QStringLiteral("Memo"), {}, {}, {}});
    upload(inbox.number, QStringLiteral("evil.txt"), contents[2], {QStringLiteral("Evil"), {}, {}, {}});
    // The server now reports a name that climbs out of its folder; the block below confirms this
    // before the download is tried.
    patch(address + QStringLiteral("/Inbox/evil.txt"), QStringLiteral("filename"), QStringLiteral("../../../escape.txt"));
    {
        QList<docushare::Item> items;
        ASSERT_EQ(docushare::dsSession(s()).DSServer->LoadChildren(inbox.handle, items),
                  docushare::result::Ok);
        QStringList served;
        for (const docushare::Item& i : items)
            served << i.name;
        ASSERT_TRUE(served.contains(QStringLiteral("../../../escape.txt"))) << served.join(' ').toStdString();
    }

    docushare::frmDocuShare& w = browser();
    user::doubleClick(w.DSBrowserTV, nodeNamed(w.DSBrowserTV, QStringLiteral("Inbox")));
    ui::PeerTask::waitForAll();
    ASSERT_EQ(w.ListView1->topLevelItemCount(), 3);
    user::click(w.ListView1, w.ListView1->topLevelItem(0));
    ui::PeerTask::waitForAll();
    // Ctrl+A selects all three documents, and dragging the first drags the whole selection onto
    // folder F26.
    user::press(w.ListView1, Qt::Key_A, Qt::ControlModifier);
    user::drag(w.ListView1, w.ListView1->topLevelItem(0), w.MirlTV,
               docushare::frmDocuShare::findNode(w.MirlTV, QStringLiteral("F26")));
    ui::PeerTask::waitForAll();
    EXPECT_TRUE(prompt->boxes().isEmpty()) << prompt->texts().join(QLatin1Char('\n')).toStdString();

    const auto docs = rows(QStringLiteral("SELECT d.DocID, d.\"TITLE\", p.ImagePath, v.VerDocID, l.VerDocID FROM tblDocuments d "
                                          "JOIN tblDocPath p ON p.DocID = d.DocID JOIN tblVer v ON v.DocID = d.DocID "
                                          "JOIN tblVerLatest l ON l.DocID = d.DocID WHERE d.MainID = 26 ORDER BY d.DocID"));
    ASSERT_EQ(docs.size(), 3);
    QMap<QString, QString> fileOf;
    for (const auto& d : docs) {
        // A downloaded document is its own first and latest version.
        EXPECT_EQ(d[3], d[0]);
        EXPECT_EQ(d[4], d[0]);
        fileOf.insert(d[1].toString(), d[2].toString());
    }
    const auto bytes = [&](const QString& rel) {
        QFile f(store + rel);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    // The folder path is 26 in eight hex digits; the TIFF gets an "i" name and the text file an
    // "f" name.
    EXPECT_TRUE(fileOf.value(QStringLiteral("O'Brien's scan")).startsWith(QStringLiteral("0000001A/i")));
    EXPECT_EQ(bytes(fileOf.value(QStringLiteral("O'Brien's scan"))), contents[0]);
    EXPECT_EQ(bytes(fileOf.value(QStringLiteral("Memo"))), contents[1]);
    // The hostile name does not decide where the file goes: it lands in the folder like the
    // others.
    EXPECT_TRUE(fileOf.value(QStringLiteral("Evil")).startsWith(QStringLiteral("0000001A/f")));
    EXPECT_EQ(bytes(fileOf.value(QStringLiteral("Evil"))), contents[2]);
    // Exactly three files in the folder, one per document.
    EXPECT_EQ(QDir(store + QStringLiteral("0000001A")).entryList(QDir::Files).size(), 3);

    // A folder of a TIFF and a document with two versions, sent as PDF where it can.
    const qint32 mainID = addFolder({{"CLIENT", "Acme"}});
    const qint32 scan = addDocument(mainID, {{"TITLE", "Scan"}});
    addFileRow(scan, storeTiff(mainID, QStringLiteral("i12.tif"), 3));
    const qint32 v1 = addDocument(mainID, {{"TITLE", "Contract"}});
    addFileRow(v1, storeFile(mainID, QStringLiteral("f1.txt"), "one"));
    const qint32 v2 = addDocument(mainID, {{"TITLE", "Contract"}}, v1);
    addFileRow(v2, storeFile(mainID, QStringLiteral("f2.txt"), "two"));
    // The new folder was written straight to the database, so both trees are reloaded before it
    // can be dragged.
    w.RetrieveFolders();
    w.DisplayRoot();
    ui::PeerTask::waitForAll();
    user::click(w.DSBrowserTV, nodeNamed(w.DSBrowserTV, QStringLiteral("Inbox")));
    ui::PeerTask::waitForAll();
    // The check box and the PDF menu entry move together.
    user::click(w.chkPDF);
    ASSERT_TRUE(w.mnuPDF->isChecked());
    QWidget* list = w.ListView1->viewport();
    QTreeWidgetItem* folder = docushare::frmDocuShare::findNode(w.MirlTV, QStringLiteral("F%1").arg(mainID));
    // Drops the folder onto the middle of the list, which shows Inbox after the click above, so
    // Inbox is where the collection is made.
    user::drag(w.MirlTV->viewport(), user::centreOf(w.MirlTV, w.MirlTV->indexFromItem(folder)), list,
               QPoint(list->width() / 2, list->height() / 2));
    ui::PeerTask::waitForAll();
    EXPECT_TRUE(prompt->boxes().isEmpty()) << prompt->texts().join(QLatin1Char('\n')).toStdString();

    QList<docushare::Item> inInbox;
    ASSERT_EQ(docushare::dsSession(s()).DSServer->LoadChildren(inbox.handle, inInbox), docushare::result::Ok);
    const auto acme = std::find_if(inInbox.begin(), inInbox.end(), [](const docushare::Item& i) {
        return i.type == docushare::TypeCollection && i.title == QLatin1String("Acme");
    });
    ASSERT_NE(acme, inInbox.end());
    QList<docushare::Item> sent;
    ASSERT_EQ(docushare::dsSession(s()).DSServer->LoadChildren(acme->handle, sent), docushare::result::Ok);
    QStringList names;
    for (const docushare::Item& i : sent)
        names << i.title + QLatin1Char('|') + i.name;
    names.sort();
    // The folder becomes a collection titled by its CLIENT value; both Contract versions go up
    // under one title with their own file names, and the TIFF is sent as a PDF.
    EXPECT_EQ(names, (QStringList{"Contract|f1.txt", "Contract|f2.txt", "Scan|i12.pdf"}));
    const auto pdf = std::find_if(sent.begin(), sent.end(), [](const docushare::Item& i) { return i.title == "Scan"; });
    ASSERT_NE(pdf, sent.end());
    const QString got = freshDir(QStringLiteral("got")) + QStringLiteral("/scan.pdf");
    ASSERT_EQ(docushare::dsSession(s()).DSServer->Download(pdf->handle, got), docushare::result::Ok);
    // qpdf checks the PDF's structure, within whatever time the suite has left.
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), got});
    ASSERT_TRUE(qpdf.waitForFinished(test::msLeft()));
    EXPECT_EQ(qpdf.exitCode(), 0) << qpdf.readAll().toStdString();
}

TEST_P(DsServerTest, SearchDeleteAndArchiveToDisk) {
    logOnReal();
    // The 94FB folder and log names checked below follow from this fixed time.
    docushare::setArchiveClock([] { return QDateTime(QDate(2004, 6, 1), QTime(10, 0)); });
    const QString archive = freshDir(QStringLiteral("arch")) + QLatin1Char('/');
    s().settings.ArchiveLocation = archive;
    s().settings.ArchiveFunction.clear(); // neither kind set: both commands are on
    docushare::Item box;
    ASSERT_EQ(
        docushare::dsSession(s()).DSServer->CreateCollection(0, {QStringLiteral("Box"), {}, {}, {}}, box),
        docushare::result::Ok);
    const QByteArray budget = randomBytes(4000);
    upload(box.number, QStringLiteral("budget.pdf"), budget,
           {QStringLiteral("Budget (2004)"), QStringLiteral("Quarterly"), {}, QStringLiteral("money")});
    upload(box.number, QStringLiteral("plan.txt"), "plan",
           {QStringLiteral("Floor plan"), {}, QStringLiteral("The new floor"), QStringLiteral("office, move")});
    upload(box.number, QStringLiteral("old.txt"), "old", {QStringLiteral("Old notes"), {}, {}, {}});

    windowhost::WindowContext ctx{s(), main()};
    docushare::DSDelete w(ctx);
    // Clicks Command1[2], lets fill set the fields, searches with Command1[0] and returns the
    // sorted titles cut at the first " (", so "Budget (2004) (Document-n)" comes back as "Budget".
    const auto search = [&w](const std::function<void(docushare::DSDelete&)>& fill) {
        user::click(w.Command1[2]);
        ui::PeerTask::waitForAll();
        fill(w);
        user::click(w.Command1[0]);
        ui::PeerTask::waitForAll();
        QStringList out;
        for (int i = 0; i < w.List1->count(); ++i)
            out << w.List1->item(i)->text().section(QStringLiteral(" ("), 0, 0);
        out.sort();
        return out;
    };
    EXPECT_EQ(search([](auto& d) { user::type(d.Text1, QStringLiteral("plan")); }), (QStringList{"Floor plan"}));
    EXPECT_EQ(search([](auto& d) { user::type(d.Text2, QStringLiteral("quarter")); }), (QStringList{"Budget"}));
    EXPECT_EQ(search([](auto& d) { user::type(d.Text3, QStringLiteral("floor")); }), (QStringList{"Floor plan"}));
    EXPECT_EQ(search([](auto& d) { user::type(d.Text4, QStringLiteral("money")); }), (QStringList{"Budget"}));
    // The two .txt uploads are the plain-text ones; the PDF is not.
    EXPECT_EQ(search([](auto& d) { user::choose(d.Combo1, QStringLiteral("text/plain")); }),
              (QStringList{"Floor plan", "Old notes"}));
    const QString today = docushare::boxText(QDate::currentDate());
    const auto recent3 = [&](auto& d) {
        user::type(d.mskDateFrom, docushare::boxText(QDate::currentDate().addDays(-1)));
        user::type(d.mskDateTo, today);
    };
    // Yesterday to today covers all three uploads, which the server dates at upload time.
    EXPECT_EQ(search(recent3).size(), 3);
    // A 2004 window finds none of today's uploads, so the empty-result box is scripted first.
    prompt->answer(ui::vbOK, QStringLiteral("No results were found"));
    search([](auto& d) { user::type(d.mskDateFrom, QStringLiteral("01/01/04")); user::type(d.mskDateTo, QStringLiteral("12/31/04")); });

    // Delete one.
    search([](auto& d) { user::type(d.Text1, QStringLiteral("old")); });
    user::click(w.List1, w.List1->item(0));
    user::press(w.List1, Qt::Key_A, Qt::ControlModifier);
    // Command2[0] deletes the selected rows after the Yes, and a deleted row leaves the list.
    prompt->answer(ui::vbYes).answer(ui::vbOK, QStringLiteral("Operation Completed..."));
    user::click(w.Command2[0]);
    ui::PeerTask::waitForAll();
    EXPECT_EQ(w.List1->count(), 0);

    // Archive the other two.
    const auto recent = [&](auto& d) {
        user::type(d.mskDateFrom, docushare::boxText(QDate::currentDate().addDays(-1)));
        user::type(d.mskDateTo, today);
    };
    // Only Budget and Floor plan remain after the delete.
    EXPECT_EQ(search(recent), (QStringList{"Budget", "Floor plan"}));
    user::click(w.List1, w.List1->item(0));
    user::press(w.List1, Qt::Key_A, Qt::ControlModifier);
    // The item numbers are read before archiving, to be matched with the file names on disk.
    QList<qint64> numbers{w.numberOfRow(0), w.numberOfRow(1)};
    prompt->answer(ui::vbYes).answer(ui::vbOK, QStringLiteral("Operation Completed..."));
    user::click(w.Command2[1]);
    ui::PeerTask::waitForAll();
    const QString day = archive + QStringLiteral("94FB/");
    QStringList files = QDir(day).entryList(QDir::Files);
    files.sort();
    // Two downloads and the log; the log sorts last because the downloaded names start with
    // digits.
    ASSERT_EQ(files.size(), 3) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(files[2], QStringLiteral("Arc94FB.log"));
    for (const QString& f : files.mid(0, 2)) {
        // The part before the first underscore is the item number.
        const qint64 n = f.section(QLatin1Char('_'), 0, 0).toLongLong();
        EXPECT_TRUE(numbers.contains(n)) << f.toStdString();
        if (f.endsWith(QStringLiteral("budget.pdf"))) {
            QFile in(day + f);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            EXPECT_EQ(in.readAll(), budget);
        }
    }
    QFile log(day + QStringLiteral("Arc94FB.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // One CRLF-ended log line for each archived item.
    EXPECT_EQ(log.readAll().count("\r\n"), 2);
    prompt->answer(ui::vbOK, QStringLiteral("No results were found"));
    // Archived items are deleted from the server, so the same search now finds nothing.
    EXPECT_TRUE(search(recent).isEmpty());
    docushare::setArchiveClock({});
}

// Instantiated for SQLite alone.
INSTANTIATE_TEST_SUITE_P(Db, DsServerTest, ::testing::Values(DbKind::SQLite), dbKindName);

} // namespace
} // namespace mirl::test
