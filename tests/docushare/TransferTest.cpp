// Drops between the two sides of the DocuShare window: server documents
// downloaded into a local folder, local folders and documents uploaded to
// the selected collection.

#include "docushare/Properties.h"
#include "docushare/Transfers.h"
#include "docushare/frmDocuShare.h"
#include "platform/base/Folders.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/Transaction.h"
#include "platform/ui/Busy.h"
#include "platform/ui/PeerTask.h"
#include "tests/core/data/StoreChecks.h"
#include "tests/docushare/DsFixture.h"
#include "tests/support/LockScene.h"
#include "tests/support/User.h"
#include "windowhost/Services.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QThreadPool>

namespace mirl::test {
namespace {

using docushare::frmDocuShare;
namespace user = test::user;

class DsTransferTest : public DsTest {
protected:
    void SetUp() override {
        DsTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        logOn();
    }
    // Folder 26 (store folder 0000001A), as a site that has used many numbers.
    qint32 folder26() {
        conn().exec(QStringLiteral("INSERT INTO tblMain (MainID) VALUES (26)"));
        return 26;
    }
    void mapField(const QString& field, const QString& code) {
        conn().exec(QStringLiteral("INSERT INTO tblDocuShare (FieldName, DSProp) VALUES (?, ?)"), {field, code});
    }
    QTreeWidgetItem* collectionNode(frmDocuShare& w, qint64 coll) {
        for (QTreeWidgetItemIterator it(w.DSBrowserTV); *it; ++it)
            if (frmDocuShare::keyOf(*it).endsWith(QStringLiteral("DSKEYCollection-%1").arg(coll))) return *it;
        ADD_FAILURE() << "no collection " << coll;
        return nullptr;
    }
    // A double-click on collection `coll` lists it.
    void loadCollection(frmDocuShare& w, qint64 coll) {
        user::doubleClick(w.DSBrowserTV, collectionNode(w, coll));
        ui::PeerTask::waitForAll();
    }
    QTreeWidgetItem* localFolder(frmDocuShare& w, qint32 mainID) {
        return frmDocuShare::findNode(w.MirlTV, QStringLiteral("F%1").arg(mainID));
    }
    // Chooses these rows of the list: a click, then Ctrl and a click.
    void chooseRows(frmDocuShare& w, const QList<int>& rows) {
        for (int i = 0; i < rows.size(); ++i)
            user::click(w.ListView1, w.ListView1->model()->index(rows[i], 0),
                        i == 0 ? Qt::NoModifier : Qt::ControlModifier);
    }
    // Drags the chosen rows, held at `row`, onto a node of the local tree,
    // or below its nodes when there is none.
    void dropOnLocal(frmDocuShare& w, int row, QTreeWidgetItem* target) {
        QTreeWidget* list = w.ListView1;
        const QPoint from = user::centreOf(list, list->model()->index(row, 0));
        QWidget* to = w.MirlTV->viewport();
        const QPoint at = target ? user::centreOf(w.MirlTV, w.MirlTV->indexFromItem(target))
                                 : QPoint(to->width() / 2, to->height() - 4);
        user::drag(list->viewport(), from, to, at);
        ui::PeerTask::waitForAll();
    }
    // Drags a node of the local tree into the list.
    void dropOnList(frmDocuShare& w, QTreeWidgetItem* node) {
        QWidget* to = w.ListView1->viewport();
        user::drag(w.MirlTV->viewport(), user::centreOf(w.MirlTV, w.MirlTV->indexFromItem(node)), to,
                   QPoint(to->width() / 2, to->height() / 2));
        ui::PeerTask::waitForAll();
    }
    void selectCollection(frmDocuShare& w, qint64 coll) {
        w.DisplayRoot();
        ui::PeerTask::waitForAll();
        user::click(w.DSBrowserTV, collectionNode(w, coll));
    }
    QList<QVariantList> rows(const QString& sql, const QVariantList& values = {}) {
        db::Recordset rs = conn().query(sql, values);
        QList<QVariantList> out;
        for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
            QVariantList r;
            for (int c = 0; c < rs.fieldCount(); ++c)
                r << rs.value(c);
            out << r;
        }
        return out;
    }
    QByteArray storedBytes(const QString& imagePath) {
        QFile f(store + imagePath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

TEST(DsPercent, RoundsHalvesToTheEvenNeighbour) {
    QStringList eight;
    for (int done = 0; done <= 8; ++done)
        eight << docushare::percentText(done, 8);
    EXPECT_EQ(eight, (QStringList{"0%", "12%", "25%", "38%", "50%", "62%", "75%", "88%", "100%"}));
    EXPECT_EQ(docushare::percentText(0, 0), QStringLiteral("0%"));
}

TEST(DsNames, DownloadNamesKeepTheExtensionAndNothingOfAPath) {
    struct Case {
        const char* server;
        const char* prefix;
        const char* extension;
        const char* local;
    };
    const Case cases[] = {
        {"Report.TIFF", "i", "TIFF", "Report.TIFF"},
        {"scan.tif", "i", "tif", "scan.tif"},
        {"memo.doc", "f", "doc", "memo.doc"},
        {"README", "f", "", "README"},
        {"../../etc/passwd", "f", "", "passwd"},
        {"..\\..\\x.tif", "i", "tif", "x.tif"},
        {"a.b/../..", "f", "", ""},
        {"odd.t/x", "f", "", "x"},
        {"name.ex t", "f", "", "name.ex t"},
    };
    for (const Case& c : cases) {
        const docushare::DownloadName n = docushare::downloadName(QString::fromUtf8(c.server));
        EXPECT_EQ(n.prefix, QString::fromUtf8(c.prefix)) << c.server;
        EXPECT_EQ(n.extension, QString::fromUtf8(c.extension)) << c.server;
        EXPECT_EQ(docushare::localFileName(QString::fromUtf8(c.server)), QString::fromUtf8(c.local)) << c.server;
    }
}

TEST_P(DsTransferTest, DownloadWritesEachSelectedItemAsANewDocument) {
    addDocField(QStringLiteral("TITLE"), QStringLiteral("Text"), 50);
    addDocField(QStringLiteral("NOTE"));
    addDocField(QStringLiteral("FULLTITLE"), QStringLiteral("Text"), 100);
    addDocField(QStringLiteral("KEYS"), QStringLiteral("Text"), 100);
    mapField(QStringLiteral("TITLE"), QStringLiteral("1"));
    mapField(QStringLiteral("FULLTITLE"), QStringLiteral("1"));
    mapField(QStringLiteral("KEYS"), QStringLiteral("3"));
    const qint32 mainID = folder26();

    const qint64 coll = server->addCollection(0, QStringLiteral("Inbox"));
    const QString longTitle = QString(80, QLatin1Char('L'));
    const QByteArray tiff = QByteArray("II*\0", 4) + QByteArray(300, '\x5a');
    const qint64 report = server->addDocument(coll, longTitle, {}, QStringLiteral("anne"), tiff,
                                              QStringLiteral("Report.TIFF"));
    server->addDocument(coll, QStringLiteral("skipped"), {}, QStringLiteral("anne"), "not wanted",
                        QStringLiteral("skip.txt"));
    const qint64 memo = server->addDocument(coll, QStringLiteral("O'Brien's memo"), {}, QStringLiteral("bob"),
                                            "memo text", QStringLiteral("memo.doc"));
    const qint64 evil = server->addDocument(coll, QStringLiteral("evil"), {}, QStringLiteral("eve"), "outside?",
                                            QStringLiteral("../../../escape"));
    server->edit(memo)->keywords = QStringLiteral("k1, 'k2'");

    frmDocuShare& w = browser();
    loadCollection(w, coll);
    ASSERT_EQ(w.ListView1->topLevelItemCount(), 4);
    chooseRows(w, {0, 2, 3});
    QStringList shown;
    QObject::connect(w.ProgressBar1, &QProgressBar::valueChanged, w.ProgressBar1,
                     [&] {
                         if (!w.panel(3)->text().isEmpty()) shown << w.panel(3)->text();
                     });

    dropOnLocal(w, 0, localFolder(w, mainID));

    EXPECT_EQ(shown, (QStringList{"25%", "50%", "75%", "100%"}));
    EXPECT_TRUE(prompt->boxes().isEmpty()) << prompt->texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(w.DragItem, nullptr);
    EXPECT_TRUE(w.ProgressBar1->isHidden());
    EXPECT_TRUE(w.panel(3)->text().isEmpty());
    // The local tree was built again.
    EXPECT_NE(localFolder(w, mainID), nullptr);

    const auto docs = rows(QStringLiteral("SELECT d.DocID, d.MainID, d.\"TITLE\", d.\"NOTE\", d.\"FULLTITLE\", d.\"KEYS\", p.ImagePath "
                                          "FROM tblDocuments d JOIN tblDocPath p ON p.DocID = d.DocID ORDER BY d.DocID"));
    ASSERT_EQ(docs.size(), 3);
    const QString cut = longTitle.left(50);
    // Title cut to its 50-character column, and the later column mapped to
    // Title gets the cut text too.
    EXPECT_EQ(docs[0][2].toString(), cut);
    EXPECT_TRUE(docs[0][3].isNull());
    EXPECT_EQ(docs[0][4].toString(), cut);
    EXPECT_EQ(docs[1][2].toString(), QStringLiteral("O'Brien's memo"));
    EXPECT_EQ(docs[1][5].toString(), QStringLiteral("k1, 'k2'"));
    for (const auto& d : docs)
        EXPECT_EQ(d[1].toInt(), mainID);

    const QString report_ = docs[0][6].toString(), memo_ = docs[1][6].toString(), evil_ = docs[2][6].toString();
    EXPECT_TRUE(report_.startsWith(QStringLiteral("0000001A/i"))) << report_.toStdString();
    EXPECT_TRUE(report_.endsWith(QStringLiteral(".TIFF")));
    EXPECT_TRUE(memo_.startsWith(QStringLiteral("0000001A/f")) && memo_.endsWith(QStringLiteral(".doc")));
    EXPECT_TRUE(evil_.startsWith(QStringLiteral("0000001A/f")) && !evil_.contains(QStringLiteral("..")));
    EXPECT_EQ(storedBytes(report_), tiff);
    EXPECT_EQ(storedBytes(memo_), QByteArray("memo text"));
    EXPECT_EQ(storedBytes(evil_), QByteArray("outside?"));
    EXPECT_EQ(QDir(store + QStringLiteral("0000001A")).entryList(QDir::Files).size(), 3);
    EXPECT_FALSE(QFile::exists(QDir::cleanPath(store + QStringLiteral("../escape"))));

    // Version 1 of a chain of its own: four rows per document.
    for (const auto& d : docs) {
        const qint32 id = d[0].toInt();
        EXPECT_EQ(rows(QStringLiteral("SELECT MainID, VerNum, VerDocID FROM tblVer WHERE DocID = ?"), {id}),
                  (QList<QVariantList>{{mainID, 1, id}}));
        EXPECT_EQ(rows(QStringLiteral("SELECT MainID, VerDocID FROM tblVerLatest WHERE DocID = ?"), {id}),
                  (QList<QVariantList>{{mainID, id}}));
    }
    EXPECT_TRUE(chainViolations(conn()).isEmpty());
    EXPECT_TRUE(fileViolations(conn(), store).isEmpty());
    // The server's documents are only read.
    EXPECT_EQ(server->item(report)->title, longTitle);
    EXPECT_EQ(server->content(evil), QByteArray("outside?"));
}

TEST_P(DsTransferTest, DropsThatHitNothingDoNothing) {
    const qint32 mainID = addFolder();
    const qint32 doc = addDocument(mainID);
    const qint64 coll = server->addCollection(0, QStringLiteral("Inbox"));
    server->addDocument(coll, QStringLiteral("one"));
    frmDocuShare& w = browser();
    loadCollection(w, coll);
    chooseRows(w, {0});

    // The root, and no node at all.
    dropOnLocal(w, 0, w.MirlTV->topLevelItem(0));
    dropOnLocal(w, 0, nullptr);
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT count(*) FROM tblDocuments")).toInt(), 1);

    // A document node stands for its folder.
    user::doubleClick(w.MirlTV, localFolder(w, mainID));
    QTreeWidgetItem* docNode = frmDocuShare::findNode(w.MirlTV, QStringLiteral("D%1").arg(doc));
    ASSERT_NE(docNode, nullptr);
    dropOnLocal(w, 0, docNode);
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT count(*) FROM tblDocuments WHERE MainID = ?"), {mainID}).toInt(), 2);
    EXPECT_TRUE(prompt->boxes().isEmpty());
}

TEST_P(DsTransferTest, AFailedItemStopsTheDropAndWritesNothingForIt) {
    addDocField(QStringLiteral("PAGES"), QStringLiteral("Integer"));
    mapField(QStringLiteral("PAGES"), QStringLiteral("2"));
    const qint32 mainID = addFolder();
    const qint64 coll = server->addCollection(0, QStringLiteral("Inbox"));
    server->addDocument(coll, QStringLiteral("first"), QStringLiteral("12"));
    server->addDocument(coll, QStringLiteral("second"), QStringLiteral("twelve"));
    server->addDocument(coll, QStringLiteral("third"), QStringLiteral("3"));
    frmDocuShare& w = browser();
    loadCollection(w, coll);
    chooseRows(w, {0, 1, 2});
    QTreeWidgetItem* dragged = w.ListView1->topLevelItem(0);

    // A summary that is no number for an Integer field.
    prompt->answer(ui::vbOK, QStringLiteral("13 - Type mismatch"));
    dropOnLocal(w, 0, localFolder(w, mainID));
    EXPECT_EQ(rows(QStringLiteral("SELECT \"PAGES\" FROM tblDocuments")), (QList<QVariantList>{{12}}));
    EXPECT_EQ(w.DragItem, dragged);
    EXPECT_TRUE(w.ProgressBar1->isHidden());
    EXPECT_TRUE(w.panel(3)->text().isEmpty());

    // A download the server refuses: no row, no file.
    conn().exec(QStringLiteral("DELETE FROM tblDocuShare"));
    server->force(docushare::FakeServer::Op::Download, 500);
    prompt->answer(ui::vbOK, QStringLiteral("DSServer - 500 - "));
    dropOnLocal(w, 0, localFolder(w, mainID));
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT count(*) FROM tblDocuments")).toInt(), 1);
    EXPECT_EQ(QDir(store + QStringLiteral("00000001")).entryList(QDir::Files).size(), 1);
}

// ---------------------------------------------------------------------------
// Upload

TEST_P(DsTransferTest, AFolderBecomesACollectionWithEveryVersion) {
    addFolderField(QStringLiteral("CLIENT"));
    addFolderField(QStringLiteral("MATTER"));
    addDocField(QStringLiteral("TITLE"));
    addDocField(QStringLiteral("K1"));
    addDocField(QStringLiteral("K2"));
    mapField(QStringLiteral("CLIENT"), QStringLiteral("1"));
    mapField(QStringLiteral("MATTER"), QStringLiteral("2"));
    mapField(QStringLiteral("TITLE"), QStringLiteral("1"));
    mapField(QStringLiteral("K1"), QStringLiteral("3"));
    mapField(QStringLiteral("K2"), QStringLiteral("3"));
    const qint32 mainID = addFolder({{"CLIENT", "Acme"}, {"MATTER", "Lease"}});
    const qint32 first = addDocument(mainID, {{"TITLE", "Contract"}, {"K1", "a"}, {"K2", "b"}});
    addFileRow(first, storeFile(mainID, QStringLiteral("f1.txt"), "v1"));
    const qint32 second = addDocument(mainID, {{"TITLE", "Contract"}, {"K1", ""}, {"K2", "b"}}, first);
    addFileRow(second, storeFile(mainID, QStringLiteral("f2.txt"), "v2"));
    const qint32 scan = addDocument(mainID);
    addFileRow(scan, storeTiff(mainID, QStringLiteral("i12.tif"), 2));
    const qint32 gone = addDocument(mainID, {{"TITLE", "Archived"}});
    addFileRow(gone, QStringLiteral("00000001/gone.tif"));

    const qint64 target = server->addCollection(0, QStringLiteral("Clients"));
    frmDocuShare& w = browser();
    selectCollection(w, target);
    user::click(w.chkPDF);
    ASSERT_TRUE(w.mnuPDF->isChecked());
    // The document whose file is gone is named before anything goes up.
    prompt->answer(ui::vbOK, QStringLiteral("These documents are left out of the upload:\nDocument %1: File not found ")
                                 .arg(gone));
    dropOnList(w, localFolder(w, mainID));

    EXPECT_EQ(prompt->boxes().size(), 1) << prompt->texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(w.LocalHitNode, nullptr);
    const QList<qint64> made = server->childrenOf(target);
    ASSERT_EQ(made.size(), 1);
    const docushare::Item* coll = server->item(made[0]);
    EXPECT_EQ(coll->title, QStringLiteral("Acme"));
    EXPECT_EQ(coll->summary, QStringLiteral("Lease"));

    QStringList sent;
    for (qint64 n : server->childrenOf(made[0])) {
        const docushare::Item* d = server->item(n);
        sent << d->title + QLatin1Char('|') + d->keywords + QLatin1Char('|') + d->name;
    }
    // Every version; the TIFF as a PDF named after it; the archived one skipped.
    EXPECT_EQ(sent, (QStringList{"Contract|a, b|f1.txt", "Contract|b|f2.txt", "i12.pdf||i12.pdf"}))
        << sent.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(server->content(server->childrenOf(made[0]).last()).startsWith("%PDF"));
    EXPECT_FALSE(QFile::exists(s().link.SystemTempPath + QStringLiteral("/i12.pdf")));
    EXPECT_TRUE(QFile::exists(store + QStringLiteral("00000001/i12.tif")));
    EXPECT_TRUE(w.ProgressBar1->isHidden());
    EXPECT_TRUE(w.panel(3)->text().isEmpty());
}

TEST_P(DsTransferTest, UploadRefusalsAndMissingFiles) {
    addFolderField(QStringLiteral("CLIENT"));
    addDocField(QStringLiteral("TITLE"));
    mapField(QStringLiteral("CLIENT"), QStringLiteral("1"));
    const qint32 mainID = addFolder({{"CLIENT", "Acme"}});
    const qint32 doc = addDocument(mainID);
    addFileRow(doc, QStringLiteral("00000001/missing.tif"));
    const qint32 kept = addDocument(mainID);
    addFileRow(kept, storeFile(mainID, QStringLiteral("f9.txt")));
    const qint64 target = server->addCollection(0, QStringLiteral("Clients"));
    frmDocuShare& w = browser();

    // The server root cannot take documents.
    prompt->answer(ui::vbOK, QStringLiteral("Please select a DS Collection to upload."));
    dropOnList(w, localFolder(w, mainID));
    EXPECT_EQ(w.LocalHitNode, localFolder(w, mainID));

    // A document whose file is gone, dropped alone.
    selectCollection(w, target);
    user::doubleClick(w.MirlTV, localFolder(w, mainID));
    prompt->answer(ui::vbOK, QStringLiteral("File not found ") + store + QStringLiteral("00000001/missing.tif"));
    dropOnList(w, frmDocuShare::findNode(w.MirlTV, QStringLiteral("D%1").arg(doc)));
    EXPECT_TRUE(server->childrenOf(target).isEmpty());

    // A collection the server refuses: nothing goes anywhere else.
    server->force(docushare::FakeServer::Op::CreateCollection, 403);
    prompt->answer(ui::vbOK, QStringLiteral("CreateNewColl: "));
    dropOnList(w, localFolder(w, mainID));
    server->clearForced();
    EXPECT_TRUE(server->childrenOf(target).isEmpty());
    EXPECT_EQ(server->childrenOf(0).size(), 1);

    // A refused upload is shown with its result.
    server->force(docushare::FakeServer::Op::Upload, 409);
    prompt->answer(ui::vbOK, QStringLiteral("Upload failed with result: 409"));
    dropOnList(w, frmDocuShare::findNode(w.MirlTV, QStringLiteral("D%1").arg(kept)));
    EXPECT_FALSE(prompt->pending());
}

// Another station changes the documents while server documents dropped on
// a local folder are written: after a moment the window says what it waits
// for, keeps painting and takes no other command; the documents are written
// once the other lets go; Cancel, or the bound, writes nothing and ends the
// drop (the bound in its box).
TEST_P(DsTransferTest, ADownloadWaitsInSightForAnotherStationsChange) {
    const qint32 mainID = folder26();
    const qint64 coll = server->addCollection(0, QStringLiteral("Inbox"));
    server->addDocument(coll, QStringLiteral("One"));
    server->addDocument(coll, QStringLiteral("Two"));
    frmDocuShare& w = browser();
    loadCollection(w, coll);
    const auto documents = [this] {
        return conn().scalar(QStringLiteral("SELECT count(*) FROM tblDocuments")).toInt();
    };
    for (const auto& way : LockScene::kEveryWay) {
        SCOPED_TRACE(way.name);
        const bool letGo = way.end == LockScene::End::LetGo;
        chooseRows(w, {0, 1});
        // The server holds the first document until the other station holds the documents.
        server->downloads.close();
        QWidget* to = w.MirlTV->viewport();
        user::drag(w.ListView1->viewport(), user::centreOf(w.ListView1, w.ListView1->model()->index(0, 0)),
                   to, user::centreOf(w.MirlTV, w.MirlTV->indexFromItem(localFolder(w, mainID))));
        ASSERT_TRUE(server->downloads.waitForArrival());
        {
            LockScene scene(connectionString(), QStringLiteral("tblDocuments"));
            if (way.end == LockScene::End::Bound)
                prompt->answer(ui::vbOK, (isPostgres() ? QStringLiteral("ODBC") : QStringLiteral("SQLite")) +
                                             QStringLiteral(" - -2147467259 - ") + db::kDatabaseBusy);
            server->downloads.open();
            // The document comes on the transfer's thread; its write is posted once it is here.
            ui::PeerTask::waitForAll();
            scene.sitOut(way.end, letGo ? QStringLiteral("docushare-download-wait") : QString());
        }
        ui::PeerTask::waitForAll();
        EXPECT_FALSE(prompt->pending());
        EXPECT_EQ(documents(), letGo ? 2 : 0);
        EXPECT_TRUE(w.ProgressBar1->isHidden());
        EXPECT_FALSE(ui::isBusy());
    }
}

MIRL_DB_TEST_SUITE(DsTransferTest);

// A download the server holds in the middle, as a slow server would: the
// window's worker waits, its own thread does not.
class DsHeldTransferTest : public DsTransferTest {
protected:
    void TearDown() override {
        if (server) server->downloads.open();
        if (pointer_) windowhost::services().pointerPosition = pointer_;
        DsTransferTest::TearDown();
    }
    // Two documents of a collection, listed and chosen, dropped on folder 26
    // while the server holds its downloads.
    frmDocuShare& startHeldDownload() {
        const qint64 coll = server->addCollection(0, QStringLiteral("Inbox"));
        server->addDocument(coll, QStringLiteral("One"));
        server->addDocument(coll, QStringLiteral("Two"));
        frmDocuShare& w = browser();
        loadCollection(w, coll);
        chooseRows(w, {0, 1});
        server->downloads.close();
        QWidget* to = w.MirlTV->viewport();
        user::drag(w.ListView1->viewport(), user::centreOf(w.ListView1, w.ListView1->model()->index(0, 0)), to,
                   user::centreOf(w.MirlTV, w.MirlTV->indexFromItem(localFolder(w, mainID))));
        EXPECT_TRUE(server->downloads.waitForArrival());
        return w;
    }
    // `n` ticks of the main window's timer with the pointer standing still.
    void idleTicks(int n) {
        if (!pointer_) pointer_ = windowhost::services().pointerPosition;
        windowhost::services().pointerPosition = [] { return QPoint(7, 7); };
        // Ticking as it does once a user has logged in.
        if (main().Timer1().interval() == 0) main().Timer1().setInterval(900);
        for (int i = 0; i < n; ++i)
            main().Timer1().onTick();
    }
    int documents() { return conn().scalar(QStringLiteral("SELECT count(*) FROM tblDocuments")).toInt(); }
    bool expiredBoxShown() {
        return prompt->texts().contains(QStringLiteral("Your session has expired. Please login."));
    }

    const qint32 mainID = 26;
    std::function<QPoint()> pointer_;
};

TEST_P(DsHeldTransferTest, TheWindowAnswersAndTheIdleLogOutWaitsUntilTheTransferEnds) {
    folder26();
    frmDocuShare& w = startHeldDownload();
    // A click is answered at once, with the bar showing the run.
    QTreeWidgetItem* root = w.MirlTV->topLevelItem(0);
    user::click(w.MirlTV, root);
    EXPECT_EQ(w.MirlTV->currentItem(), root);
    EXPECT_TRUE(w.ProgressBar1->isVisible());
    EXPECT_EQ(ui::PeerTask::runningCount(), 1);

    // Sixteen and a half minutes of a still pointer: the transfer is the
    // user's work, so no log-out acts on top of it.
    idleTicks(1100);
    EXPECT_FALSE(expiredBoxShown());
    EXPECT_EQ(s().handover.IdleState.IdleMs, 0);

    server->downloads.open();
    ui::PeerTask::waitForAll();
    EXPECT_EQ(documents(), 2);
    EXPECT_TRUE(w.ProgressBar1->isHidden());
    // Once it has ended, the idle log-out comes as it always does.
    prompt->answer(ui::vbOK, QStringLiteral("Your session has expired. Please login."));
    idleTicks(1001);
    EXPECT_TRUE(expiredBoxShown());
}

TEST_P(DsHeldTransferTest, ClosingTheWindowOrLoggingOutDropsTheTransfer) {
    folder26();
    const QString temp = s().link.SystemTempPath.isEmpty() ? folders::privateTemp() : s().link.SystemTempPath;
    const auto tempFiles = [&] { return QDir(temp).entryList({QStringLiteral("ds*")}, QDir::Files); };
    const QStringList before = tempFiles();

    // The window's File > Close (Ctrl+C).
    frmDocuShare& w = startHeldDownload();
    user::press(w.DSBrowserTV, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(main().loadedWindow(QStringLiteral("frmDocuShare")), nullptr);
    EXPECT_TRUE(server->downloads.waitForCancelled(1));
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(documents(), 0);
    EXPECT_EQ(tempFiles(), before);

    // The main window's Log Out: the next log-in gets no transfer of the last.
    startHeldDownload();
    ASSERT_TRUE(main().mnuLogOut->isEnabled());
    main().mnuLogOut->trigger();
    EXPECT_TRUE(server->downloads.waitForCancelled(2));
    server->downloads.open();
    QThreadPool::globalInstance()->waitForDone();
    ui::PeerTask::waitForAll();
    EXPECT_EQ(documents(), 0);
    EXPECT_EQ(tempFiles(), before);
}

// The window holds the hourglass from a drop to its end: through a held
// download, off when closing the window drops the run, once the last
// document of a run is written, and once a failed run has said why.
TEST_P(DsHeldTransferTest, TheHourglassLastsAsLongAsTheDrop) {
    folder26();
    frmDocuShare& dropped = startHeldDownload();
    EXPECT_TRUE(ui::isBusy());
    user::press(dropped.DSBrowserTV, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(server->downloads.waitForCancelled(1));
    EXPECT_FALSE(ui::isBusy());

    frmDocuShare& w = startHeldDownload();
    EXPECT_TRUE(ui::isBusy());
    server->downloads.open();
    ui::PeerTask::waitForAll();
    EXPECT_EQ(documents(), 2);
    EXPECT_FALSE(ui::isBusy());

    // A drop that fails half-way has ended once its box is shown.
    server->force(docushare::FakeServer::Op::Download, 500);
    prompt->answer(ui::vbOK, QStringLiteral("DSServer - 500 - "));
    chooseRows(w, {0});
    dropOnLocal(w, 0, localFolder(w, mainID));
    EXPECT_FALSE(prompt->pending());
    EXPECT_EQ(documents(), 2);
    EXPECT_FALSE(ui::isBusy());
}

INSTANTIATE_TEST_SUITE_P(Db, DsHeldTransferTest, ::testing::Values(DbKind::SQLite), dbKindName);

} // namespace
} // namespace mirl::test
