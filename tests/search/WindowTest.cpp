// The search window driven as a user drives it, opened through the main
// window's Search command.

#include "core/Session.h"
#include "platform/db/SqlDialect.h"
#include "search/RegisterWindows.h"
#include "search/ResultModel.h"
#include "search/frmSearch.h"
#include "shell/mdiMain.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"
#include "tests/workspace/WorkspaceFixture.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

namespace mirl::test {
namespace {

using search::frmSearch;

// The fixture gives each test a fresh search window with two folder fields, CLIENT and MATTER, and
// two document fields, TITLE and AUTHOR.
class SearchWindowTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        // The search window is registered before any test opens it through the main window.
        search::registerWindows(registry);
        addFolderField(QStringLiteral("CLIENT"));
        addFolderField(QStringLiteral("MATTER"));
        addDocField(QStringLiteral("TITLE"));
        addDocField(QStringLiteral("AUTHOR"));
    }
    void TearDown() override {
        // The window is unloaded after each test, so the next openSearch starts from a fresh one
        // rather than closing an open one.
        if (!IsSkipped()) main().UnloadWindow(QStringLiteral("frmSearch"));
        WorkspaceTest::TearDown();
    }

    frmSearch& openSearch() {
        // ShowSearch toggles the window, so this is only called while it is closed.
        main().ShowSearch();
        auto* w = qobject_cast<frmSearch*>(main().loadedWindow(QStringLiteral("frmSearch")));
        EXPECT_NE(w, nullptr);
        return *w;
    }

    static void choose(frmSearch& w, int row, const QString& field) {
        // findText gives -1 for a name not listed, which leaves the row without a field.
        w.cboSearch(row)->setCurrentIndex(w.cboSearch(row)->findText(field));
    }

    // The user brings the search window up (it may be behind the workspace)
    // and presses Search.
    void run(frmSearch& w) {
        // The button is clicked only once the window is the active subwindow.
        main().mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w.parentWidget()));
        QSignalSpy done(&w, &frmSearch::searchFinished);
        ASSERT_TRUE(user::click(w.cmdSearch));
        // The count check covers a search that finished during the click. Otherwise the wait is
        // bounded by the suite's remaining time.
        ASSERT_TRUE(done.count() > 0 || done.wait(test::msLeft()));
    }

    // Each hit is written "key:tag:text", for example "F12:Folder:Acme", and the list is sorted so
    // the order of hits does not matter.
    static QStringList keys(frmSearch& w) {
        QStringList out;
        const search::ResultModel& m = w.results();
        for (int r = 0; r < m.rowCount(); ++r)
            out << m.index(r, 0).data(search::ResultModel::KeyRole).toString() + QLatin1Char(':') +
                       m.index(r, 0).data(search::ResultModel::TagRole).toString() + QLatin1Char(':') +
                       m.index(r, 0).data(Qt::DisplayRole).toString();
        out.sort();
        return out;
    }

    static QStringList titles(frmSearch& w) { return w.results().columns(); }
};

// The test checks the initial state of the window, then that each row is enabled only after the
// row above it holds a field and a non-blank value.
TEST_P(SearchWindowTest, RowsAreEnabledStrictlyInOrder) {
    frmSearch& w = openSearch();
    EXPECT_TRUE(w.Option1(0)->isChecked());
    EXPECT_EQ(w.chkArch->text(), QStringLiteral("Include archived folders."));
    EXPECT_EQ(w.Label3->text(), QStringLiteral("Hits(0)"));
    EXPECT_FALSE(w.cmdSearch->isEnabled());
    EXPECT_TRUE(w.cboSearch(0)->isEnabled());
    EXPECT_FALSE(w.txtSearch(0)->isEnabled());
    EXPECT_FALSE(w.cboSearch(1)->isEnabled());
    EXPECT_FALSE(w.Frame3->isVisible());
    EXPECT_EQ(titles(w), (QStringList{QStringLiteral("CLIENT"), QStringLiteral("MATTER")}));
    // While the window is open the menu entry is checked and toolbar button 3 is disabled.
    EXPECT_TRUE(main().mnuSearch->isChecked());
    EXPECT_FALSE(main().button(3)->isEnabled());

    choose(w, 0, QStringLiteral("CLIENT"));
    EXPECT_TRUE(w.txtSearch(0)->isEnabled());
    w.txtSearch(0)->setText(QStringLiteral("   "));
    EXPECT_FALSE(w.cmdSearch->isEnabled()) << "blanks count as blank";
    w.txtSearch(0)->setText(QStringLiteral("acme"));
    EXPECT_TRUE(w.cmdSearch->isEnabled());
    EXPECT_TRUE(w.cmdOperator(0)->isEnabled());
    EXPECT_TRUE(w.cboSearch(1)->isEnabled());
    choose(w, 1, QStringLiteral("MATTER"));
    w.txtSearch(1)->setText(QStringLiteral("17"));
    choose(w, 2, QStringLiteral("CLIENT"));
    w.txtSearch(2)->setText(QStringLiteral("x"));
    choose(w, 3, QStringLiteral("MATTER"));
    EXPECT_TRUE(w.txtSearch(3)->isEnabled());

    // Leaving row 3 blank takes its field away until row 2 changes again.
    w.txtSearchLostFocus(3);
    EXPECT_EQ(w.cboSearch(3)->currentIndex(), -1);
    EXPECT_FALSE(w.cboSearch(3)->isEnabled());
    w.txtSearch(2)->setText(QStringLiteral("xy"));
    EXPECT_TRUE(w.cboSearch(3)->isEnabled());

    // Blanking row 0 empties every later row; row 0 keeps its field.
    w.txtSearch(0)->clear();
    EXPECT_FALSE(w.cmdSearch->isEnabled());
    for (int r = 1; r <= 3; ++r) {
        EXPECT_EQ(w.cboSearch(r)->currentIndex(), -1) << r;
        EXPECT_TRUE(w.txtSearch(r)->text().isEmpty()) << r;
        EXPECT_FALSE(w.txtSearch(r)->isEnabled()) << r;
        EXPECT_FALSE(w.cmdOperator(r - 1)->isEnabled()) << r;
    }
    EXPECT_FALSE(w.cboSearch(1)->isEnabled());
    EXPECT_EQ(w.cboSearch(0)->currentText(), QStringLiteral("CLIENT"));
}

TEST_P(SearchWindowTest, OperatorsCycleClearKeepsThemAndTheKindSwitchRebuildsColumns) {
    frmSearch& w = openSearch();
    QStringList seen;
    // Five clicks walk the four operators and return to AND.
    for (int i = 0; i < 5; ++i) {
        seen << w.cmdOperator(1)->text();
        w.cmdOperatorClick(1);
    }
    EXPECT_EQ(seen, (QStringList{"AND", "OR", "AND NOT", "OR NOT", "AND"}));
    // Operator 0 is left at OR, so the later checks show that Clear and the kind switch keep
    // operators.
    w.cmdOperatorClick(0);

    // The document kind relabels the checkbox, shows the folder row, and lists the first folder
    // field before the document fields.
    user::click(w.Option1(1));
    EXPECT_EQ(w.chkArch->text(), QStringLiteral("Include archive documents."));
    EXPECT_EQ(titles(w), (QStringList{"CLIENT", "TITLE", "AUTHOR"}));
    EXPECT_TRUE(w.Frame3->isVisible());
    EXPECT_FALSE(w.cboSearch(frmSearch::kFolderRow)->isEnabled());
    choose(w, 0, QStringLiteral("TITLE"));
    w.txtSearch(0)->setText(QStringLiteral("memo"));
    // The folder row is enabled only once row 0 has a field and a value.
    EXPECT_TRUE(w.cboSearch(frmSearch::kFolderRow)->isEnabled());
    choose(w, frmSearch::kFolderRow, QStringLiteral("MATTER"));
    // The folder row's field takes the first column.
    EXPECT_EQ(titles(w).first(), QStringLiteral("MATTER"));
    w.txtSearch(frmSearch::kFolderRow)->setText(QStringLiteral("17"));
    w.chkArch->setChecked(true);

    // Enter on the focused Clear clears; it does not search.
    QSignalSpy searched(&w, &frmSearch::searchFinished);
    // Clear resets every row, the folder row and the checkbox. It keeps the kind, the operators
    // and the column choice made through the folder row.
    ASSERT_TRUE(user::pressEnter(w.cmdClear));
    EXPECT_EQ(searched.count(), 0);
    EXPECT_EQ(w.cboSearch(0)->currentIndex(), -1);
    EXPECT_EQ(w.cboSearch(frmSearch::kFolderRow)->currentIndex(), -1);
    EXPECT_TRUE(w.txtSearch(frmSearch::kFolderRow)->text().isEmpty());
    EXPECT_FALSE(w.chkArch->isChecked());
    EXPECT_TRUE(w.Option1(1)->isChecked());
    EXPECT_EQ(w.cmdOperator(0)->text(), QStringLiteral("OR"));
    EXPECT_EQ(titles(w), (QStringList{"MATTER", "TITLE", "AUTHOR"}));

    // Back to folders, the folder row is hidden and disabled, and the folder columns return.
    user::click(w.Option1(0));
    EXPECT_FALSE(w.Frame3->isVisible());
    EXPECT_FALSE(w.cboSearch(frmSearch::kFolderRow)->isEnabled());
    EXPECT_EQ(titles(w), (QStringList{"CLIENT", "MATTER"}));
    EXPECT_EQ(w.cmdOperator(0)->text(), QStringLiteral("OR"));
}

TEST_P(SearchWindowTest, SearchListsHitsAndADoubleClickOpensThemInTheWorkspace) {
    const qint32 acme = addFolder({{"CLIENT", "Acme"}, {"MATTER", "2004-17"}});
    const qint32 other = addFolder({{"CLIENT", "Acme Two"}, {"MATTER", QVariant()}});
    addFolder({{"CLIENT", "Bolt"}});
    const qint32 memo = addDocument(acme, {{"TITLE", "memo"}, {"AUTHOR", "Kim"}});
    addDocument(other, {{"TITLE", "letter"}});
    // This archived entry hides "Acme Two" unless archived folders are included, and then it is
    // tagged ArchFol.
    conn().exec(QStringLiteral("INSERT INTO tblArch (MainID, DocID, ExpDate, Arch) VALUES (?, 0, ?, 1)"),
                {other, conn().dialect().dateValue(QDate::currentDate().addDays(-1))});

    frmSearch& w = openSearch();
    choose(w, 0, QStringLiteral("CLIENT"));
    // Blanks around the value test that the search trims it and writes the trimmed text back.
    w.txtSearch(0)->setText(QStringLiteral("  acme "));
    {
        // Enter in a value box runs the search.
        QSignalSpy done(&w, &frmSearch::searchFinished);
        test::user::pressEnter(w.txtSearch(0));
        ASSERT_TRUE(done.count() > 0 || done.wait(test::msLeft()));
    }
    EXPECT_EQ(w.txtSearch(0)->text(), QStringLiteral("acme")) << "the box shows what was searched";
    EXPECT_EQ(keys(w), QStringList{QStringLiteral("F%1:Folder:Acme").arg(acme)});
    EXPECT_EQ(w.Label3->text(), QStringLiteral("Hits(1)"));
    w.chkArch->setChecked(true);
    run(w);
    EXPECT_EQ(keys(w), (QStringList{QStringLiteral("F%1:Folder:Acme").arg(acme),
                                    QStringLiteral("F%1:ArchFol:Acme Two").arg(other)}));
    EXPECT_EQ(w.Label3->text(), QStringLiteral("Hits(2)"));
    EXPECT_FALSE(s().link.SharedSQL.isEmpty());

    // Double-click without a selected row: nothing.
    w.ListView1DblClick();
    EXPECT_EQ(loaded(), nullptr);

    // A folder hit opens the folder.
    const auto openRow = [&w](int row) {
        const QModelIndex index = w.results().index(row, 0);
        w.ListView1->setCurrentIndex(index);
        w.ListView1->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
        w.ListView1DblClick();
    };
    openRow(0);
    ASSERT_NE(loaded(), nullptr);
    EXPECT_EQ(s().handover.CurrentMainID, w.results().hits().at(0).id);
    // The folder window opened from a hit shows its Edit button.
    EXPECT_EQ(child<QPushButton>(loaded(), "cmdUpdate")->text(), QStringLiteral("Edit"));

    // A document hit opens its folder on that document.
    main().mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w.parentWidget()));
    user::click(w.Option1(1));
    choose(w, 0, QStringLiteral("TITLE"));
    w.txtSearch(0)->setText(QStringLiteral("mem"));
    run(w);
    ASSERT_EQ(keys(w), QStringList{QStringLiteral("D%1:Doc:Acme").arg(memo)});
    EXPECT_EQ(w.results().index(0, 1).data().toString(), QStringLiteral("memo"));
    // CurrentMainID is reset so the next open has to set it.
    s().handover.CurrentMainID = 0;
    openRow(0);
    EXPECT_EQ(s().handover.CurrentMainID, acme);
    EXPECT_EQ(w.Label3->text(), QStringLiteral("Hits(1)")) << "the results stay";

    // One whose row has gone opens with no folder.
    conn().exec(QStringLiteral("DELETE FROM tblDocuments WHERE DocID = ?"), {memo});
    openRow(0);
    EXPECT_EQ(s().handover.CurrentMainID, 0);
}

// Both folders have a pending entry due yesterday. Only the one with a document is hidden, in both
// checkbox states.
TEST_P(SearchWindowTest, AnExpiredFolderWithoutDocumentsIsFoundAsTheArchiveDoesNotListIt) {
    const qint32 empty = addFolder({{"CLIENT", "Expired empty"}});
    const qint32 full = addFolder({{"CLIENT", "Expired full"}});
    addDocument(full, {{"TITLE", "memo"}});
    for (qint32 m : {empty, full})
        conn().exec(QStringLiteral("INSERT INTO tblArch (MainID, DocID, ExpDate, Arch) VALUES (?, 0, ?, 0)"),
                    {m, conn().dialect().dateValue(QDate::currentDate().addDays(-1))});
    frmSearch& w = openSearch();
    choose(w, 0, QStringLiteral("CLIENT"));
    ASSERT_TRUE(user::type(w.txtSearch(0), QStringLiteral("expired")));
    for (const bool archived : {false, true}) {
        // The box is clicked only when its state differs, so each pass tests one setting.
        if (w.chkArch->isChecked() != archived) user::click(w.chkArch);
        run(w);
        EXPECT_EQ(keys(w), QStringList{QStringLiteral("F%1:Folder:Expired empty").arg(empty)}) << archived;
    }
}

// Pick lists are filled from the values stored in the chosen field. Picking an entry writes it
// into the row.
TEST_P(SearchWindowTest, PickListsOfferStoredValuesAndPickingFillsTheRow) {
    addFolder({{"CLIENT", "Acme "}});
    addFolder({{"CLIENT", ""}});
    addFolder({{"CLIENT", "Bolt"}});
    frmSearch& w = openSearch();
    w.PopulateDropdown(0);
    EXPECT_EQ(w.cboList(0)->count(), 0) << "no field, no list";
    choose(w, 0, QStringLiteral("CLIENT"));
    w.PopulateDropdown(0);
    // Row lists leave out the empty value and trim "Acme ", leaving Acme and Bolt.
    ASSERT_EQ(w.cboList(0)->count(), 2);
    EXPECT_EQ(w.cboList(0)->itemText(0), QStringLiteral("Acme"));
    // Picking entry 1 writes "Bolt" and enables Search through the same rules as typing.
    w.cboListClick(0, 1);
    EXPECT_EQ(w.txtSearch(0)->text(), QStringLiteral("Bolt"));
    EXPECT_TRUE(w.cmdSearch->isEnabled()) << "picking runs the row's rules";

    // The folder row lists empty values too.
    user::click(w.Option1(1));
    choose(w, 0, QStringLiteral("TITLE"));
    w.txtSearch(0)->setText(QStringLiteral("x"));
    choose(w, frmSearch::kFolderRow, QStringLiteral("CLIENT"));
    w.PopulateFolderList();
    // The folder row's list keeps the empty value, so all three are listed.
    EXPECT_EQ(w.cboList(frmSearch::kFolderRow)->count(), 3);
}

// Stored geometry is 15 units per pixel: 1500 and 750 place the frame at 100,50, and 12000 by 9000
// make it 800 by 600.
TEST_P(SearchWindowTest, GeometryComesFromTheSettingsSpringsBackAndIsStoredOnClose) {
    s().settings.SrchLeft = QStringLiteral("1500");
    s().settings.SrchTop = QStringLiteral("750");
    s().settings.SrchWidth = QStringLiteral("12000");
    s().settings.SrchHeight = QStringLiteral("9000");
    frmSearch& w = openSearch();
    QWidget* frame = windowhost::frameOf(&w);
    EXPECT_EQ(frame->geometry(), QRect(100, 50, 800, 600));
    EXPECT_FALSE(frame->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    // A 40 by 40 frame springs back to at least 2000/15, that is 133 pixels, each way.
    frame->resize(40, 40);
    w.ResizeForm();
    EXPECT_GE(frame->width(), 2000 / 15);
    EXPECT_GE(frame->height(), 2000 / 15);
    frame->setGeometry(60, 30, 810, 590);
    // Operator 0 is set to OR before closing. Reopening shows AND, so operators are not stored.
    w.cmdOperatorClick(0);

    main().ShowSearch(); // the command closes an open window
    EXPECT_EQ(main().loadedWindow(QStringLiteral("frmSearch")), nullptr);
    EXPECT_FALSE(main().mnuSearch->isChecked());
    EXPECT_TRUE(main().button(3)->isEnabled());
    // The frame moved to 60,30 at 810 wide is stored as 60·15 = 900 and 810·15 = 12150.
    EXPECT_EQ(s().settings.SrchLeft, QStringLiteral("900"));
    EXPECT_EQ(s().settings.SrchWidth, QStringLiteral("12150"));

    frmSearch& again = openSearch();
    EXPECT_EQ(windowhost::frameOf(&again)->geometry(), QRect(60, 30, 810, 590));
    EXPECT_EQ(again.cmdOperator(0)->text(), QStringLiteral("AND"));
}

// A session that ended maximized on a large screen, or left a fragment:
// the window comes back inside a smaller main window, whole.
TEST_P(SearchWindowTest, AStoredGeometryComesBackInsideAndWhole) {
    // The main window is made smaller than some stored sizes. 24000 by 16500 is 1600 by 1100
    // pixels, and a left of 14000 is about 933 pixels.
    main().resize(1024, 700);
    const struct {
        const char* what;
        const char *left, *top, *width, *height;
    } cases[] = {
        {"maximized on a 1600 pixel screen", "0", "0", "24000", "16500"},
        {"a fragment", "100", "100", "2005", "2005"},
        {"past the right edge", "14000", "0", "6435", "6555"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s().settings.SrchLeft = QString::fromLatin1(c.left);
        s().settings.SrchTop = QString::fromLatin1(c.top);
        s().settings.SrchWidth = QString::fromLatin1(c.width);
        s().settings.SrchHeight = QString::fromLatin1(c.height);
        frmSearch& w = openSearch();
        // Pending events are processed before the frame geometry is read.
        QCoreApplication::processEvents();
        QWidget* frame = windowhost::frameOf(&w);
        // The whole frame must lie in the workspace viewport and be no smaller than its minimum
        // size hint.
        EXPECT_TRUE(main().mdiArea()->viewport()->rect().contains(frame->geometry()))
            << frame->x() << "," << frame->y() << " " << frame->width() << "x" << frame->height();
        EXPECT_GE(frame->width(), frame->minimumSizeHint().width());
        EXPECT_GE(frame->height(), frame->minimumSizeHint().height());
        // The value boxes, Search, Clear and Hits(n) lie inside the window.
        const std::initializer_list<QWidget*> shown{w.txtSearch(0), w.cboList(0), w.cmdSearch, w.cmdClear, w.Label3};
        for (QWidget* c : shown) {
            const QRect inWindow(c->mapTo(&w, QPoint(0, 0)), c->size());
            EXPECT_TRUE(w.rect().contains(inWindow)) << c->objectName().toStdString();
        }
        // The window is closed so the next case opens it again from its own settings.
        main().ShowSearch(); // closes it
        ASSERT_EQ(main().loadedWindow(QStringLiteral("frmSearch")), nullptr);
    }
}

// The document kind adds the folder row. The test checks that the result list still keeps its
// minimum height and stays inside the window.
TEST_P(SearchWindowTest, InDocumentsModeTheResultListKeepsItsRows) {
    frmSearch& w = openSearch();
    QCoreApplication::processEvents();
    // Events are processed first so the layout reflects the last switch.
    const auto listShown = [&] {
        QCoreApplication::processEvents();
        const QRect list(w.ListView1->mapTo(&w, QPoint(0, 0)), w.ListView1->size());
        return w.ListView1->height() >= w.ListView1->minimumHeight() && w.rect().contains(list);
    };
    ASSERT_TRUE(listShown());
    ASSERT_TRUE(user::click(w.Option1(1)));
    ASSERT_TRUE(w.Frame3->isVisible());
    EXPECT_TRUE(listShown()) << "list " << w.ListView1->height() << " of at least " << w.ListView1->minimumHeight()
                             << " in a window " << w.height() << " high";
    // A screenshot is saved only when MIRL_SCREENSHOT_DIR is set.
    if (qEnvironmentVariableIsSet("MIRL_SCREENSHOT_DIR"))
        w.window()->grab().save(qEnvironmentVariable("MIRL_SCREENSHOT_DIR") + QStringLiteral("/search-documents.png"));
    // Back to folders: nothing jumps.
    ASSERT_TRUE(user::click(w.Option1(0)));
    EXPECT_TRUE(listShown());
}

TEST_P(SearchWindowTest, TextsFit) {
    // The window is checked in the document kind, where the folder row's texts are shown too.
    expectTextsFit([this] {
        auto* w = new frmSearch(s(), main());
        w->Option1(1)->click();
        return w;
    });
}

MIRL_DB_TEST_SUITE(SearchWindowTest);

} // namespace
} // namespace mirl::test
