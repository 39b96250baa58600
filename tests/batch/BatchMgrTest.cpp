// The batch manager and its refresh-rate dialog on both database kinds,
// offscreen; the reload timer is fired by hand.

#include "BatchFixture.h"

#include "batch/ClaimHolds.h"
#include "batch/frmBatchMgr.h"
#include "core/settings/AppSettings.h"
#include "platform/db/Transaction.h"
#include "platform/ui/LockKeys.h"
#include "tests/support/LockScene.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TextFit.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <string>

using namespace mirl;
using batch::frmBatchMgr;
using batch::frmRefreshRate;

// Fixture for each manager test: one job named Main, every right granted and the refresh rate "0",
// so the reload timer stays off unless a test sets a rate. open() builds the window only when a
// test calls it, so rights and settings can be changed first; several tests also flip a right
// after open() and expect the window to follow it.
class BatchMgrTest : public test::BatchTest {
protected:
    void SetUp() override {
        BatchTest::SetUp();
        // Nothing is added when the base fixture skipped or failed, since there is then no
        // database to write the job into.
        if (IsSkipped() || HasFatalFailure()) return;
        job = addJob(QStringLiteral("Main"), jobs + QStringLiteral("/job"));
        s.rights.PermAdmin = true;
        s.rights.PermScan = true;
        s.rights.PermIndex = true;
        s.settings.RefreshRate = QStringLiteral("0");
    }
    void TearDown() override {
        // The window is destroyed before the base fixture tears down, so it never outlives the
        // state the base sets up.
        w.reset();
        BatchTest::TearDown();
    }
    void open() {
        // The callback records what a double click hands over; handedID stays 0 when nothing was
        // handed.
        w = std::make_unique<frmBatchMgr>(s, [this](qint32 id, const QString& name) {
            handedID = id;
            handedName = name;
        });
        w->show();
    }
    // Cell texts of a batch's row in column order, or an empty list when the batch has no row, so
    // a comparison fails instead of reading a missing item.
    QStringList row(qint32 id) {
        QStringList cells;
        QTreeWidgetItem* item = w->itemOf(id);
        if (!item) return cells;
        for (int c = 0; c < w->lvw1->columnCount(); ++c)
            cells << item->text(c);
        return cells;
    }
    // A click on the batch's name selects its row.
    bool select(qint32 id) { return test::user::click(w->lvw1, w->itemOf(id), frmBatchMgr::colName); }
    // A click on a cell; the drop-down laid over it, or nullptr when none opened.
    QComboBox* clickCell(qint32 id, int column) {
        // Flushing pending deletions destroys the previous editor first; otherwise findChild could
        // return the old drop-down of the same name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the last editor
        if (!test::user::click(w->lvw1, w->itemOf(id), column)) return nullptr;
        // No editor means the click was refused (no right, wrong column or invalid value),
        // reported as nullptr.
        return w->editing() ? w->lvw1->findChild<QComboBox*>(QStringLiteral("cboList")) : nullptr;
    }
    // Opens the drop-down over a cell and picks `choice` there, as the user does.
    bool choose(qint32 id, int column, const QString& choice) {
        QComboBox* cbo = clickCell(id, column);
        if (!cbo) return false;
        // Kept before the pick, so tests can see which value the drop-down showed as current.
        shownChoice = cbo->currentText();
        if (!test::pick(cbo, choice)) return false;
        // Lets the choice reach the database and the row before the caller checks them.
        QCoreApplication::processEvents();
        return true;
    }
    // Status, Priority, UserID and StationID of a batch as stored, or an empty list when the row
    // is gone, so a deleted batch compares unequal to any stored values.
    QVariantList stored(qint32 id) {
        const db::Recordset rs = conn().query(
            QStringLiteral("SELECT Status, Priority, UserID, StationID FROM tblBatch WHERE BatchID = ?"), {id});
        if (rs.recordCount() == 0) return {};
        return {rs.valueAt(0, 0).toInt(), rs.valueAt(0, 1).toInt(), rs.valueAt(0, 2).toString(),
                rs.valueAt(0, 3).toString()};
    }

    qint32 job = 0;
    std::unique_ptr<frmBatchMgr> w;
    qint32 handedID = 0;
    QString handedName;
    QString shownChoice;
};

// Rows are sorted by name, a status outside the known queues is shown as its bare code, and a
// failed reload keeps the old rows.
TEST_P(BatchMgrTest, ListsEveryBatchByNameWithQueueStateAndAnEmptyCountForNone) {
    open();
    EXPECT_EQ(w->lvw1->topLevelItemCount(), 0);
    EXPECT_FALSE(w->mnuDelete->isEnabled());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Document Manager"));

    // Zulu is added first, yet Alpha must be the first row, so the order comes from the names and
    // not from insertion.
    const qint32 scan = addBatch(job, QStringLiteral("Zulu"), batch::status::ScanInProgress);
    const qint32 index = addBatch(job, QStringLiteral("Alpha"), batch::status::IndexOnHold, 2);
    // Code 7 belongs to no queue: the queue column shows "7" and the state column stays empty.
    const qint32 odd = addBatch(job, QStringLiteral("Mike"), 7);
    conn().exec(QStringLiteral("UPDATE tblBatch SET BatchDesc = 'first run' WHERE BatchID = ?"), {index});
    w->LoadDocs();
    ASSERT_EQ(w->lvw1->topLevelItemCount(), 3);
    EXPECT_EQ(w->lvw1->topLevelItem(0)->text(0), QStringLiteral("Alpha"));
    // The columns are name, the value passed as addBatch's fourth argument, queue, state,
    // priority, user, station and description; priority defaults to 3.
    EXPECT_EQ(row(index), (QStringList{"Alpha", "2", "Index", "On Hold", "3", "ann", "st1", "first run"}));
    EXPECT_EQ(row(scan), (QStringList{"Zulu", "", "Scan", "In Progress", "3", "ann", "st1", ""}));
    EXPECT_EQ(row(odd), (QStringList{"Mike", "", "7", "", "3", "ann", "st1", ""}));
    EXPECT_TRUE(w->mnuDelete->isEnabled());

    // A failed reload (F5) is reported and leaves the list as it was.
    conn().exec(QStringLiteral("ALTER TABLE tblBatch RENAME TO tblBatchGone"));
    prompt->answer(ui::vbOK, QStringLiteral("LoadDocs: "));
    ASSERT_TRUE(test::user::press(w->lvw1, Qt::Key_F5));
    EXPECT_EQ(w->lvw1->topLevelItemCount(), 3);
}

TEST_P(BatchMgrTest, OnlyAnAdministratorGetsTheEditorAndOnlyOverStatusAndPriority) {
    const qint32 id = addBatch(job, QStringLiteral("A"), batch::status::IndexReady, 1);
    conn().exec(QStringLiteral("UPDATE tblBatch SET Priority = 4 WHERE BatchID = ?"), {id});
    s.rights.PermAdmin = false;
    open();
    // Widened by 40 pixels so every column is in view and a click lands on a real cell.
    w->resize(w->sizeHint().width() + 40, w->height()); // every column in sight
    select(id);
    // Without PermAdmin no column opens an editor.
    for (int c = 0; c < w->lvw1->columnCount(); ++c)
        EXPECT_EQ(clickCell(id, c), nullptr) << c;

    // Granted after open(), the right still takes effect; name, queue, user and description stay
    // read-only.
    s.rights.PermAdmin = true;
    for (int c : {frmBatchMgr::colName, frmBatchMgr::colQueue, frmBatchMgr::colUserID, frmBatchMgr::colDesc})
        EXPECT_EQ(clickCell(id, c), nullptr) << c;
    // The current priority shows; picking it again writes it with this user and station.
    ASSERT_TRUE(choose(id, frmBatchMgr::colPriority, QStringLiteral("4")));
    EXPECT_EQ(shownChoice, QStringLiteral("4"));
    // Picking the current priority still writes it: status 2 is IndexReady as stored, and UserID
    // and StationID become this user and station.
    EXPECT_EQ(stored(id), (QVariantList{2, 4, "O'Brien", "10.0.0.7"}));
    EXPECT_FALSE(w->editing());
}

// Each way of leaving the drop-down without a pick writes nothing and closes the editor; only a
// real pick writes.
TEST_P(BatchMgrTest, AValueIsWrittenOnlyWhenTheUserPicksOne) {
    const qint32 busy = addBatch(job, QStringLiteral("Busy"), batch::status::ScanInProgress);
    const qint32 other = addBatch(job, QStringLiteral("Other"), batch::status::IndexReady, 1);
    open();
    const QVariantList before = stored(busy);
    // The drop-down opens over the cell; the user leaves it without a choice.
    const std::function<void(QComboBox*)> leaves[] = {
        [](QComboBox*) { test::user::pressHere(Qt::Key_Escape); },
        [](QComboBox*) { test::user::pressHere(Qt::Key_Return); },
        [&](QComboBox*) { select(other); },
        [](QComboBox* cbo) {
            // The list opened and closed again with Escape, then the editor left.
            test::user::click(cbo);
            test::user::pressHere(Qt::Key_Escape);
            test::user::pressHere(Qt::Key_Escape);
        },
    };
    // Two columns times four ways of leaving make eight runs, each on the same busy batch.
    for (int column : {int(frmBatchMgr::colStatus), int(frmBatchMgr::colPriority)})
        for (const auto& leave : leaves) {
            SCOPED_TRACE(column);
            QComboBox* cbo = clickCell(busy, column);
            ASSERT_NE(cbo, nullptr);
            // The editor must take the keyboard focus, or the key presses in the leave steps would
            // go elsewhere.
            EXPECT_EQ(QApplication::focusWidget(), cbo);
            leave(cbo);
            QCoreApplication::processEvents();
            EXPECT_FALSE(w->editing());
            // Comparing with the values read before the loop proves that no run wrote anything,
            // not even the unchanged value.
            EXPECT_EQ(stored(busy), before);
            EXPECT_EQ(row(busy)[3], QStringLiteral("In Progress"));
        }
    // A choice is written, after the question for a batch another station holds.
    prompt->answer(ui::vbYes, QStringLiteral("locked by station st1"));
    ASSERT_TRUE(choose(busy, frmBatchMgr::colStatus, QStringLiteral("Ready")));
    // "Ready" for a Scan batch stores 1, staying in the Scan queue.
    EXPECT_EQ(stored(busy), (QVariantList{1, 3, "O'Brien", "10.0.0.7"}));
}

// "Ready" and "On Hold" map to the codes of the batch's own queue, and a change is refused when
// the stored row no longer matches the loaded one.
TEST_P(BatchMgrTest, AStatusChangeStaysInTheBatchsQueueAndIsRefusedWhenTheRowChangedMeanwhile) {
    const qint32 index = addBatch(job, QStringLiteral("Index"), batch::status::IndexReady, 1);
    const qint32 scan = addBatch(job, QStringLiteral("Scan"), batch::status::ScanOnHold);
    const qint32 odd = addBatch(job, QStringLiteral("Odd"), 7);
    open();

    // IndexReady with "On Hold" stores 42, the Index queue's hold code.
    ASSERT_TRUE(choose(index, frmBatchMgr::colStatus, QStringLiteral("On Hold")));
    EXPECT_EQ(stored(index), (QVariantList{42, 3, "O'Brien", "10.0.0.7"}));
    EXPECT_EQ(row(index)[3], QStringLiteral("On Hold"));
    ASSERT_TRUE(choose(scan, frmBatchMgr::colStatus, QStringLiteral("Ready")));
    // The drop-down opened on the scan batch's current state, and the pick moved it to ScanReady,
    // not to an Index code.
    EXPECT_EQ(shownChoice, QStringLiteral("On Hold"));
    EXPECT_EQ(statusOf(scan), batch::status::ScanReady);
    // A code outside the queues is left as it is.
    ASSERT_TRUE(choose(odd, frmBatchMgr::colStatus, QStringLiteral("Ready")));
    EXPECT_EQ(statusOf(odd), 7);

    // Another station claims the batch after the list was loaded (and holds
    // it while it runs).
    conn().exec(QStringLiteral("UPDATE tblBatch SET Status = 22, StationID = 'st9' WHERE BatchID = ?"), {index});
    ASSERT_TRUE(batch::claims::hold(conn(), index, QStringLiteral("O'Brien"), QStringLiteral("st9")));
    prompt->answer(ui::vbOK, QStringLiteral("changed at another station"));
    ASSERT_TRUE(choose(index, frmBatchMgr::colStatus, QStringLiteral("Ready")));
    // The refused change writes nothing: the row stays as the other station left it, and the list
    // is reloaded to show it.
    EXPECT_EQ(stored(index), (QVariantList{22, 3, "O'Brien", "st9"}));
    QCoreApplication::processEvents();
    EXPECT_EQ(row(index)[3], QStringLiteral("In Progress")); // reloaded
    // In progress at another station: asked first, No leaves it.
    prompt->answer(ui::vbNo, QStringLiteral("locked by station st9"));
    ASSERT_TRUE(choose(index, frmBatchMgr::colStatus, QStringLiteral("On Hold")));
    EXPECT_EQ(statusOf(index), batch::status::IndexInProgress);
    prompt->answer(ui::vbYes, QStringLiteral("locked by station st9"));
    ASSERT_TRUE(choose(index, frmBatchMgr::colStatus, QStringLiteral("On Hold")));
    EXPECT_EQ(statusOf(index), batch::status::IndexOnHold);

    // In progress at a station that no longer runs: shown so, and changed
    // without the question, since nothing holds it.
    conn().exec(QStringLiteral("UPDATE tblBatch SET Status = 22, StationID = '192.0.2.2' WHERE BatchID = ?"),
                {index});
    ASSERT_TRUE(test::user::press(w->lvw1, Qt::Key_F5));
    EXPECT_EQ(row(index)[frmBatchMgr::colStationID], QStringLiteral("(gone) 192.0.2.2"));
    {
        // The text and the item view's margins beside it.
        const QString shown = QStringLiteral("(gone) 192.0.2.2");
        // Twice the style's focus-frame margin plus one, for both sides of the text; with a margin
        // of 2 that is 6 pixels beyond the text's width.
        const int margins =
            2 * (w->lvw1->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w->lvw1) + 1);
        EXPECT_GE(w->lvw1->columnWidth(frmBatchMgr::colStationID),
                  w->lvw1->fontMetrics().horizontalAdvance(shown) + margins)
            << "the station shows whole";
    }
    test::expectTextsFit(*w);
    ASSERT_TRUE(choose(index, frmBatchMgr::colStatus, QStringLiteral("Ready")));
    EXPECT_EQ(statusOf(index), batch::status::IndexReady);

    // A change the database refuses is told, and the row keeps its status.
    conn().exec(QStringLiteral("ALTER TABLE tblBatch RENAME TO tblBatchGone"));
    prompt->answer(ui::vbOK, QStringLiteral("ChgSts:"));
    ASSERT_TRUE(choose(index, frmBatchMgr::colStatus, QStringLiteral("On Hold")));
    // Renamed back before the checks, so statusOf can read the row again.
    conn().exec(QStringLiteral("ALTER TABLE tblBatchGone RENAME TO tblBatch"));
    // The message is the prefix, an error number that may be negative, " - " and a non-blank text.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ChgSts:-?\\d+ - \\S"))
                    .match(prompt->boxes().last().text)
                    .hasMatch())
        << prompt->boxes().last().text.toStdString();
    EXPECT_EQ(row(index)[3], QStringLiteral("Ready"));
    EXPECT_EQ(statusOf(index), batch::status::IndexReady);
}

// Priorities 1 to 5 are accepted; anything else, as text or number, is refused, and a priority
// changed meanwhile refuses the pick.
TEST_P(BatchMgrTest, APriorityChangeIsOneToFiveAndRefusedWhenChangedMeanwhile) {
    const qint32 id = addBatch(job, QStringLiteral("P"), batch::status::IndexReady, 1);
    open();
    ASSERT_TRUE(choose(id, frmBatchMgr::colPriority, QStringLiteral("5")));
    EXPECT_EQ(stored(id), (QVariantList{2, 5, "O'Brien", "10.0.0.7"}));
    // Called directly because the drop-down offers no "6" or "x"; false means nothing was written.
    EXPECT_FALSE(w->ChangePriority(w->itemOf(id), QStringLiteral("6")));
    EXPECT_FALSE(w->ChangePriority(w->itemOf(id), QStringLiteral("x")));

    // The stored priority changes behind the window's back, so the pick of 1 is refused and the
    // row is reloaded to show 2.
    conn().exec(QStringLiteral("UPDATE tblBatch SET Priority = 2 WHERE BatchID = ?"), {id});
    prompt->answer(ui::vbOK, QStringLiteral("changed at another station"));
    ASSERT_TRUE(choose(id, frmBatchMgr::colPriority, QStringLiteral("1")));
    QCoreApplication::processEvents();
    EXPECT_EQ(stored(id)[1], 2);
    EXPECT_EQ(row(id)[4], QStringLiteral("2"));

    // A priority the list does not hold cannot be shown in it: the click
    // fails with its message and opens nothing.
    for (int stored : {0, 6}) {
        conn().exec(QStringLiteral("UPDATE tblBatch SET Priority = ? WHERE BatchID = ?"), {stored, id});
        ASSERT_TRUE(test::user::press(w->lvw1, Qt::Key_F5));
        select(id);
        prompt->answer(ui::vbOK, QStringLiteral("MseUp: cboList - 380 - Invalid property value"));
        EXPECT_EQ(clickCell(id, frmBatchMgr::colPriority), nullptr) << stored;
        EXPECT_FALSE(w->editing());
    }
}

TEST_P(BatchMgrTest, TheStatusBarShowsTheLockKeysAsTheDesktopTellsThem) {
    // With these values CAPS is expected lit and NUM dim; the reader replaces what the desktop
    // would report.
    ui::LockKeys keys{true, true, false};
    ui::setLockKeysReader([&] { return keys; });
    // Resets the reader on every exit, including an ASSERT that returns early, so no later test
    // sees the fake keys.
    struct Restore {
        ~Restore() { ui::setLockKeysReader({}); }
    } restore;
    open();
    // Six panels: rate, time left, CAPS, NUM, date and time, used as panel(1) to panel(6) below.
    ASSERT_EQ(w->StatusBar1->findChildren<QLabel*>().size(), 6);
    EXPECT_EQ(w->panel(3)->objectName(), QStringLiteral("CapsLock"));
    EXPECT_EQ(w->panel(4)->objectName(), QStringLiteral("NumLock"));
    const auto shown = [&](int n) { return std::pair(w->panel(n)->text(), w->panel(n)->isEnabled()); };
    EXPECT_EQ(shown(3), std::pair(QStringLiteral("CAPS"), true));
    EXPECT_EQ(shown(4), std::pair(QStringLiteral("NUM"), false));
    EXPECT_FALSE(w->panel(5)->text().isEmpty()); // the date
    EXPECT_FALSE(w->panel(6)->text().isEmpty()); // the time

    // The user presses the lock keys; the panels follow at once.
    keys = {true, false, true};
    // A lock key press makes the panels read the keys again at once, without waiting for a timer.
    ASSERT_TRUE(test::user::press(w->lvw1, Qt::Key_CapsLock));
    EXPECT_EQ(shown(3), std::pair(QStringLiteral("CAPS"), false));
    EXPECT_EQ(shown(4), std::pair(QStringLiteral("NUM"), true));
    // A desktop that does not tell the state leaves the panels empty.
    keys = {};
    ASSERT_TRUE(test::user::press(w->lvw1, Qt::Key_NumLock));
    EXPECT_EQ(shown(3).first, QString());
    EXPECT_EQ(shown(4).first, QString());
}

// Deletion needs the scan or the index right, asks first, removes only this batch's rows and
// files, keeps its folder and leaves the station's handover path alone.
TEST_P(BatchMgrTest, DeleteRemovesRowsAndFilesOfThatBatchOnlyAndNeedsTheScanOrIndexRight) {
    // A second job with its own batch serves as the control that must survive the deletion.
    const qint32 other = addJob(QStringLiteral("Other"), jobs + QStringLiteral("/other"));
    const qint32 first = addBatch(other, QStringLiteral("AAA"), batch::status::IndexReady, 1);
    // The apostrophe in the name checks that the name is quoted properly in the question and in
    // the deletion's SQL.
    const qint32 id = addBatch(job, QStringLiteral("O'Neil"), batch::status::IndexReady, 2);
    const QString folder = batch::readBatch(conn(), id)->folder();
    s.handover.BatchFolderPath = QStringLiteral("/station/own");
    s.rights.PermScan = s.rights.PermIndex = false;
    open();
    select(id);
    // Without either right the Delete key asks nothing; no prompt answer is queued, so a box here
    // would be unexpected.
    test::user::press(w->lvw1, Qt::Key_Delete); // no right: nothing asked, nothing gone
    test::user::rightClick(w->lvw1, w->itemOf(id));
    EXPECT_FALSE(test::user::enabledRows(w->mnuMyPopup).contains(QStringLiteral("Delete")));
    test::user::pressHere(Qt::Key_Escape);
    EXPECT_EQ(count(QStringLiteral("tblBatch")), 2);

    // PermIndex alone is enough to delete.
    s.rights.PermIndex = true;
    prompt->answer(ui::vbNo, QStringLiteral("Delete O'Neil?"));
    ASSERT_TRUE(test::user::chooseInPopup([&] { test::user::rightClick(w->lvw1, w->itemOf(id)); },
                                          {QStringLiteral("Delete")}));
    EXPECT_EQ(count(QStringLiteral("tblBatch")), 2);
    prompt->answer(ui::vbYes, QStringLiteral("Delete O'Neil?"));
    test::user::press(w->lvw1, Qt::Key_Delete);
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("Delete Batch"));
    EXPECT_EQ(count(QStringLiteral("tblBatch"), QStringLiteral("BatchID = ?"), {id}), 0);
    EXPECT_EQ(count(QStringLiteral("tblBatchDoc"), QStringLiteral("BatchID = ?"), {id}), 0);
    // The folder's files go, but the folder itself stays.
    EXPECT_TRUE(filesIn(folder).isEmpty());
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_EQ(filesIn(batch::readBatch(conn(), first)->folder()).size(), 1);
    EXPECT_EQ(count(QStringLiteral("tblBatchDoc"), QStringLiteral("BatchID = ?"), {first}), 1);
    EXPECT_EQ(w->itemOf(id), nullptr);
    // The handover path is set before open() and must stay as it was after the deletion.
    EXPECT_EQ(s.handover.BatchFolderPath, QStringLiteral("/station/own"));
}

// Another station changes the batches while one is changed or deleted
// here: after a moment the window says what it waits for, keeps painting,
// takes no other command and does not reload its list; the change goes
// through once the other lets go; Cancel, or the bound, changes nothing and
// leaves the row as it was.
TEST_P(BatchMgrTest, AChangeOrADeletionWaitsInSightForAnotherStationsChange) {
    const qint32 id = addBatch(job, QStringLiteral("Waited"), batch::status::IndexReady, 1);
    open();
    // The error text a busy database gives: a fixed code, " - " and db::kDatabaseBusy.
    const QString busy = QStringLiteral("-2147467259 - ") + db::kDatabaseBusy;
    // Each road is one user action that meets the other station's lock; question and bound are the
    // boxes it must meet, and written tells whether the action reached the database.
    const struct Road {
        const char* name;
        QString question;           // answered Yes before the wait
        QString bound;              // the box the bound gives
        std::function<void()> last; // the user's last step, which the other station meets
        std::function<bool()> written;
    } roads[] = {
        {"batch-status",
         {},
         QStringLiteral("ChgSts:") + busy,
         [&] { ASSERT_TRUE(choose(id, frmBatchMgr::colStatus, QStringLiteral("On Hold"))); },
         [&] { return statusOf(id) == batch::status::IndexOnHold; }},
        {"batch-priority",
         {},
         QStringLiteral("ChgPri: ") + busy,
         [&] { ASSERT_TRUE(choose(id, frmBatchMgr::colPriority, QStringLiteral("5"))); },
         [&] { return stored(id).value(1) == 5; }},
        {"batch-deletion", QStringLiteral("Delete Waited?"),
         QStringLiteral("Delete: ") + (isPostgres() ? "ODBC - " : "SQLite - ") + busy,
         [&] {
             select(id);
             test::user::press(w->lvw1, Qt::Key_Delete);
         },
         [&] { return count(QStringLiteral("tblBatch"), QStringLiteral("BatchID = ?"), {id}) == 0; }},
    };
    // Every road is run with every way the other station's lock can end.
    for (const Road& road : roads)
        for (const auto& way : test::LockScene::kEveryWay) {
            SCOPED_TRACE(std::string(road.name) + ", " + way.name);
            const bool letGo = way.end == test::LockScene::End::LetGo;
            // A let-go run writes the change for good, so this holds only while each road's let-go
            // way comes after its others; the deletion road comes last for the same reason.
            ASSERT_FALSE(road.written());
            const QStringList before = row(id);
            {
                // The scene holds a lock on tblBatch through its own connection until it is
                // destroyed at the end of this block.
                test::LockScene scene(connectionString(), QStringLiteral("tblBatch"));
                // Answers are queued before the action, since the boxes appear while it runs.
                if (!road.question.isEmpty()) prompt->answer(ui::vbYes, road.question);
                if (way.end == test::LockScene::End::Bound) prompt->answer(ui::vbOK, road.bound);
                road.last();
                // The list is not read again under a change that waits.
                w->Timer1_Timer();
                w->Timer1_Timer();
                scene.sitOut(way.end,
                             letGo ? QString::fromLatin1(road.name) + QStringLiteral("-wait") : QString());
            }
            // Every queued answer was used, so each expected box did appear.
            EXPECT_FALSE(prompt->pending());
            EXPECT_EQ(road.written(), letGo);
            if (!letGo) {
                // Cancel or the bound leaves the row exactly as it was before the wait.
                EXPECT_EQ(row(id), before);
            }
        }
    // The deletion road ran last and let go, so its row is gone.
    EXPECT_EQ(w->itemOf(id), nullptr);
}

// A double click hands over the batch it was made on, matched by ID, and only with the index
// right.
TEST_P(BatchMgrTest, DoubleClickHandsTheExactBatchToIndexingWithTheIndexRight) {
    const qint32 a1 = addBatch(job, QStringLiteral("A1"), batch::status::IndexReady, 1);
    // "A10" begins with "A1", so a match on the name's start would hand over the wrong batch.
    const qint32 a10 = addBatch(job, QStringLiteral("A10"), batch::status::IndexReady, 1);
    s.rights.PermIndex = false;
    open();
    // The double click itself succeeds, but without the right nothing is handed.
    ASSERT_TRUE(test::user::doubleClick(w->lvw1, w->itemOf(a1)));
    EXPECT_EQ(handedID, 0);
    s.rights.PermIndex = true;
    test::user::doubleClick(w->lvw1, w->itemOf(a1));
    EXPECT_EQ(handedID, a1);
    EXPECT_EQ(handedName, QStringLiteral("A1"));
    test::user::doubleClick(w->lvw1, w->itemOf(a10));
    EXPECT_EQ(handedID, a10);
}

TEST_P(BatchMgrTest, TheTimerCountsDownThenReloadsKeepingSelectionAndScroll) {
    // 80 rows named B000 to B079 make the list long enough to scroll.
    for (int i = 0; i < 80; ++i)
        addBatch(job, QStringLiteral("B%1").arg(i, 3, 10, QLatin1Char('0')), batch::status::IndexReady);
    s.settings.RefreshRate = QStringLiteral("1");
    open();
    // A rate of 1 minute gives a one-second tick and 1 × 60 = 60 ticks before the reload.
    EXPECT_EQ(w->timerInterval(), 1000);
    EXPECT_EQ(w->iMinutes, 60);
    const qint32 picked = w->lvw1->topLevelItem(50)->data(0, frmBatchMgr::BatchIDRole).toInt();
    select(picked);
    w->lvw1->scrollToItem(w->itemOf(picked));
    // Must be above 0, or keeping the scroll position would prove nothing.
    const int scrolled = w->lvw1->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);

    const qint32 added = addBatch(job, QStringLiteral("New"), batch::status::IndexReady);
    QStringList shown;
    // 61 ticks count down from 60 to 0; the reload comes only on the 62nd.
    for (int t = 0; t <= 60; ++t) {
        w->Timer1_Timer();
        shown << w->panel(2)->text();
    }
    EXPECT_EQ(shown.first(), QStringLiteral("Time Left: 60"));
    EXPECT_EQ(shown.last(), QStringLiteral("Time Left: 0"));
    EXPECT_EQ(w->itemOf(added), nullptr);
    w->Timer1_Timer(); // the reload
    EXPECT_NE(w->itemOf(added), nullptr);
    // The reload restarts the tick counter from 0.
    EXPECT_EQ(w->tickCounter(), 0);
    ASSERT_NE(w->selectedItem(), nullptr);
    EXPECT_EQ(w->selectedItem()->data(0, frmBatchMgr::BatchIDRole).toInt(), picked);
    EXPECT_EQ(w->lvw1->verticalScrollBar()->value(), scrolled);

    // An open edit is not thrown away by a due reload.
    const qint32 late = addBatch(job, QStringLiteral("Late"), batch::status::IndexReady);
    const qint32 selectedID = w->selectedItem()->data(0, frmBatchMgr::BatchIDRole).toInt();
    for (int t = 0; t <= 61; ++t) {
        if (t == 61)
            ASSERT_NE(clickCell(selectedID, frmBatchMgr::colPriority), nullptr);
        else w->Timer1_Timer();
    }
    w->Timer1_Timer();
    EXPECT_EQ(w->itemOf(late), nullptr);
    EXPECT_TRUE(w->editing());
}

// The editor is laid over its cell and moves with it on both scroll bars; the viewport hides it
// when the cell scrolls out.
TEST_P(BatchMgrTest, AnOpenEditorFollowsItsCellWhenTheListScrollsAndLeavesSightWithIt) {
    for (int i = 0; i < 60; ++i)
        addBatch(job, QStringLiteral("B%1").arg(i, 2, 10, QLatin1Char('0')), batch::status::IndexReady);
    open();
    // A 300-pixel-high window at its minimum width makes both scroll bars move.
    w->resize(w->minimumWidth(), 300);
    const qint32 id = w->lvw1->topLevelItem(3)->data(0, frmBatchMgr::BatchIDRole).toInt();
    QComboBox* cbo = clickCell(id, frmBatchMgr::colStatus);
    ASSERT_NE(cbo, nullptr);
    // The status cell: the row's rectangle cut to the status column's span; the large height only
    // keeps the row's own top and bottom.
    const auto cell = [&] {
        return w->lvw1->visualItemRect(w->itemOf(id)).intersected(
            QRect(w->lvw1->header()->sectionViewportPosition(frmBatchMgr::colStatus), 0,
                  w->lvw1->columnWidth(frmBatchMgr::colStatus), 100000));
    };
    EXPECT_EQ(cbo->geometry().top(), cell().top());
    EXPECT_EQ(cbo->geometry().left(), cell().left());

    w->lvw1->verticalScrollBar()->setValue(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(cbo->geometry().top(), cell().top());
    w->lvw1->horizontalScrollBar()->setValue(w->lvw1->horizontalScrollBar()->maximum());
    QCoreApplication::processEvents();
    EXPECT_EQ(cbo->geometry().left(), cell().left());
    // The list's viewport clips the editor: a cell scrolled away takes it out of sight.
    const auto inSight = [&] { return w->lvw1->viewport()->rect().intersects(cbo->geometry()); };
    EXPECT_TRUE(inSight());
    w->lvw1->verticalScrollBar()->setValue(w->lvw1->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    EXPECT_FALSE(inSight());
    w->lvw1->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(inSight());
    EXPECT_EQ(cbo->geometry().top(), cell().top());
}

// The rate dialog accepts 0 to 60 minutes, stores the value and applies it to the open manager: a
// one-second tick for any nonzero rate and none for 0.
TEST_P(BatchMgrTest, TheRateDialogStoresZeroToSixtyAndAppliesItToTheManager) {
    open();
    EXPECT_EQ(w->timerInterval(), 0);
    // The manager opens without the dialog's full stop.
    EXPECT_EQ(w->panel(1)->text(), QStringLiteral("Refresh Rate: 0 min(s)"));
    struct Case {
        const char* typed;
        const char* stored; // nullptr: refused, the dialog stays
        int interval;
    };
    // Each case is what is typed, what must be stored (nullptr when refused) and the expected tick
    // interval; an empty box stores "0".
    const Case cases[] = {{"2", "2", 1000}, {"", "0", 0}, {"60", "60", 1000}, {"75", nullptr, 1000}, {"0", "0", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // 60 is stored again before each case, so each dialog opens with the same value.
        s.settings.RefreshRate = QStringLiteral("60");
        core::SaveRefreshRate(s.settings);
        frmRefreshRate dlg(s, w.get());
        EXPECT_EQ(dlg.Text1->text(), QStringLiteral("60"));
        // The shown value is fully selected, so typing replaces it instead of appending.
        EXPECT_EQ(dlg.Text1->selectedText(), QStringLiteral("60"));
        if (*c.typed) {
            test::user::type(dlg.Text1, QString::fromLatin1(c.typed));
        } else {
            test::user::press(dlg.Text1, Qt::Key_A, Qt::ControlModifier);
            test::user::press(dlg.Text1, Qt::Key_Delete);
        }
        if (!c.stored) prompt->answer(ui::vbOK, QStringLiteral("Please enter a number between 0 and 60."));
        // Enter presses OK, the default button.
        ASSERT_TRUE(test::user::pressEnter(dlg.Text1));
        // Cleared and read back, so the check sees what was saved, not what is in memory.
        s.settings.RefreshRate.clear();
        core::GetRefreshRate(s.settings);
        if (!c.stored) {
            EXPECT_EQ(s.settings.RefreshRate, QStringLiteral("60"));
            continue;
        }
        EXPECT_EQ(s.settings.RefreshRate, QString::fromLatin1(c.stored));
        EXPECT_EQ(w->timerInterval(), c.interval);
        // The countdown is the rate times 60: "2" gives 120 ticks.
        EXPECT_EQ(w->iMinutes, QString::fromLatin1(c.stored).toInt() * 60);
        EXPECT_EQ(w->panel(1)->text(), QStringLiteral("Refresh Rate: %1 min(s).").arg(c.stored));
        // Once the rate is applied the countdown panel shows "Time Left:" with no number.
        EXPECT_EQ(w->panel(2)->text(), QStringLiteral("Time Left:"));
    }

    // Typing: letters are dropped, the arrows follow the box and the box the arrows.
    frmRefreshRate dlg(s, nullptr);
    // "1a0" loses the letter and leaves "10", which the arrows take over; one click up then makes
    // 11.
    test::user::type(dlg.Text1, QStringLiteral("1a0"));
    EXPECT_EQ(dlg.Text1->text(), QStringLiteral("10"));
    EXPECT_EQ(dlg.UpDown1, 10);
    ASSERT_TRUE(test::user::click(dlg.upButton));
    EXPECT_EQ(dlg.Text1->text(), QStringLiteral("11"));
    // A stored rate that is not a number opens the manager without reloads.
    s.settings.RefreshRate = QStringLiteral("soon");
    frmBatchMgr m(s, {});
    EXPECT_EQ(m.timerInterval(), 0);
    EXPECT_EQ(m.iMinutes, 0);
}

TEST_P(BatchMgrTest, TextsFit) {
    addBatch(job, QStringLiteral("A rather long batch name"), batch::status::IndexReady, 12);
    // Factories, so the helper can build each window itself.
    test::expectTextsFit([&] { return new frmBatchMgr(s, {}); });
    test::expectTextsFit([&] { return new frmRefreshRate(s, nullptr); });
}

// Runs each test above once for each database kind; isPostgres() tells which one a run uses.
MIRL_DB_TEST_SUITE(BatchMgrTest);
