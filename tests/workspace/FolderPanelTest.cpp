// The folder record panel: adding, editing, cancelling and deleting folders
// with their expiry, owner and retention rows, the panel's checks and
// messages, and the expiry calendar in the folder's mode.

#include "workspace/FolderPanel.h"
#include "archive/frmCalendar.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/ui/ModalRunner.h"
#include "records/DocumentRows.h"
#include "records/RegisterWindows.h"
#include "records/frmFolders.h"
#include "records/frmSelect.h"
#include "tests/support/LockScene.h"
#include "tests/support/User.h"
#include "tests/workspace/WorkspaceFixture.h"
#include "workspace/DocumentGridModel.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <functional>
#include <string>

namespace mirl::test {
namespace {

using workspace::frmMainQV;

// Returns the date `days` away from the current date, and a negative count gives a past date.
// Expected expiry dates are built from it, so no test depends on a fixed calendar day; today(-3),
// for example, gives a folder an expiry date that has already passed.
QDate today(int days = 0) {
    return QDate::currentDate().addDays(days);
}

// Formats a date the way the panel's expiry label and date rows show it: month first, with
// two-digit month and day and a four-digit year. For example, 2 January 2005 becomes "01/02/2005".
QString shownDate(const QDate& d) {
    return d.toString(QStringLiteral("MM/dd/yyyy"));
}

// Plays the calendar: a click on `day` when it opens.
class CalendarClick {
public:
    // Saves the modal handler that was in place and installs one that acts as the calendar. The
    // destructor puts the saved handler back, so the object must stay alive across the click on
    // cmdCalendar. Tests that open more dialogs afterwards put it in its own block, so those
    // dialogs never reach this handler.
    explicit CalendarClick(const QDate& day) {
        previous_ = ui::setModalHandler([this, day](QDialog& d) {
            auto* cal = qobject_cast<archive::frmCalendar*>(&d);
            // Any dialog other than the calendar fails the test. The handler then returns 0 as
            // that dialog's result instead of using the null pointer.
            EXPECT_NE(cal, nullptr);
            if (!cal) return 0;
            ++shown;
            // Picks the day as a user click would, then returns the dialog's own result. The
            // caller sees whatever that click set, not a result made up here.
            cal->Calendar1Click(day);
            return cal->result();
        });
    }
    ~CalendarClick() { ui::setModalHandler(previous_); }
    // Counts the calendars handled, so a test can check that exactly one opened.
    int shown = 0;

private:
    // The handler that was installed before this one; the destructor reinstates it.
    ui::ModalHandler previous_;
};

// Workspace fixture for the folder panel. It adds helpers that read the folder tables and inspect
// the panel's buttons and message boxes.
class FolderPanelTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        // A skipped or failed base setup leaves no session to configure, so nothing more is
        // touched.
        if (IsSkipped() || HasFailure()) return;
        // Gives every test a login name, a station and logging switched on. Single tests then turn
        // on the per-action Log rights whose history rows they check.
        s().settings.LoginUserName = QStringLiteral("clerk");
        s().rights.StationID = QStringLiteral("10.0.0.7");
        s().rights.LogEnabled = true;
    }

    // A folder brought in as the search window and the tree's document
    // opening bring one: the update button reads "Edit".
    frmMainQV& openFolder(qint32 mainID) {
        // Opens the folder, then switches the workspace view to read-only folder display, the
        // state in which the update button reads "Edit".
        frmMainQV& w = open(mainID);
        static_cast<core::WorkspaceView&>(w).showFolderReadOnly();
        return w;
    }
    // Inserts a group and returns its generated GrpID. Tests use it as the user's group or as a
    // folder's owner.
    qint32 group(const QString& name) {
        return qint32(conn().insertReturningId(QStringLiteral("insert into tblGrp (GrpName) values (?)"), {name},
                                               QStringLiteral("GrpID")));
    }
    // Runs a single-value query, such as a count(*), and converts the result to an int.
    int count(const QString& sql, const QVariantList& values = {}) {
        return conn().scalar(sql, values).toInt();
    }
    // History rows come back as "funct|mainid", ordered by histid, so last() is the most recent
    // entry.
    QStringList history() { return rows(QStringLiteral("select funct, mainid from tblhistory order by histid")); }
    // tblArch rows of a folder: "docid date".
    QStringList expiry(qint32 mainID) {
        // Ordered by docid, so docid 0, the folder's own row, comes first. For example, a folder
        // expiring on 2021-03-04 only through document 7 gives {"7 2021-03-04"}.
        QStringList out;
        const db::Recordset rs =
            conn().query(QStringLiteral("select docid, expdate from tblarch where mainid=? order by docid"), {mainID});
        for (int r = 0; r < rs.recordCount(); ++r)
            out << QStringLiteral("%1 %2").arg(rs.valueAt(r, 0).toInt()).arg(
                       db::SqlDialect::toDateTime(rs.valueAt(r, 1)).date().toString(Qt::ISODate));
        return out;
    }
    // Checks the read-only display that follows a save or a cancel. Add reads "&Add" and Update
    // reads "Edit", add mode is off, the first field box is locked, and the expiry checkbox and
    // calendar button are disabled.
    void expectShowing(frmMainQV& w) {
        EXPECT_EQ(child<QPushButton>(w, "cmdAdd")->text(), QStringLiteral("&Add"));
        EXPECT_EQ(child<QPushButton>(w, "cmdUpdate")->text(), QStringLiteral("Edit"));
        EXPECT_FALSE(w.model().addMode());
        EXPECT_TRUE(workspace::boxLocked(child<QLineEdit>(w, "Text1", 2)));
        EXPECT_FALSE(child<QCheckBox>(w, "chkExpires")->isEnabled());
        EXPECT_FALSE(child<QPushButton>(w, "cmdCalendar")->isEnabled());
    }
    // The one box shown since `from`.
    RecordedBox box(int from = 0) {
        // Fails unless exactly one box has appeared since index `from`, and prints every recorded
        // text to help diagnosis. When no box was recorded it returns a default RecordedBox, so
        // callers never read past the end of the list.
        EXPECT_EQ(prompt->boxes().size(), from + 1) << prompt->texts().join(QLatin1Char('\n')).toStdString();
        return prompt->boxes().size() > from ? prompt->boxes().at(from) : RecordedBox{};
    }
};

// Instantiates the parameterized tests below. isPostgres() later tells the two database backends
// apart, for example in the expected busy text.
MIRL_DB_TEST_SUITE(FolderPanelTest);

TEST_P(FolderPanelTest, AfterASaveOrACancelTheFileMenuFollowsTheRights) {
    addFolderField(QStringLiteral("CLIENT"));
    // Only these File menu rows are compared. Other rows of the menu are ignored.
    const QStringList watched = {"New", "Upload to DocuShare", "Export", "Print", "Select Scanner",
                                 "Scan Preference"};
    // Each case gives a set of rights and the watched rows expected enabled, in menu order. The
    // administrator gets every watched row whatever its other flags are, while the other users get
    // New and Print plus only the rows their DS, export or scan rights allow.
    const struct {
        const char* who;
        bool admin, ds, exp, scan;
        QStringList expected;
    } cases[] = {
        {"administrator", true, false, false, false, watched},
        {"may add and scan", false, false, false, true, {"New", "Print", "Select Scanner", "Scan Preference"}},
        {"may add and upload", false, true, true, false, {"New", "Upload to DocuShare", "Export", "Print"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        s().rights.PermAdmin = c.admin;
        // Every case may add, because the test has to create a folder before it can check the
        // menu.
        s().rights.PermAdd = true;
        s().rights.PermDS = c.ds;
        s().rights.PermExp = c.exp;
        s().rights.PermScan = c.scan;
        frmMainQV& w = open();
        // Collects the enabled File menu rows that are in `watched`, keeping the menu's order so
        // the list can be compared directly with `expected`.
        const auto rows = [&] {
            QStringList on;
            for (const QString& row : user::enabledRows(child<QMenu>(w, "mnuFile")))
                if (watched.contains(row)) on << row;
            return on;
        };
        // A new folder, saved with the panel's buttons.
        ASSERT_TRUE(user::click(child<QPushButton>(w, "cmdAdd")));
        ASSERT_TRUE(user::type(child<QLineEdit>(w, "Text1", 2), QStringLiteral("Acme")));
        ASSERT_TRUE(user::click(child<QPushButton>(w, "cmdUpdate")));
        ASSERT_EQ(child<QPushButton>(w, "cmdAdd")->text(), QStringLiteral("&Add"));
        EXPECT_EQ(rows(), c.expected) << "after a save";
        // Another one started and cancelled.
        ASSERT_TRUE(user::click(child<QPushButton>(w, "cmdAdd")));
        ASSERT_TRUE(user::click(child<QPushButton>(w, "cmdAdd")));
        ASSERT_EQ(child<QPushButton>(w, "cmdAdd")->text(), QStringLiteral("&Add"));
        EXPECT_EQ(rows(), c.expected) << "after a cancel";
        // Unloads the window and delivers the pending deferred deletes, so the next case opens a
        // new window built under its own rights.
        main().UnloadWindow(QStringLiteral("frmMainQV"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Another station holds the folders (on the server, their table against
// writers) while a folder's change is saved, in the workspace's panel or
// the tree's folder form: after a moment the window says what it waits
// for, keeps painting and takes no other command; the change is saved once
// the other lets go; Cancel, or the bound, leaves the folder as it was and
// its rows open to save again, the bound in the busy words.
TEST_P(FolderPanelTest, AFolderSaveWaitsInSightForAnotherStationsChange) {
    addFolderField(QStringLiteral("CLIENT"));
    const qint32 id = addFolder({{QStringLiteral("CLIENT"), QStringLiteral("Acme")}});
    frmMainQV& w = openFolder(id);
    // Registers the record windows, so the folder tree (frmSelect) and the folder form can be
    // loaded by name on the second road.
    records::registerWindows(registry);
    const QString kForm = QStringLiteral("frmFolders");
    // The user types `text` into the folder's first field; `met` meets the
    // click of its save, and then says whether the rows are still open.
    using Met = std::function<void(QPushButton * save)>;
    // The two ways of saving a folder's change that are run under the lock. Each one returns
    // whether the rows are still open for editing after the save.
    const struct Road {
        const char* name;
        std::function<bool(const QString& text, const Met& met)> take;
    } roads[] = {
        {"folder-save",
         [&](const QString& text, const Met& met) {
             QPushButton* update = child<QPushButton>(w, "cmdUpdate");
             // The first pass finds the folder read-only and opens it with Edit. After a pass that
             // did not save, the rows are still open and the button already reads "&Update".
             if (update->text() == QStringLiteral("Edit")) user::click(update);
             user::type(child<QLineEdit>(w, "Text1", 2), text);
             met(update);
             // The rows are open exactly when the button reads "&Update", and the first field's
             // lock state must be the opposite.
             const bool open = update->text() == QStringLiteral("&Update");
             EXPECT_NE(workspace::boxLocked(child<QLineEdit>(w, "Text1", 2)), open);
             return open;
         }},
        {"folder-form-save",
         [&](const QString& text, const Met& met) {
             // The tree is opened only once and is reused by later passes.
             if (!main().loadedWindow(QStringLiteral("frmSelect"))) main().SelectDocs();
             auto* tree = qobject_cast<records::frmSelect*>(main().loadedWindow(QStringLiteral("frmSelect")));
             if (!tree) {
                 ADD_FAILURE() << "no folder tree";
                 return false;
             }
             // Opens the folder's form through the tree, as opening a document from the tree does.
             tree->RetrieveFolder(QString::number(id));
             auto* f = qobject_cast<records::frmFolders*>(main().loadedWindow(kForm));
             if (!f) {
                 ADD_FAILURE() << "no folder form";
                 return false;
             }
             user::click(f->cmdUpdate);
             user::type(f->Frame1->txtFields(2), text);
             met(f->cmdUpdate);
             // Saved, the form goes; else it is left with Cancel and Close.
             if (main().loadedWindow(kForm) != f) return false;
             const bool open = f->editing();
             user::click(f->cmdClose);
             user::click(f->cmdClose);
             EXPECT_EQ(main().loadedWindow(kForm), nullptr);
             return open;
         }},
    };
    // Runs every road with every way the lock scene can end, such as letting go, Cancel or the
    // bound.
    for (const Road& road : roads)
        for (const auto& way : LockScene::kEveryWay) {
            SCOPED_TRACE(std::string(road.name) + ", " + way.name);
            const bool letGo = way.end == LockScene::End::LetGo;
            // Read again on each pass, because an earlier pass that let go will already have saved
            // its own text.
            const QString before =
                conn()
                    .scalar(QStringLiteral("select \"CLIENT\" from tblMain where mainid=?"), {id})
                    .toString();
            // The text is unique to each road and way, so the stored value proves that this pass's
            // save happened, not an earlier one's.
            const QString text =
                QStringLiteral("%1 %2").arg(QLatin1String(road.name), QLatin1String(way.name));
            const bool open = road.take(text, [&](QPushButton* save) {
                // Another connection holds tblMain from before the save click until sitOut ends
                // the lock in this pass's way.
                LockScene scene(connectionString(), QStringLiteral("tblMain"));
                // When the bound ends the wait, the window is expected to show the busy error,
                // with the backend's label and error code in front of the busy words. That box is
                // answered OK.
                if (way.end == LockScene::End::Bound)
                    prompt->answer(ui::vbOK, QStringLiteral("%1 - -2147467259 - ")
                                                     .arg(isPostgres() ? QStringLiteral("ODBC")
                                                                       : QStringLiteral("SQLite")) +
                                                 db::kDatabaseBusy);
                ASSERT_TRUE(user::click(save));
                // Only a let-go pass passes the expected waiting words, built from the road's
                // name.
                scene.sitOut(way.end,
                             letGo ? QString::fromLatin1(road.name) + QStringLiteral("-wait") : QString());
            });
            // Every queued answer must have been used, which means the busy box appeared exactly
            // when it was expected.
            EXPECT_FALSE(prompt->pending());
            EXPECT_EQ(conn()
                          .scalar(QStringLiteral("select \"CLIENT\" from tblMain where mainid=?"), {id})
                          .toString(),
                      letGo ? text : before);
            // A pass that did not save must leave the rows open, so the user can try the same save
            // again.
            EXPECT_EQ(open, !letGo);
        }
    main().UnloadWindow(QStringLiteral("frmSelect"));
}

TEST_P(FolderPanelTest, ANewFolderIsWrittenWithItsOwnerAndExpiryInOneGo) {
    // The fields cover text with a size, date, integer and a text list, so the single insert has
    // to convert each type.
    addFolderField(QStringLiteral("CLIENT"), QStringLiteral("Text"), 20);
    addFolderField(QStringLiteral("OPENED"), QStringLiteral("Date"));
    addFolderField(QStringLiteral("COUNT"), QStringLiteral("Integer"));
    addFolderField(QStringLiteral("REGION"), QStringLiteral("Text"), 10, {QStringLiteral("North"), QStringLiteral("South")});
    s().rights.LogAdd = true;
    // The user's group becomes the new folder's owner in tblowner.
    s().rights.UserGrpID = group(QStringLiteral("Legal"));
    frmMainQV& w = open();

    // The first pass saves a folder with an expiry date and the second saves one without. Two
    // folders exist at the end.
    for (const bool withExpiry : {true, false}) {
        SCOPED_TRACE(withExpiry);
        user::click(child<QPushButton>(w, "cmdAdd"));
        EXPECT_EQ(child<QPushButton>(w, "cmdAdd")->text(), QStringLiteral("Cancel"));
        EXPECT_EQ(child<QPushButton>(w, "cmdUpdate")->text(), QStringLiteral("&Update"));
        EXPECT_TRUE(child<QPushButton>(w, "cmdUpdate")->isDefault());
        EXPECT_TRUE(w.model().addMode());
        EXPECT_FALSE(workspace::boxLocked(child<QLineEdit>(w, "Text1", 2)));
        EXPECT_TRUE(child<QLineEdit>(w, "Text1", 2)->text().isEmpty());
        // A new folder may get its expiry date.
        EXPECT_TRUE(child<QCheckBox>(w, "chkExpires")->isEnabled());
        EXPECT_FALSE(child<QCheckBox>(w, "chkExpires")->isChecked());

        // Surrounding spaces are trimmed on save, as the later check for "O'Neil & Co" shows. The
        // quote and the ampersand are stored unchanged.
        child<QLineEdit>(w, "Text1", 2)->setText(QStringLiteral("  O'Neil & Co  "));
        child<QLineEdit>(w, "Text1", 3)->setText(QStringLiteral("01/02/2005"));
        // A number with a thousands separator is accepted and stored as 1234.
        child<QLineEdit>(w, "Text1", 4)->setText(QStringLiteral("1,234"));
        // The expected stored row shows that index 1 of the REGION list is saved as "South".
        child<QComboBox>(w, "Combo1", 5)->setCurrentIndex(1);
        if (withExpiry) {
            user::click(child<QCheckBox>(w, "chkExpires"));
            ASSERT_TRUE(child<QPushButton>(w, "cmdCalendar")->isEnabled());
            // Chooses a date 30 days ahead. The calendar must open in FOLDER mode, and the label
            // must show the date month first.
            CalendarClick calendar(today(30));
            user::click(child<QPushButton>(w, "cmdCalendar"));
            EXPECT_EQ(calendar.shown, 1);
            EXPECT_EQ(s().handover.DialogMode, QStringLiteral("FOLDER"));
            EXPECT_EQ(child<QLabel>(w, "lblExpires")->text(), shownDate(today(30)));
        }
        user::click(child<QPushButton>(w, "cmdUpdate"));
        // A clean save shows no message box at all. Any box that did appear is printed.
        EXPECT_TRUE(prompt->boxes().isEmpty()) << prompt->texts().join(QLatin1Char('\n')).toStdString();

        // The handover gets the new folder's generated id, and the panel shows that same id in its
        // number row.
        const qint32 id = s().handover.CurrentMainID;
        ASSERT_GT(id, 0);
        EXPECT_EQ(child<QLineEdit>(w, "Text1", 1)->text(), QString::number(id));
        EXPECT_EQ(rows(QStringLiteral("select \"CLIENT\", \"COUNT\", \"REGION\" from tblMain where mainid=?"), {id}),
                  QStringList{"O'Neil & Co|1234|South"});
        EXPECT_EQ(db::SqlDialect::toDateTime(
                      conn().scalar(QStringLiteral("select \"OPENED\" from tblMain where mainid=?"), {id}))
                      .date(),
                  QDate(2005, 1, 2));
        EXPECT_EQ(rows(QStringLiteral("select grpid from tblowner where mainid=?"), {id}),
                  QStringList{QString::number(s().rights.UserGrpID)});
        // The folder's own expiry is stored under docid 0, and only when the box was ticked.
        EXPECT_EQ(expiry(id), withExpiry ? QStringList{"0 " + today(30).toString(Qt::ISODate)} : QStringList{});
        // LogAdd is on, so the newest history row records the add together with the new id.
        EXPECT_EQ(history().last(), QStringLiteral("Desktop Client - Add Folder|%1").arg(id));

        expectShowing(w);
        EXPECT_EQ(child<QLineEdit>(w, "Text1", 2)->text(), QStringLiteral("O'Neil & Co"));
        EXPECT_EQ(child<QLineEdit>(w, "Text1", 3)->text(), QStringLiteral("01/02/2005"));
        EXPECT_EQ(child<QCheckBox>(w, "chkExpires")->isChecked(), withExpiry);
        EXPECT_EQ(child<QLabel>(w, "lblExpires")->text(), withExpiry ? shownDate(today(30)) : QString());
        // The new folder takes documents at once.
        EXPECT_TRUE(child<QPushButton>(w, "cmdAddRec")->isEnabled());
        EXPECT_TRUE(child<QPushButton>(w, "cmdAdd")->isDefault());
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblMain")), 2);
}

TEST_P(FolderPanelTest, AFailedSaveWritesNothingAndKeepsTheEntry) {
    addFolderField(QStringLiteral("CLIENT"));
    frmMainQV& w = open();
    // Dropping tblOwner makes the owner insert fail after the folder row has been written, so both
    // writes must be undone together.
    conn().exec(QStringLiteral("drop table tblOwner"));
    user::click(child<QPushButton>(w, "cmdAdd"));
    child<QLineEdit>(w, "Text1", 2)->setText(QStringLiteral("Acme"));
    user::click(child<QCheckBox>(w, "chkExpires"));
    CalendarClick calendar(today(9));
    user::click(child<QPushButton>(w, "cmdCalendar"));
    // Answers the error box that the failed save raises.
    prompt->answer(ui::vbOK);
    user::click(child<QPushButton>(w, "cmdUpdate"));
    const RecordedBox b = box();
    EXPECT_EQ(b.style, ui::vbOKOnly);
    // The error text joins its parts with " - ".
    EXPECT_TRUE(b.text.contains(QStringLiteral(" - "))) << b.text.toStdString();
    // The folder row, written before the owner row failed, went back with it.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblMain")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblArch")), 0);
    // The panel stays in add mode with the typed value, so the user can save again without typing
    // it again.
    EXPECT_EQ(child<QPushButton>(w, "cmdAdd")->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(child<QLineEdit>(w, "Text1", 2)->text(), QStringLiteral("Acme"));
    EXPECT_TRUE(w.model().addMode());
}

TEST_P(FolderPanelTest, EveryCheckOfTheRowsWithItsMessage) {
    addFolderField(QStringLiteral("NAME"), QStringLiteral("Text"), 20);
    // CODE holds at most 4 characters, and its list offers a 7-character item to break that limit.
    addFolderField(QStringLiteral("CODE"), QStringLiteral("Text"), 4, {QStringLiteral("TOOLONG"), QStringLiteral("AB")});
    addFolderField(QStringLiteral("QTY"), QStringLiteral("Integer"));
    // QTYLIST's items are a number too large for the field, a non-number and a valid value.
    addFolderField(QStringLiteral("QTYLIST"), QStringLiteral("Integer"), 0,
                   {QStringLiteral("12345"), QStringLiteral("x12"), QStringLiteral("7")});
    addFolderField(QStringLiteral("OPENED"), QStringLiteral("Date"));
    // DATELIST offers an impossible date and a valid month-first date.
    addFolderField(QStringLiteral("DATELIST"), QStringLiteral("Date"), 0,
                   {QStringLiteral("13/45/2005"), QStringLiteral("01/02/2005")});
    frmMainQV& w = open();
    // Rows: 2 NAME, 3 CODE (list), 4 QTY, 5 QTYLIST (list), 6 OPENED, 7 DATELIST (list).
    const auto pick = [&w](int row, const QString& item) {
        const int at = child<QComboBox>(w, "Combo1", row)->findText(item);
        ASSERT_GE(at, 0) << item.toStdString();
        child<QComboBox>(w, "Combo1", row)->setCurrentIndex(at);
    };
    const int warning = ui::vbExclamation;
    struct Case {
        std::function<void()> fill;
        QString text;
        int icon;
        QString title;
        // Each case also names the row control the check clears, or null when none is cleared.
        QWidget* emptied; // the box the check empties, if any
    };
    // Each case fills in only the row that breaks one check. The first case, for example, picks
    // the 7-character "TOOLONG" for the 4-character CODE and expects CODE's list to be cleared.
    // The number-size case shows no icon and clears nothing.
    const Case cases[] = {
        {[&] { pick(3, "TOOLONG"); },
         "Entered data exceeds maximum character size of 4.",
         warning,
         {},
         child<QComboBox>(w, "Combo1", 3)},
        {[&] { child<QLineEdit>(w, "Text1", 4)->setText("12a"); },
         "Invalid number entered.",
         warning,
         {},
         child<QLineEdit>(w, "Text1", 4)},
        {[&] { pick(5, "x12"); }, "Invalid number entered.", warning, {}, child<QComboBox>(w, "Combo1", 5)},
        {[&] { pick(5, "12345"); }, "Exceeds max size.", 0, {}, nullptr},
        {[&] { child<QLineEdit>(w, "Text1", 6)->setText("1/2/2005"); },
         "Invalid date entered. Please use format (MM/dd/yy).",
         warning,
         {},
         child<QLineEdit>(w, "Text1", 6)},
        {[&] { pick(7, "13/45/2005"); },
         "Invalid date entered.",
         warning,
         {},
         child<QComboBox>(w, "Combo1", 7)},
        {[&] { child<QLineEdit>(w, "Text1", 2)->setText("   "); },
         "Cannot update.  You must fill out at least one customized field.",
         warning,
         {},
         nullptr},
        {[&] {
             // NAME is filled so the field check passes. The expiry is ticked without a date being
             // picked, which leaves the expiry check as the one that fails; this is the only case
             // with its own box title.
             child<QLineEdit>(w, "Text1", 2)->setText("Acme");
             user::click(child<QCheckBox>(w, "chkExpires"));
         },
         "Please select an expiration date.", warning, "Expiration Date", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Each case starts from a fresh new folder and cancels at the end, so no case carries
        // values from the one before.
        user::click(child<QPushButton>(w, "cmdAdd"));
        c.fill();
        // Boxes from earlier cases are skipped by starting the count here.
        const int from = int(prompt->boxes().size());
        prompt->answer(ui::vbOK, c.text);
        user::click(child<QPushButton>(w, "cmdUpdate"));
        const RecordedBox b = box(from);
        EXPECT_EQ(b.text, c.text);
        // Every check box has a single OK button. The case's icon, which is 0 for the size case,
        // is combined with that style.
        EXPECT_EQ(b.style, c.icon | ui::vbOKOnly);
        // An empty title in a case stands for the panel's default title.
        EXPECT_EQ(b.title, c.title.isEmpty() ? QStringLiteral("Mirl 2004") : c.title);
        // qobject_cast of a null pointer, or of a control of the other kind, gives null, so only
        // the matching check runs.
        if (auto* list = qobject_cast<QComboBox*>(c.emptied)) {
            EXPECT_EQ(list->currentIndex(), -1);
        }
        if (auto* edit = qobject_cast<QLineEdit*>(c.emptied)) {
            EXPECT_TRUE(edit->text().isEmpty());
        }
        EXPECT_EQ(count(QStringLiteral("select count(*) from tblMain")), 0);
        EXPECT_EQ(child<QPushButton>(w, "cmdAdd")->text(), QStringLiteral("Cancel"));
        user::click(child<QPushButton>(w, "cmdAdd")); // cancel
    }

    // Month-first dates with a two-digit month pass; a drop-down's blank item
    // is no choice.
    user::click(child<QPushButton>(w, "cmdAdd"));
    // The month-first date with two-digit parts is accepted, whereas "1/2/2005" was refused above.
    child<QLineEdit>(w, "Text1", 6)->setText(QStringLiteral("01/02/2005"));
    // The blank item counts as no choice, so QTYLIST is stored as null.
    pick(5, QStringLiteral(" "));
    pick(7, QStringLiteral("01/02/2005"));
    user::click(child<QPushButton>(w, "cmdUpdate"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblMain where \"QTYLIST\" is null")), 1);
}

TEST_P(FolderPanelTest, EditingTicksAndUnticksTheExpiryAndStoresClearedFieldsAsNull) {
    addFolderField(QStringLiteral("CLIENT"));
    addFolderField(QStringLiteral("NOTE"));
    addFolderField(QStringLiteral("COUNT"), QStringLiteral("Integer"));
    addFolderField(QStringLiteral("OPENED"), QStringLiteral("Date"));
    s().rights.LogUpdate = true;
    // The folder starts with a value in every field, so clearing a row can be seen as a null in
    // the database.
    const qint32 folder = addFolder({{"CLIENT", "Acme"},
                                     {"NOTE", "first"},
                                     {"COUNT", 3},
                                     {"OPENED", conn().dialect().dateValue(QDate(2020, 5, 6))}});
    const QVariant old = conn().dialect().dateValue(QDate(2021, 3, 4));
    // Documents 5 and 6 carry expiry rows of their own, but the folder has no docid 0 row.
    for (int doc : {5, 6})
        conn().exec(QStringLiteral("insert into tblarch (mainid,docid,expdate,arch) values(?,?,?,0)"),
                    {folder, doc, old});
    frmMainQV& w = openFolder(folder);
    // Document rows alone do not tick the folder's expiry box.
    EXPECT_FALSE(child<QCheckBox>(w, "chkExpires")->isChecked()); // only documents' rows

    user::click(child<QPushButton>(w, "cmdUpdate"));
    EXPECT_EQ(child<QPushButton>(w, "cmdUpdate")->text(), QStringLiteral("&Update"));
    EXPECT_EQ(child<QPushButton>(w, "cmdAdd")->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(workspace::boxLocked(child<QLineEdit>(w, "Text1", 3)));
    EXPECT_TRUE(child<QCheckBox>(w, "chkExpires")->isEnabled());
    // The calendar stays disabled until the expiry box is ticked.
    EXPECT_FALSE(child<QPushButton>(w, "cmdCalendar")->isEnabled());
    // Documents cannot be added while the folder is being edited.
    EXPECT_FALSE(child<QPushButton>(w, "cmdAddRec")->isEnabled());
    EXPECT_EQ(child<QLineEdit>(w, "Text1", 5)->text(), QStringLiteral("05/06/2020"));
    // Clears NOTE, COUNT and OPENED. Each empty box must be stored as null.
    for (int row : {3, 4, 5})
        child<QLineEdit>(w, "Text1", row)->clear();
    user::click(child<QCheckBox>(w, "chkExpires"));
    {
        CalendarClick calendar(today(60));
        user::click(child<QPushButton>(w, "cmdCalendar"));
    }
    user::click(child<QPushButton>(w, "cmdUpdate"));
    EXPECT_TRUE(prompt->boxes().isEmpty()) << prompt->texts().join(QLatin1Char('\n')).toStdString();
    // The folder's own date replaces its documents' dates.
    EXPECT_EQ(expiry(folder), QStringList{"0 " + today(60).toString(Qt::ISODate)});
    EXPECT_EQ(count(QStringLiteral(
                  "select count(*) from tblMain where \"NOTE\" is null and \"COUNT\" is null and \"OPENED\" is null")),
              1);
    // Exactly one history row exists, because LogUpdate is on and only one update has been made so
    // far.
    EXPECT_EQ(history(), QStringList{QStringLiteral("Desktop Client - Update Folder|%1").arg(folder)});
    expectShowing(w);
    // The box stays ticked after the save because the folder now has its docid 0 row.
    EXPECT_TRUE(child<QCheckBox>(w, "chkExpires")->isChecked());

    // Unticked: only the folder's own row goes.
    conn().exec(QStringLiteral("insert into tblarch (mainid,docid,expdate,arch) values(?,7,?,0)"), {folder, old});
    user::click(child<QPushButton>(w, "cmdUpdate"));
    // When editing starts with the box ticked, the calendar is enabled at once.
    EXPECT_TRUE(child<QPushButton>(w, "cmdCalendar")->isEnabled());
    user::click(child<QCheckBox>(w, "chkExpires"));
    EXPECT_TRUE(child<QLabel>(w, "lblExpires")->text().isEmpty());
    EXPECT_FALSE(child<QPushButton>(w, "cmdCalendar")->isEnabled());
    user::click(child<QPushButton>(w, "cmdUpdate"));
    // Document 7 keeps its old date. Only the folder's own row was deleted.
    EXPECT_EQ(expiry(folder), QStringList{"7 2021-03-04"});
    EXPECT_EQ(rows(QStringLiteral("select \"CLIENT\" from tblMain")), QStringList{"Acme"});
    // With LogUpdate off, this Edit and Update writes no history row. The count stays at the two
    // updates made earlier.
    s().rights.LogUpdate = false;
    user::click(child<QPushButton>(w, "cmdUpdate"));
    user::click(child<QPushButton>(w, "cmdUpdate"));
    EXPECT_EQ(history().size(), 2);
}

TEST_P(FolderPanelTest, TheRetentionTypeIsRequiredAndFoundWhateverItsName) {
    addFolderField(QStringLiteral("CLIENT"));
    // "Plain" is a second type, so the lookup must pick the row whose name matches.
    conn().exec(QStringLiteral("insert into tblRetLookup (FolType, RetPeriod, EventID, UseRet) values (?, 30, 2, 1)"),
                {QStringLiteral("Plain")});
    // The chosen type's name contains a quote. Its generated FolTypeID is what tblret must store.
    const qint32 type = qint32(conn().insertReturningId(
        QStringLiteral("insert into tblRetLookup (FolType, RetPeriod, EventID, UseRet) values (?, 30, 2, 1)"),
        {QStringLiteral("Owner's Lease")}, QStringLiteral("FolTypeID")));
    frmMainQV& w = open();
    // With retention types defined, the type list is visible and, once a new folder is started,
    // open for a choice.
    ASSERT_FALSE(child<QComboBox>(w, "cboFolType")->isHidden());
    user::click(child<QPushButton>(w, "cmdAdd"));
    EXPECT_FALSE(workspace::boxLocked(child<QComboBox>(w, "cboFolType")));
    // Retention rules in use: no expiry date of the folder's own.
    EXPECT_FALSE(child<QCheckBox>(w, "chkExpires")->isEnabled());
    child<QLineEdit>(w, "Text1", 2)->setText(QStringLiteral("Acme"));
    // Answers the required-type box. Nothing may be written while no type is chosen.
    prompt->answer(ui::vbOK);
    user::click(child<QPushButton>(w, "cmdUpdate"));
    // Both reads come from the same single recorded box.
    EXPECT_EQ(box().text, QStringLiteral("Retention Folder Type is a required field."));
    EXPECT_EQ(box().style, ui::vbExclamation);
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblMain")), 0);

    child<QComboBox>(w, "cboFolType")
        ->setCurrentIndex(child<QComboBox>(w, "cboFolType")->findText(QStringLiteral("Owner's Lease")));
    user::click(child<QPushButton>(w, "cmdUpdate"));
    const qint32 id = s().handover.CurrentMainID;
    // The new folder's tblret row holds the id of the type chosen by name.
    EXPECT_EQ(rows(QStringLiteral("select foltypeid from tblret where mainid=?"), {id}),
              QStringList{QString::number(type)});
    const QDateTime created =
        db::SqlDialect::toDateTime(conn().scalar(QStringLiteral("select datecreated from tblret where mainid=?"), {id}));
    // datecreated is set when the row is saved; a two-minute window allows for a slow run.
    EXPECT_LE(qAbs(created.secsTo(QDateTime::currentDateTime())), 120);
    EXPECT_EQ(child<QComboBox>(w, "cboFolType")->currentText(), QStringLiteral("Owner's Lease"));
    // After the save the type list is locked and shows the chosen name.
    EXPECT_TRUE(workspace::boxLocked(child<QComboBox>(w, "cboFolType")));

    // Editing: the type is kept (one row) and the expiry stays off.
    user::click(child<QPushButton>(w, "cmdUpdate"));
    EXPECT_FALSE(child<QCheckBox>(w, "chkExpires")->isEnabled());
    user::click(child<QPushButton>(w, "cmdUpdate"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblret where mainid=?"), {id}), 1);
}

TEST_P(FolderPanelTest, CancelGoesBackToTheFolderOrToNoFolder) {
    addFolderField(QStringLiteral("CLIENT"));
    addDocField(QStringLiteral("TITLE"));
    const qint32 folder = addFolder({{"CLIENT", "Acme"}});
    const qint32 first = addDocument(folder, {{"TITLE", "v1"}});
    // The third argument makes this a newer version of `first`, and "other" is a separate
    // document. The folder view therefore counts 2 latest versions.
    addDocument(folder, {{"TITLE", "v2"}}, first);
    addDocument(folder, {{"TITLE", "other"}});
    frmMainQV& w = openFolder(folder);
    ASSERT_EQ(w.model().docs().count(), 2);

    // Runs once starting with Edit and once starting with Add. Both end with the same Cancel.
    for (QPushButton* start : {child<QPushButton>(w, "cmdUpdate"), child<QPushButton>(w, "cmdAdd")}) {
        SCOPED_TRACE(start->objectName().toStdString());
        // QPushButton::click, so the button's handler runs as on a user press.
        start->click();
        // Only the Edit path has the folder's rows to change. The Add path starts with empty rows.
        if (start == child<QPushButton>(w, "cmdUpdate"))
            child<QLineEdit>(w, "Text1", 2)->setText(QStringLiteral("changed"));
        EXPECT_EQ(child<QPushButton>(w, "cmdAdd")->text(), QStringLiteral("Cancel"));
        user::click(child<QPushButton>(w, "cmdAdd"));
        expectShowing(w);
        // The folder's stored value is shown again, not the typed "changed".
        EXPECT_EQ(child<QLineEdit>(w, "Text1", 2)->text(), QStringLiteral("Acme"));
        EXPECT_EQ(child<QLineEdit>(w, "Text1", 1)->text(), QString::number(folder));
        // The folder view again: latest versions only.
        EXPECT_EQ(w.model().docs().count(), 2);
        EXPECT_TRUE(child<QPushButton>(w, "cmdUpdateRec")->isEnabled());
        EXPECT_TRUE(child<QPushButton>(w, "cmdDelete")->isEnabled());
    }
    // Neither Cancel wrote anything to the folder.
    EXPECT_EQ(rows(QStringLiteral("select \"CLIENT\" from tblMain")), QStringList{"Acme"});
}

TEST_P(FolderPanelTest, CancelWithoutAFolderLeavesOnlyAdd) {
    addFolderField(QStringLiteral("CLIENT"));
    frmMainQV& w = open();
    user::click(child<QPushButton>(w, "cmdAdd"));
    child<QLineEdit>(w, "Text1", 2)->setText(QStringLiteral("Acme"));
    // With no folder shown, Cancel returns to a window where only Add is available.
    user::click(child<QPushButton>(w, "cmdAdd"));
    EXPECT_EQ(child<QPushButton>(w, "cmdAdd")->text(), QStringLiteral("&Add"));
    EXPECT_TRUE(child<QPushButton>(w, "cmdAdd")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(w, "cmdAdd")->isDefault());
    EXPECT_FALSE(child<QPushButton>(w, "cmdUpdate")->isDefault());
    EXPECT_EQ(child<QPushButton>(w, "cmdUpdate")->text(), QStringLiteral("Edit"));
    EXPECT_FALSE(child<QPushButton>(w, "cmdUpdate")->isEnabled());
    EXPECT_FALSE(w.model().addMode());
    EXPECT_TRUE(child<QLineEdit>(w, "Text1", 2)->text().isEmpty());
    // The casts to QWidget let the buttons and the checkbox share one initializer list.
    for (QWidget* off : {static_cast<QWidget*>(child<QPushButton>(w, "cmdDelete")),
                         static_cast<QWidget*>(child<QPushButton>(w, "cmdRefresh")),
                         static_cast<QWidget*>(child<QPushButton>(w, "cmdAddRec")),
                         static_cast<QWidget*>(child<QCheckBox>(w, "chkExpires"))})
        EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
    // The menus folder-add mode switched off stay off.
    EXPECT_FALSE(child<QAction>(w, "mnuPrint")->isEnabled());
    EXPECT_FALSE(child<QAction>(w, "mnuZoom")->isEnabled());
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblMain")), 0);
}

TEST_P(FolderPanelTest, DeleteByTheOwnerAndRefusalForOthers) {
    addFolderField(QStringLiteral("CLIENT"));
    const qint32 legal = group(QStringLiteral("Legal"));
    const qint32 clerks = group(QStringLiteral("Clerks"));
    s().rights.LogDel = true;
    struct Case {
        const char* what;
        bool admin;
        qint32 userGroup;
        bool owned;
        // The texts each case expects, in order, each answered Yes.
        QStringList answers; // expected texts, answered Yes
        bool deleted;
    };
    const QString confirm = QStringLiteral("Delete the current folder? Are you sure?");
    // The owner and the administrator each get the confirmation and the deletion. Another group is
    // refused with the owner group's name in the text, and a folder with no owner is refused
    // because only an administrator may delete it.
    const Case cases[] = {
        {"owner", false, legal, true, {confirm}, true},
        {"other group", false, clerks, true,
         {"Access is denied. Only users that belong to the Legal group are allowed to delete."}, false},
        {"no owner", false, clerks, false,
         {"Access is denied. This folder belongs to no group; only an administrator is allowed to delete it."}, false},
        {"administrator", true, clerks, true, {confirm}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case deletes or keeps its own new folder. Only owned cases give it a Legal owner
        // row.
        const qint32 folder = addFolder({{"CLIENT", "Acme"}});
        if (c.owned)
            conn().exec(QStringLiteral("insert into tblowner (grpid,mainid) values(?,?)"), {legal, folder});
        s().rights.PermAdmin = c.admin;
        s().rights.PermDel = true;
        s().rights.UserGrpID = c.userGroup;
        frmMainQV& w = openFolder(folder);
        ASSERT_TRUE(child<QPushButton>(w, "cmdDelete")->isEnabled());
        const int from = int(prompt->boxes().size());
        // Queues a Yes for each expected box before the click runs.
        for (const QString& text : c.answers)
            prompt->answer(ui::vbYes, text);
        user::click(child<QPushButton>(w, "cmdDelete"));
        // Exactly as many boxes appear as the case expects: one confirmation, or one refusal.
        ASSERT_EQ(prompt->boxes().size(), from + c.answers.size());
        const RecordedBox b = prompt->boxes().at(from);
        EXPECT_EQ(b.text, c.answers.first());
        // Both the confirmation and the refusal use the critical icon. They differ in their
        // titles.
        EXPECT_EQ(b.title, c.deleted ? QStringLiteral("Delete Confirmation") : QStringLiteral("Delete"));
        EXPECT_EQ(ui::iconOf(b.style), ui::vbCritical);
        EXPECT_EQ(count(QStringLiteral("select count(*) from tblMain where mainid=?"), {folder}), c.deleted ? 0 : 1);
        // The history row is written only when the folder really went, since LogDel is on in every
        // case.
        EXPECT_EQ(history().contains(QStringLiteral("Desktop Client - Delete Folder|%1").arg(folder)), c.deleted);
        if (c.deleted) {
            // After a deletion, the panel no longer shows the folder's number.
            EXPECT_TRUE(child<QLineEdit>(w, "Text1", 1)->text().isEmpty());
        }
    }
}

TEST_P(FolderPanelTest, DeleteWithoutAFolderOrWithABrokenOwnerCheckDeletesNothing) {
    addFolderField(QStringLiteral("CLIENT"));
    s().rights.PermAdmin = false;
    s().rights.PermDel = true;
    frmMainQV& empty = open();
    prompt->answer(ui::vbOK);
    // Calls the panel's delete handler directly while no folder is shown.
    empty.folderPanel().DeleteClick();
    EXPECT_EQ(box().text, QStringLiteral("There is no folder to delete."));
    EXPECT_EQ(box().style, ui::vbInformation);
    main().UnloadWindow(QStringLiteral("frmMainQV"));

    // A database error in the ownership check denies.
    const qint32 folder = addFolder({{"CLIENT", "Acme"}});
    frmMainQV& w = openFolder(folder);
    // The table is dropped after the window opened normally, so the failure happens only in the
    // ownership check.
    conn().exec(QStringLiteral("drop table tblOwner"));
    // answer() returns the prompt, so the two error boxes, one from each ownership query, are
    // queued in order.
    prompt->answer(ui::vbOK, QStringLiteral("ChkOwner: ")).answer(ui::vbOK, QStringLiteral("GetOwner: "));
    user::click(child<QPushButton>(w, "cmdDelete"));
    // The failed check counts as a refusal, so the folder is still there.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblMain")), 1);
}

TEST_P(FolderPanelTest, ARowDeletedOrChangedByAnotherStationIsNotOverwritten) {
    addFolderField(QStringLiteral("CLIENT"));
    struct Case {
        const char* meanwhile;
        QString text;
    };
    // In one case the other station deletes the row; in the other it changes the row. Each case
    // has its own information text.
    const Case cases[] = {
        {"delete from tblMain where mainid=?", "This row has already been deleted by another user!"},
        {"update tblMain set \"CLIENT\"='Other' where mainid=?", "This row had already been deleted by another user!"},
    };
    // A second connection plays the other station and changes the row while the panel is editing
    // it.
    db::Connection other;
    other.open(connectionString());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meanwhile);
        const qint32 folder = addFolder({{"CLIENT", "Acme"}});
        frmMainQV& w = openFolder(folder);
        user::click(child<QPushButton>(w, "cmdUpdate"));
        child<QLineEdit>(w, "Text1", 2)->setText(QStringLiteral("Mine"));
        other.exec(QString::fromLatin1(c.meanwhile), {folder});
        const int from = int(prompt->boxes().size());
        prompt->answer(ui::vbOK, c.text);
        user::click(child<QPushButton>(w, "cmdUpdate"));
        // The save is refused with an information box, "Mine" is never written, and the rows stay
        // open in edit.
        EXPECT_EQ(box(from).text, c.text);
        EXPECT_EQ(box(from).style, ui::vbInformation);
        EXPECT_EQ(count(QStringLiteral("select count(*) from tblMain where \"CLIENT\"='Mine'")), 0);
        EXPECT_EQ(child<QPushButton>(w, "cmdUpdate")->text(), QStringLiteral("&Update"));
    }
}

TEST_P(FolderPanelTest, RightsAreCheckedWhenTheCommandRuns) {
    addFolderField(QStringLiteral("CLIENT"));
    const qint32 folder = addFolder({{"CLIENT", "Acme"}});
    s().rights.PermAdmin = false;
    s().rights.PermAdd = false;
    s().rights.PermEdit = false;
    frmMainQV& w = openFolder(folder);
    // Without the edit right, the Edit button is disabled when the window opens.
    EXPECT_FALSE(child<QPushButton>(w, "cmdUpdate")->isEnabled());
    const QString denied =
        QStringLiteral("Access is denied. You do not have permission to perform the requested operation.");
    // The toolbar's Add Folder is never switched by rights; Edit, which the
    // rights keep off, refuses when its command runs all the same.
    prompt->answer(ui::vbOK, denied).answer(ui::vbOK, denied);
    // The toolbar action is triggered directly, because its enabled state does not follow the
    // rights.
    child<QAction>(w, QStringLiteral("AddFolder"))->trigger();
    // Calls the update handler directly, since its disabled button cannot be clicked.
    w.folderPanel().cmdUpdateClick();
    ASSERT_EQ(prompt->boxes().size(), 2);
    // Each refusal carries the title of its command.
    EXPECT_EQ(prompt->boxes().at(0).title, QStringLiteral("Add Folder"));
    EXPECT_EQ(prompt->boxes().at(1).title, QStringLiteral("Update Folder"));
    EXPECT_EQ(prompt->boxes().at(0).style, ui::vbExclamation);
    EXPECT_EQ(child<QPushButton>(w, "cmdAdd")->text(), QStringLiteral("&Add"));
    EXPECT_EQ(child<QPushButton>(w, "cmdUpdate")->text(), QStringLiteral("Edit"));

    // A user who may add but not edit: after the save Edit stays off.
    s().rights.PermAdd = true;
    frmMainQV& adder = openFolder(folder);
    user::click(child<QPushButton>(adder, "cmdAdd"));
    child<QLineEdit>(adder, "Text1", 2)->setText(QStringLiteral("New"));
    user::click(child<QPushButton>(adder, "cmdUpdate"));
    // The new folder is saved next to the first one.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblMain")), 2);
    EXPECT_TRUE(child<QPushButton>(adder, "cmdAdd")->isEnabled());
    // After the save, Edit and Delete stay disabled; Add stays enabled.
    EXPECT_FALSE(child<QPushButton>(adder, "cmdUpdate")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(adder, "cmdDelete")->isEnabled());
}

TEST_P(FolderPanelTest, ADropDownTakesOverItsRowOnlyWhenFocused) {
    addFolderField(QStringLiteral("CLIENT"));
    addFolderField(QStringLiteral("REGION"), QStringLiteral("Text"), 10, {QStringLiteral("North"), QStringLiteral("South")});
    // "West" is not in REGION's list, so the list cannot show the stored value.
    const qint32 folder = addFolder({{"CLIENT", "Acme"}, {"REGION", "West"}});
    frmMainQV& w = openFolder(folder);
    // A stored value the list lacks: no item chosen, the value kept behind.
    EXPECT_EQ(child<QComboBox>(w, "Combo1", 3)->currentIndex(), -1);
    EXPECT_EQ(child<QLineEdit>(w, "Text1", 3)->text(), QStringLiteral("West"));
    // Editing and saving without touching the list keeps "West", which the hidden text row
    // carries.
    user::click(child<QPushButton>(w, "cmdUpdate"));
    user::click(child<QPushButton>(w, "cmdUpdate"));
    EXPECT_EQ(rows(QStringLiteral("select \"REGION\" from tblMain")), QStringList{"West"});

    user::click(child<QPushButton>(w, "cmdUpdate"));
    // A focus-in sent to the drop-down makes it take over its row, clearing the text behind it.
    QFocusEvent in(QEvent::FocusIn);
    QCoreApplication::sendEvent(child<QComboBox>(w, "Combo1", 3), &in);
    EXPECT_TRUE(child<QLineEdit>(w, "Text1", 3)->text().isEmpty());
    // Choosing "North" after the focus-in stores the list's value.
    child<QComboBox>(w, "Combo1", 3)
        ->setCurrentIndex(child<QComboBox>(w, "Combo1", 3)->findText(QStringLiteral("North")));
    user::click(child<QPushButton>(w, "cmdUpdate"));
    EXPECT_EQ(rows(QStringLiteral("select \"REGION\" from tblMain")), QStringList{"North"});
    // The folder number's row is left alone.
    QCoreApplication::sendEvent(child<QComboBox>(w, "Combo1", 1), &in);
    EXPECT_EQ(child<QLineEdit>(w, "Text1", 1)->text(), QString::number(folder));
}

// Opens the drop-down with a click and clicks the row of `text` in its list.
void choose(QComboBox* box, const QString& text) {
    // Asserts that the item is there before any click, so a missing item fails clearly.
    const int row = box->findText(text);
    ASSERT_GE(row, 0) << text.toStdString();
    user::click(box);
    // The first click must have opened the popup list before its row is clicked.
    ASSERT_TRUE(box->view()->isVisible());
    user::click(box->view(), box->model()->index(row, 0));
    EXPECT_EQ(box->currentText(), text);
}

TEST_P(FolderPanelTest, UnderRetentionANewFolderHasNoExpiryAndMustBeGivenItsType) {
    addFolderField(QStringLiteral("CLIENT"));
    // A folder the archive governs: its expiry date is past.
    const qint32 old = addFolder({{QStringLiteral("CLIENT"), QStringLiteral("Acme")}});
    conn().exec(QStringLiteral("insert into tblarch (mainid,docid,expdate,arch) values(?,0,?,0)"),
                {old, conn().dialect().dateValue(today(-3))});
    conn().exec(
        QStringLiteral("insert into tblRetLookup (FolType, RetPeriod, EventID, UseRet) values (?, 30, 2, 1)"),
        {QStringLiteral("Lease")});
    // While that folder is shown, the type list is hidden and the expiry box is ticked.
    frmMainQV& w = openFolder(old);
    EXPECT_TRUE(child<QComboBox>(w, "cboFolType")->isHidden());
    EXPECT_TRUE(child<QCheckBox>(w, "chkExpires")->isChecked());

    // Starting a new folder shows the type list and its label, and clears the expiry tick and
    // label.
    user::click(child<QPushButton>(w, "cmdAdd"));
    EXPECT_FALSE(child<QComboBox>(w, "cboFolType")->isHidden());
    EXPECT_FALSE(child<QLabel>(w, "lblFolType")->isHidden());
    EXPECT_FALSE(child<QCheckBox>(w, "chkExpires")->isChecked());
    EXPECT_TRUE(child<QLabel>(w, "lblExpires")->text().isEmpty());
    user::type(child<QLineEdit>(w, "Text1", 2), QStringLiteral("Bolt"));
    // Saving without a type is refused, so only the old folder exists.
    prompt->answer(ui::vbOK, QStringLiteral("Retention Folder Type is a required field."));
    user::click(child<QPushButton>(w, "cmdUpdate"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblMain")), 1);

    // Picks the type with real clicks on the popup list.
    choose(child<QComboBox>(w, "cboFolType"), QStringLiteral("Lease"));
    user::click(child<QPushButton>(w, "cmdUpdate"));
    const qint32 bolt = s().handover.CurrentMainID;
    ASSERT_NE(bolt, old);
    // A folder under retention gets no expiry row of its own, but gets exactly one tblRet row.
    EXPECT_EQ(expiry(bolt), QStringList{});
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblRet where MainID = ?"), {bolt}), 1);
    EXPECT_EQ(child<QComboBox>(w, "cboFolType")->currentText(), QStringLiteral("Lease"));

    // The next new folder keeps nothing of the one shown: its type is asked
    // for again.
    user::click(child<QPushButton>(w, "cmdAdd"));
    // The next new folder starts with no type chosen, even though "Lease" was showing.
    EXPECT_EQ(child<QComboBox>(w, "cboFolType")->currentIndex(), -1);
    user::type(child<QLineEdit>(w, "Text1", 2), QStringLiteral("Crane"));
    prompt->answer(ui::vbOK, QStringLiteral("Retention Folder Type is a required field."));
    user::click(child<QPushButton>(w, "cmdUpdate"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblMain")), 2);
    // The required-type box appeared each time it was expected, and no queued answer was left
    // over.
    EXPECT_FALSE(prompt->pending());
}

TEST_P(FolderPanelTest, AFailedReadBackAfterTheSaveNeverInsertsTheFolderTwice) {
    addFolderField(QStringLiteral("CLIENT"));
    frmMainQV& w = open();
    user::click(child<QPushButton>(w, "cmdAdd"));
    user::type(child<QLineEdit>(w, "Text1", 2), QStringLiteral("Acme"));
    // Another station's field manager defines a field whose column is not
    // there yet: reading the new folder back fails after its save.
    conn().exec(QStringLiteral("insert into tblFolderDefinitions (FieldName, FieldType, FieldSize) "
                               "values ('GHOST', 'Text', 50)"));
    // Answers the error box from the failed read-back.
    prompt->answer(ui::vbOK);
    user::click(child<QPushButton>(w, "cmdUpdate"));
    // The folder was written once and the panel has left add mode, so another Update cannot insert
    // it again.
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblMain")), 1);
    EXPECT_FALSE(w.model().addMode());
    EXPECT_EQ(child<QPushButton>(w, "cmdAdd")->text(), QStringLiteral("&Add"));

    // Whatever the user presses now, the folder is not inserted again.
    prompt->answer(ui::vbOK, QStringLiteral("No folder is shown"));
    // Presses Update at most twice, and only while it is enabled.
    for (int i = 0; i < 2 && child<QPushButton>(w, "cmdUpdate")->isEnabled(); ++i)
        user::click(child<QPushButton>(w, "cmdUpdate"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from tblMain")), 1);
}

} // namespace
} // namespace mirl::test
