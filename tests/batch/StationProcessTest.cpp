// Indexing stations in processes of their own (this test program run again
// on the child case below) meeting a station of this process: a station
// killed while it holds a batch, and two stations committing the same last
// document.

#include "IndexFixture.h"

#include "batch/BatchRecords.h"
#include "batch/ClaimHolds.h"
#include "batch/frmBatchMgr.h"
#include "platform/imageview/PageView.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/User.h"

#include <QAction>
#include <QGroupBox>
#include <QToolButton>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdio>
#include <unistd.h>

using namespace mirl;
using batch::frmIndex;

namespace {

// The other station: the indexing window, as the user and station its
// environment names, takes the batch named there. "hold" then waits to be
// killed; "commit" commits the batch's one document. Disabled, so that it
// runs only when asked for by name.
TEST(IndexStationChild, DISABLED_Run) {
    core::Session s;
    auto conn = std::make_shared<db::Connection>();
    conn->open(qEnvironmentVariable("MIRL_STATION_DB"));
    s.link.SharedConn = conn;
    s.link.DBKind = conn->kind();
    s.link.ImageStoragePath = qEnvironmentVariable("MIRL_STATION_STORE");
    s.settings.LoginUserName = qEnvironmentVariable("MIRL_STATION_USER");
    s.rights.StationID = qEnvironmentVariable("MIRL_STATION_ID");
    test::ScriptedPrompt none;
    frmIndex w(s);
    w.show();
    ASSERT_TRUE(test::pick(w.cboBatches, qEnvironmentVariable("MIRL_STATION_BATCH")));
    ASSERT_NE(w.claimedBatch(), 0);
    if (qEnvironmentVariable("MIRL_STATION_OP") == QLatin1String("hold")) {
        std::printf("held\n");
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    test::user::type(w.Text1(3), QStringLiteral("first"));
    test::user::click(w.cmdSubmit);
    EXPECT_EQ(w.claimedBatch(), 0) << "its last document committed, the batch ended";
}

class StationProcessTest : public test::IndexTest {
protected:
    void SetUp() override {
        IndexTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        addDocField(QStringLiteral("TITLE"), db::type::VarWChar, 50);
        s.rights.PermAdmin = true;
        s.settings.RefreshRate = QStringLiteral("0");
    }
    void TearDown() override {
        mgr.reset();
        IndexTest::TearDown();
    }
    // Starts the other station as bea at 10.0.0.8 (the fixture's second station).
    void startStation(QProcess& child, const QString& op, const QString& batchName) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MIRL_STATION_OP"), op);
        env.insert(QStringLiteral("MIRL_STATION_DB"), connectionString());
        env.insert(QStringLiteral("MIRL_STATION_STORE"), s.link.ImageStoragePath);
        env.insert(QStringLiteral("MIRL_STATION_USER"), QStringLiteral("bea"));
        env.insert(QStringLiteral("MIRL_STATION_ID"), QStringLiteral("10.0.0.8"));
        env.insert(QStringLiteral("MIRL_STATION_BATCH"), batchName);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=IndexStationChild.DISABLED_Run")});
    }
    // Waits until the child's output holds `text`; false when it ends first.
    static bool waitForOutput(QProcess& child, const QByteArray& text, QByteArray& out) {
        while (!out.contains(text)) {
            if (!child.waitForReadyRead(test::msLeft())) return false;
            out += child.readAllStandardOutput();
        }
        return true;
    }
    // The server lets go of a killed station's locks when it sees its session
    // end, a moment after the process: waited for by taking the same lock.
    void waitForClaimToGo(qint32 batchID, const QString& user, const QString& station) {
        if (!isPostgres()) return; // the kernel let go as the process ended
        db::Connection c;
        c.open(connectionString());
        c.exec(QStringLiteral("SET lock_timeout = %1").arg(test::msLeft()));
        const qint64 key = batch::claims::keyOf(batchID, user, station);
        c.scalar(QStringLiteral("SELECT count(*) FROM (SELECT pg_advisory_lock(CAST(? AS BIGINT))) AS taken"), {key});
        c.scalar(QStringLiteral("SELECT CASE WHEN pg_advisory_unlock(CAST(? AS BIGINT)) THEN 1 ELSE 0 END"), {key});
    }
    frmIndex& restartB() {
        b.reset();
        b = std::make_unique<frmIndex>(s2);
        b->show();
        return *b;
    }
    // The batch manager of this station, and the station cell of a batch.
    batch::frmBatchMgr& openManager() {
        mgr = std::make_unique<batch::frmBatchMgr>(s, [](qint32, const QString&) {});
        mgr->show();
        return *mgr;
    }
    QString stationCell(qint32 batchID) {
        test::user::press(mgr->lvw1, Qt::Key_F5);
        QTreeWidgetItem* item = mgr->itemOf(batchID);
        return item ? item->text(batch::frmBatchMgr::colStationID) : QStringLiteral("(no row)");
    }

    std::unique_ptr<batch::frmBatchMgr> mgr;
};

TEST_P(StationProcessTest, AKilledStationsBatchIsOfferedBackToItAndShownAsHeldByAStationThatIsGone) {
    const qint32 id = readyBatch(QStringLiteral("Held"), {2});
    QProcess child;
    startStation(child, QStringLiteral("hold"), QStringLiteral("Held"));
    QByteArray out;
    ASSERT_TRUE(waitForOutput(child, "held\n", out)) << out.toStdString();

    // While it runs the batch is its own: offered to nobody, not even to the
    // same user and station started again.
    frmIndex& wa = openA();
    EXPECT_EQ(wa.lblBatches->text(), QStringLiteral("Available Batches:(0)"));
    EXPECT_EQ(openB().lblBatches->text(), QStringLiteral("Available Batches:(0)"));
    openManager();
    EXPECT_EQ(stationCell(id), QStringLiteral("10.0.0.8"));

    child.kill();
    ASSERT_TRUE(child.waitForFinished(test::msLeft()));
    waitForClaimToGo(id, QStringLiteral("bea"), QStringLiteral("10.0.0.8"));

    // Killed: still In Progress, held by a station that is gone.
    EXPECT_EQ(stationCell(id), QStringLiteral("(gone) 10.0.0.8"));
    EXPECT_EQ(mgr->itemOf(id)->text(batch::frmBatchMgr::colStatus), QStringLiteral("In Progress"));
    test::user::click(wa.cmdRefresh);
    EXPECT_EQ(wa.lblBatches->text(), QStringLiteral("Available Batches:(0)")) << "another station's";

    // The same user at the same station, started again, gets it back.
    frmIndex& again = restartB();
    ASSERT_EQ(again.lblBatches->text(), QStringLiteral("Available Batches:(1)"));
    choose(again, QStringLiteral("Held"));
    EXPECT_EQ(again.claimedBatch(), id);
    EXPECT_EQ(again.Frame1->title(), QStringLiteral("Pages: 1 of 2"));
    EXPECT_EQ(statusOf(id), batch::status::IndexInProgress);
    EXPECT_EQ(stationCell(id), QStringLiteral("10.0.0.8")) << "held by a running station again";
}

TEST_P(StationProcessTest, TheStationThatLosesTheRaceForALastDocumentIsToldItIsGone) {
    const qint32 id = readyBatch(QStringLiteral("Race"), {1});
    const QString folder = folderOf(id);
    frmIndex& wa = openA();
    choose(wa, QStringLiteral("Race"));
    ASSERT_EQ(wa.claimedBatch(), id);
    // The manager hands the batch back while this station still shows it,
    // and the other station takes it and commits its only document.
    ASSERT_EQ(batch::setQueueState(conn(), id, batch::status::IndexInProgress, batch::State::Ready,
                                   QStringLiteral("admin"), QStringLiteral("10.0.0.1")),
              batch::status::IndexReady);
    QProcess child;
    startStation(child, QStringLiteral("commit"), QStringLiteral("Race"));
    ASSERT_TRUE(child.waitForFinished(test::msLeft()));
    const QByteArray out = child.readAllStandardOutput();
    ASSERT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    ASSERT_EQ(count(QStringLiteral("tblDocuments")), 1);
    EXPECT_FALSE(QFileInfo::exists(folder)) << "no batch folder is left";

    // This station commits what it still shows.
    test::user::type(wa.Text1(3), QStringLiteral("second"));
    {
        test::ScriptedPrompt told;
        told.answer(ui::vbOK,
                    QStringLiteral("Race is no longer available for Indexing. Please select a different batch."));
        test::user::click(wa.cmdSubmit);
        EXPECT_EQ(told.boxes().size(), 1) << told.texts().join('|').toStdString();
    }
    EXPECT_EQ(count(QStringLiteral("tblDocuments")), 1);
    EXPECT_EQ(wa.claimedBatch(), 0);
    EXPECT_FALSE(wa.pageDocument().isOpen());
    for (QWidget* gone : std::initializer_list<QWidget*>{wa.cmdSubmit, wa.cmdDelete, wa.cmdFirstPage,
                                                          wa.cmdNextPage, wa.Text1(3)})
        EXPECT_FALSE(gone->isEnabled()) << gone->objectName().toStdString();
    EXPECT_EQ(wa.Label3->text(), QStringLiteral("0"));
    EXPECT_EQ(wa.lblBatches->text(), QStringLiteral("Available Batches:(0)"));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

MIRL_DB_TEST_SUITE(StationProcessTest);

} // namespace
