// The workspace window as the main window opens it: its rows from the field
// definitions, its design states, its toolbar and menu rows reaching their
// commands, the menu bar it hands the main window, its stored geometry and
// its close.

#include "core/settings/AppSettings.h"
#include "platform/imageview/AnnotationPalette.h"
#include "platform/imageview/PageView.h"
#include "platform/imaging/TiffFile.h"
#include "platform/ui/ModalRunner.h"
#include "windowhost/ChildWindows.h"
#include "windowhost/Edition.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"
#include "tests/platform/imageview/TestPages.h"
#include "tests/workspace/WorkspaceFixture.h"
#include "workspace/Confirm.h"
#include "workspace/DocumentGridModel.h"
#include "workspace/SplitterBar.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QToolBar>
#include <QtMath>

#include <type_traits>

namespace mirl::test {
namespace {

using workspace::frmMainQV;

// Twips of the workspace as pixels.
int px(const frmMainQV& w, float twips) {
    // The cast reaches the WorkspaceHost base's px, so a test converts twips exactly as the
    // workspace does. The layout model is kept in twips, and a widget's height or position in
    // pixels should equal px of the model's value.
    return static_cast<const workspace::WorkspaceHost&>(w).px(twips);
}

// Fixture helpers that read the workspace the way a user meets it: what sits under the bar's
// menus, which field rows show, and what the main window's bar reads.
class WindowTest : public WorkspaceTest {
protected:
    // Every row a user can reach from the bar's menus, by name.
    static QSet<QString> reachable(const frmMainQV& w) {
        QSet<QString> names;
        // A lambda cannot call itself by name, so the std::function lets the walk recurse into
        // each row's submenu to any depth. Rows are collected by object name, separators included.
        std::function<void(const QMenu*)> walk = [&](const QMenu* m) {
            for (QAction* a : m->actions()) {
                names << a->objectName();
                if (a->menu()) walk(a->menu());
            }
        };
        // Only the menus the owner hands to the main window are walked, so a row counts as
        // reachable only when it sits under one of them. Each top menu's own action name is added
        // too, so a whole menu can be checked as well as a row.
        for (QMenu* m : static_cast<const windowhost::MenuBarOwner&>(w).menuBarMenus()) {
            names << m->menuAction()->objectName();
            walk(m);
        }
        return names;
    }
    // Returns the label texts of the shown field rows, in row order.
    static QStringList visibleRows(const frmMainQV& w) {
        QStringList out;
        // Index 0 is never visited. Row 1 is visited but stays hidden, so in practice the list
        // starts with the first defined field.
        for (int i = 1; i < workspace::kFieldRows; ++i) {
            if (!child<QLabel>(w, "Label1", i)->isHidden()) out << child<QLabel>(w, "Label1", i)->text();
            // A row is a text box or a drop-down, never both at once. This check runs on every
            // call, so each test that reads the rows also checks it for every row.
            EXPECT_FALSE(!child<QLineEdit>(w, "Text1", i)->isHidden() &&
                         !child<QComboBox>(w, "Combo1", i)->isHidden())
                << "row " << i;
        }
        return out;
    }
    // Titles are taken as they stand, mnemonic ampersands included, so they are compared with
    // lists such as "&File" character for character.
    QStringList barTitles() {
        QStringList out;
        for (QAction* a : main().menuBar()->actions())
            out << a->text();
        return out;
    }
};

// The suite runs once per database kind in the list, and here that is SQLite only. dbKindName
// gives the instance its name in the test output.
INSTANTIATE_TEST_SUITE_P(Db, WindowTest, ::testing::Values(DbKind::SQLite), dbKindName);

// A transfer window with a menu bar of its own, as the DocuShare browser
// has: its File menu's Close closes it.
class TransferWindow : public QWidget, public windowhost::MenuBarOwner {
public:
    // Close closes the parent widget, not this one, so the frame the window sits in closes with
    // it. The window must have a parent by the time Close is triggered.
    TransferWindow() {
        file_ = new QMenu(QStringLiteral("&File"), this);
        connect(file_->addAction(QStringLiteral("&Close")), &QAction::triggered, this,
                [this] { parentWidget()->close(); });
    }
    // The main window shows just this one menu while the window is active, so its File menu holds
    // Close alone.
    QList<QMenu*> menuBarMenus() const override { return {file_}; }

private:
    // Parented to the window, so it is deleted together with it.
    QMenu* file_;
};

// With no folder field defined, no row shows and the frame keeps its drawn height of 4455 twips.
TEST_P(WindowTest, NoFolderFieldLeavesTheDrawnPanel) {
    frmMainQV& w = open();
    EXPECT_TRUE(visibleRows(w).isEmpty());
    EXPECT_EQ(w.layoutModel().fraFolder.height, 4455);
    // The model's twips and the widget's pixels are both checked, so the layout and the widget
    // cannot drift apart.
    EXPECT_EQ(child<QGroupBox>(w, "fraFolder")->height(), px(w, 4455));
    // No row exists in tblRetLookup here. In the fifteen-field test a single lookup row makes this
    // combo appear.
    EXPECT_TRUE(child<QComboBox>(w, "cboFolType")->isHidden());
}

TEST_P(WindowTest, RowsFollowTheFieldDefinitions) {
    // The padded values " Acme" and "Zeta  " check trimming, and their order checks sorting. The
    // length of 20 is given but not checked.
    addFolderField(QStringLiteral("CLIENT"), QStringLiteral("Text"), 20, {QStringLiteral("Zeta  "), QStringLiteral(" Acme")});
    addFolderField(QStringLiteral("OPENED"), QStringLiteral("Date"));
    frmMainQV& w = open();
    // Fields fill the rows in the order they were defined: CLIENT lands in row 2 and OPENED in row
    // 3, because row 1 belongs to the folder number.
    EXPECT_EQ(visibleRows(w), (QStringList{"CLIENT", "OPENED"}));
    // Row 1 holds the folder number and is never shown.
    EXPECT_TRUE(child<QLineEdit>(w, "Text1", 1)->isHidden());
    EXPECT_TRUE(child<QLabel>(w, "Label1", 1)->isHidden());
    // A field with values is a drop-down, values trimmed and sorted, a blank last.
    ASSERT_FALSE(child<QComboBox>(w, "Combo1", 2)->isHidden());
    EXPECT_TRUE(child<QLineEdit>(w, "Text1", 2)->isHidden());
    QStringList items;
    for (int i = 0; i < child<QComboBox>(w, "Combo1", 2)->count(); ++i)
        items << child<QComboBox>(w, "Combo1", 2)->itemText(i);
    // "Acme" sorts before "Zeta", both trimmed, and then comes one single-space item as the blank
    // choice at the end.
    EXPECT_EQ(items, (QStringList{"Acme", "Zeta", " "}));
    // Row 3 holds the Date field, which takes 10 characters and cannot be typed into.
    EXPECT_EQ(child<QLineEdit>(w, "Text1", 3)->maxLength(), 10);
    EXPECT_TRUE(child<QLineEdit>(w, "Text1", 3)->isReadOnly());
    // With two fields the frame shrinks from 4455 to 2300 twips.
    EXPECT_EQ(w.layoutModel().fraFolder.height, 2300);
    EXPECT_EQ(child<QGroupBox>(w, "fraFolder")->height(), px(w, 2300));
}

TEST_P(WindowTest, FifteenFieldsAndTheFolderTypeRow) {
    // Field i lands in row i + 1 with length 10 + i. Field 1 gives row 2 a maxLength of 11. Field
    // 2 is an Integer of length 12, yet row 3 reads 9, so an integer row does not take the length
    // from its definition.
    for (int i = 1; i <= 15; ++i)
        addFolderField(QStringLiteral("FIELD %1").arg(i), i == 2 ? QStringLiteral("Integer") : QStringLiteral("Text"),
                       10 + i);
    // One retention lookup row is enough to show the folder-type row, with "Lease" as its first
    // item.
    conn().exec(QStringLiteral("INSERT INTO tblRetLookup (FolType, RetPeriod, UseRet) VALUES ('Lease', 5, 1)"));
    frmMainQV& w = open();
    EXPECT_EQ(visibleRows(w).size(), 15);
    // The fifteenth field sits in row 16, the last row the loop below checks.
    EXPECT_EQ(child<QLabel>(w, "Label1", 16)->text(), QStringLiteral("FIELD 15"));
    EXPECT_EQ(child<QLineEdit>(w, "Text1", 2)->maxLength(), 11);
    EXPECT_EQ(child<QLineEdit>(w, "Text1", 3)->maxLength(), 9);
    EXPECT_FALSE(child<QComboBox>(w, "cboFolType")->isHidden());
    EXPECT_FALSE(child<QLabel>(w, "lblFolType")->isHidden());
    EXPECT_EQ(child<QComboBox>(w, "cboFolType")->itemText(0), QStringLiteral("Lease"));
    // Fifteen rows grow the frame to 5940 twips, more than the 4455 it has with none.
    EXPECT_EQ(w.layoutModel().fraFolder.height, 5940);
    // Every row inside the frame, none over the next.
    for (int i = 3; i <= 16; ++i)
        EXPECT_GE(child<QLineEdit>(w, "Text1", i)->geometry().top(),
                  child<QLineEdit>(w, "Text1", i - 1)->geometry().bottom())
            << i;
    // The expiry checkbox's bottom is compared with the frame's height, which puts it inside the
    // frame as long as the checkbox is a direct child of the frame.
    EXPECT_LE(child<QCheckBox>(w, "chkExpires")->geometry().bottom(),
              child<QGroupBox>(w, "fraFolder")->height());
}

// A lookup row exists here as well, yet the type row stays hidden because the folder already has
// its row in tblArch.
TEST_P(WindowTest, FolderTypeRowStaysHiddenForAFolderWithAnExpiryRow) {
    conn().exec(QStringLiteral("INSERT INTO tblRetLookup (FolType, RetPeriod, UseRet) VALUES ('Lease', 5, 1)"));
    const qint32 folder = addFolder();
    // DocID 0 attaches the tblArch row to the folder itself rather than to one of its documents.
    conn().exec(QStringLiteral("INSERT INTO tblArch (MainID, DocID, Arch) VALUES (?, 0, 0)"), {folder});
    // The folder is set both in the handover and as open's argument, so either route to the
    // current folder leads to this one.
    s().handover.CurrentMainID = folder;
    frmMainQV& w = open(folder);
    EXPECT_TRUE(child<QComboBox>(w, "cboFolType")->isHidden());
    EXPECT_TRUE(child<QLabel>(w, "lblFolType")->isHidden());
}

// The design state as a non-administrator first sees it, with no folder or document loaded.
TEST_P(WindowTest, DesignStates) {
    s().rights.PermAdmin = false;
    frmMainQV& w = open();
    const QSet<QString> seen = reachable(w);
    // Hidden means absent from every bar menu, which is stronger than disabled. Shown rows must be
    // present, though not necessarily enabled.
    for (const char* hidden : {"mnuBar1", "mnuBar8", "mnuGoto", "mnuDSArchive", "mnuActiveDisk"})
        EXPECT_FALSE(seen.contains(QString::fromLatin1(hidden))) << hidden;
    for (const char* shown : {"mnuDSUpload", "mnuMV", "mnuExit", "mnuThumb", "mnuTV", "mnuAbout", "mnuCustom"})
        EXPECT_TRUE(seen.contains(QString::fromLatin1(shown))) << shown;
    EXPECT_TRUE(child<QPushButton>(w, "cmdFind")->isHidden());
    EXPECT_TRUE(child<QPushButton>(w, "cmdDocSearch")->isHidden());
    // These editing and export rows sit in the menus but are switched off for this user.
    for (QAction* off :
         {child<QAction>(w, "mnuNew"), child<QAction>(w, "mnuEmail"), child<QAction>(w, "mnuExport"),
          child<QAction>(w, "mnuInsertTif"), child<QAction>(w, "mnuAppendTif"),
          child<QAction>(w, "mnuDelCur"), child<QAction>(w, "mnuAddFol")})
        EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
    // The row and the page view agree on scaling to gray even while the view is hidden for lack of
    // a page.
    EXPECT_TRUE(child<QAction>(w, "mnuScaleToGray")->isChecked());
    EXPECT_TRUE(pageView(w).scaleToGray());
    EXPECT_TRUE(pageView(w).isHidden());
    // In the full edition the Version menu is on. The Viewer-edition test below expects it off.
    EXPECT_TRUE(child<QAction>(w, "mnuVer")->isEnabled());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Mirl 2004"));
    EXPECT_EQ(child<QPushButton>(w, "cmdAdd")->text(), QStringLiteral("&Add"));
    EXPECT_FALSE(child<QPushButton>(w, "cmdAdd")->isEnabled());
    EXPECT_EQ(child<QAction>(w, "mnuViewToolbox")->text(), QStringLiteral("&View Toolbox..."));
    // The main window shows the workspace open.
    EXPECT_TRUE(main().mnuAddFolder2->isChecked());
    EXPECT_FALSE(main().button(1)->isEnabled());
}

// Dropping tblRetLookup makes the start-up query fail. The load must then raise exactly one box,
// carrying the "FrmLd: " prefix, rather than a chain of them.
TEST_P(WindowTest, ABrokenStartQueryGivesOneBox) {
    conn().exec(QStringLiteral("DROP TABLE tblRetLookup"));
    prompt->answer(1, QStringLiteral("FrmLd: "));
    open();
    ASSERT_EQ(prompt->boxes().size(), 1);
    EXPECT_TRUE(prompt->boxes().first().text.startsWith(QStringLiteral("FrmLd: ")));
}

// 19 toolbar entries in all. The three listed indexes are separators, and the rest are reached by
// key below.
TEST_P(WindowTest, ToolbarKeysReachTheirCommands) {
    frmMainQV& w = open();
    ASSERT_EQ(child<QToolBar>(w, "Toolbar1")->actions().size(), 19);
    for (int i : {4, 13, 15})
        EXPECT_TRUE(toolbarButton(w, i)->isSeparator()) << i;
    // While recording, each command adds its name to this list instead of running, so one trigger
    // should add exactly one name.
    QStringList& ran = recordCommands();
    const struct {
        const char* key;
        const char* command;
    } keys[] = {{"AddFolder", "AddClick"},     {"Select", "frmSelect"},     {"Search", "frmSearch"},
                {"Annotate", "ViewToolbox"},   {"RotateLeft", "mnuRotLeft"}, {"RotateRight", "mnuRotRight"},
                {"ZoomIn", "mnuZoomIn"},       {"ZoomOut", "mnuZoomOut"},   {"PreviousPage", "PrevPage"},
                {"NextPage", "NextPage"},      {"Docushare", "mnuDSUpload"}, {"iManage", "mnuIM"},
                {"SharePoint", "mnuSP"},       {"Workflow", "mnuWorkflow"}, {"MirlVault", "mnuMV"}};
    // The list is cleared per key, so a key that runs two commands, or none, fails on its own
    // line.
    for (const auto& k : keys) {
        ran.clear();
        child<QAction>(w, QString::fromLatin1(k.key))->trigger();
        EXPECT_EQ(ran, QStringList{QString::fromLatin1(k.command)}) << k.key;
    }
    // Print only while a page is shown; keys are compared exactly.
    ran.clear();
    // With no page on show, Print records nothing.
    child<QAction>(w, QStringLiteral("Print"))->trigger();
    // ButtonClick is called through the meta-object, as a slot taking a QString. "addfolder"
    // differs from "AddFolder" only in case, and an empty key matches nothing, so neither may run
    // a command.
    for (const QString& key : {QStringLiteral("addfolder"), QString()})
        QMetaObject::invokeMethod(&w, "ButtonClick", Q_ARG(QString, key));
    EXPECT_TRUE(ran.isEmpty());
}

TEST_P(WindowTest, MenuRowsAndButtonsReachTheirCommands) {
    // An administrator with an annotated document of three pages on show
    // finds every row and button on but those of the versions view and of
    // the folder's expiry, which follow below in their own states.
    const qint32 folder = addFolder();
    const qint32 doc = addDocument(folder);
    const QString stored = storeTiff(folder, QStringLiteral("d.tif"), 3);
    addFileRow(doc, stored);
    {
        // The scope closes the TIFF after saving, so the annotation is on disk before the
        // workspace opens the document.
        imaging::TiffFile f(store + stored);
        imaging::Mark m;
        m.kind = imaging::MarkKind::FilledRect;
        m.rect = QRect(20, 20, 40, 30);
        imaging::PageAnnotations marks;
        marks.add(QStringLiteral("Annotations 1"), m);
        f.setAnnotations(1, marks);
        f.save();
    }
    frmMainQV& w = open(folder, doc);
    QStringList& ran = recordCommands();
    // Kept so recording can be switched off while the versions view and the expiry state are
    // reached as a user would, and then switched back on.
    const auto hook = w.commandHook;
    // A gtest ASSERT inside a lambda returns only from the lambda. A disabled control therefore
    // fails and skips its own check, while the loop goes on to the next control.
    const auto reaches = [&](auto* control, const char* command) {
        ran.clear();
        ASSERT_TRUE(control->isEnabled()) << control->objectName().toStdString();
        // decltype(control) is the pointer type itself, so actions are triggered directly and
        // buttons are clicked the way a user clicks them.
        if constexpr (std::is_same_v<decltype(control), QAction*>)
            control->trigger();
        else
            user::click(control);
        EXPECT_EQ(ran, QStringList{QString::fromLatin1(command)}) << control->objectName().toStdString();
    };
    // Several rows share a command: Insert from Scan and Append from Scan both record
    // InsertFromScan, and mnuThumb records ThumbnailView.
    const QList<QPair<QAction*, const char*>> rows = {
        {child<QAction>(w, "mnuFolder"), "AddClick"},
        {child<QAction>(w, "mnuDocument"), "AddRec"},
        {child<QAction>(w, "mnuDSUpload"), "mnuDSUpload"},
        {child<QAction>(w, "mnuMV"), "mnuMV"},
        {child<QAction>(w, "mnuIM"), "mnuIM"},
        {child<QAction>(w, "mnuSP"), "mnuSP"},
        {child<QAction>(w, "mnuWorkflow"), "mnuWorkflow"},
        {child<QAction>(w, "mnuEmailDoc"), "EmailDoc"},
        {child<QAction>(w, "mnuEmailFolder"), "EmailFolder"},
        {child<QAction>(w, "mnuViewMedia"), "mnuViewMedia"},
        {child<QAction>(w, "mnuPrintDoc"), "PrintDoc"},
        {child<QAction>(w, "mnuPrintFolder"), "PrintFolder"},
        {child<QAction>(w, "mnuSelectScanner"), "SelectScanner"},
        {child<QAction>(w, "mnuScanPref"), "ScannerPref"},
        {child<QAction>(w, "mnuScaleToGray"), "mnuScaleToGray"},
        {child<QAction>(w, "mnuFirst"), "FirstPage"},
        {child<QAction>(w, "mnuPrev"), "PrevPage"},
        {child<QAction>(w, "mnuNext"), "NextPage"},
        {child<QAction>(w, "mnuLast"), "LastPage"},
        {child<QAction>(w, "mnuDelPage"), "mnuDelPage"},
        {child<QAction>(w, "mnuRotLeft"), "mnuRotLeft"},
        {child<QAction>(w, "mnuRotRight"), "mnuRotRight"},
        {child<QAction>(w, "mnuFlip"), "mnuFlip"},
        {child<QAction>(w, "mnuInsertScan"), "InsertFromScan"},
        {child<QAction>(w, "mnuInsertFile"), "mnuInsertFile"},
        {child<QAction>(w, "mnuAppendScan"), "InsertFromScan"},
        {child<QAction>(w, "mnuAppendFile"), "mnuAppendFile"},
        {child<QAction>(w, "mnuNewVer"), "mnuNewVer"},
        {child<QAction>(w, "mnuShowVer"), "mnuShowVer"},
        {child<QAction>(w, "mnuZoomIn"), "mnuZoomIn"},
        {child<QAction>(w, "mnuZoomOut"), "mnuZoomOut"},
        {child<QAction>(w, "mnuFitHeight"), "mnuFitHeight"},
        {child<QAction>(w, "mnuFitWidth"), "mnuFitWidth"},
        {child<QAction>(w, "mnuBestFit"), "mnuBestFit"},
        {child<QAction>(w, "mnuActualSize"), "mnuActualSize"},
        {child<QAction>(w, "mnuThumb"), "ThumbnailView"},
        {child<QAction>(w, "mnuZoom25"), "mnuZoom25"},
        {child<QAction>(w, "mnuZoom400"), "mnuZoom400"},
        {child<QAction>(w, "mnuCustom"), "mnuCustom"},
        {child<QAction>(w, "mnuViewToolbox"), "ViewToolbox"},
        {child<QAction>(w, "mnuDeleteSelected"), "mnuDeleteSelected"},
        {child<QAction>(w, "mnuHideAnnot"), "mnuHideAnnot"},
        {child<QAction>(w, "mnuBurnIn"), "BurnIn"},
        {child<QAction>(w, "mnuSel"), "mnuSel"},
        {child<QAction>(w, "mnuSrch"), "mnuSrch"},
        {child<QAction>(w, "mnuTH"), "mnuTH"},
        {child<QAction>(w, "mnuTV"), "mnuTV"},
        {child<QAction>(w, "mnuHelpT"), "mnuHelpT"},
        {child<QAction>(w, "mnuAbout"), "mnuAbout"},
        {child<QAction>(w, "mnuExit"), "mnuExit"}};
    for (const auto& [row, command] : rows)
        reaches(row, command);
    const QList<QPair<QPushButton*, const char*>> buttons = {
        {child<QPushButton>(w, "cmdAdd"), "AddClick"},
        {child<QPushButton>(w, "cmdUpdate"), "cmdUpdate"},
        {child<QPushButton>(w, "cmdDelete"), "DeleteClick"},
        {child<QPushButton>(w, "cmdRefresh"), "RefreshFolders"},
        {child<QPushButton>(w, "cmdAddRec"), "AddRec"},
        {child<QPushButton>(w, "cmdUpdateRec"), "cmdUpdateRec"},
        {child<QPushButton>(w, "cmdDeleteRec"), "cmdDeleteRec"},
        {child<QPushButton>(w, "cmdFirstPage"), "FirstPage"},
        {child<QPushButton>(w, "cmdPreviousPage"), "PrevPage"},
        {child<QPushButton>(w, "cmdNextPage"), "mnuNextClick"},
        {child<QPushButton>(w, "cmdLastPage"), "cmdLastPage"}};
    // The Next Page button records mnuNextClick, while the mnuNext row records NextPage, so each
    // mapping is checked on its own.
    for (const auto& [b, command] : buttons)
        reaches(b, command);

    // The versions view and a new folder's expiry, each reached as the user
    // reaches it while the commands run.
    w.commandHook = nullptr;
    ASSERT_TRUE(user::chooseMenu(&main(), {QStringLiteral("Version"), QStringLiteral("Show Versions")}));
    // The Version menu is opened as a user would open it, then closed again before mnuDelCur is
    // triggered through the hook.
    ASSERT_TRUE(user::chooseMenu(&main(), {QStringLiteral("Version")}));
    child<QMenu>(w, "mnuVer")->close();
    w.commandHook = hook;
    reaches(child<QAction>(w, "mnuDelCur"), "DelCurVer");

    w.commandHook = nullptr;
    // Add starts a new folder and the expiry checkbox is ticked for real, which is the state in
    // which cmdCalendar must be enabled.
    user::click(child<QPushButton>(w, "cmdAdd"));
    user::click(child<QCheckBox>(w, "chkExpires"));
    w.commandHook = hook;
    reaches(child<QPushButton>(w, "cmdCalendar"), "cmdCalendar");
    // No row does nothing silently and none runs twice.
    EXPECT_TRUE(loaded());
}

TEST_P(WindowTest, TheMainWindowShowsTheWorkspaceMenusWhileItIsActive) {
    // The main window's own titles are taken before any child window exists, as the reference for
    // every later comparison.
    const QStringList own = barTitles();
    ASSERT_FALSE(own.isEmpty());
    // A plain widget that is not a MenuBarOwner, so while it is active the bar falls back to the
    // main window's own menus.
    registry.addWindow(QStringLiteral("frmSelect"), [](windowhost::WindowContext&) -> QWidget* {
        auto* w = new QWidget;
        w->setWindowTitle(QStringLiteral("Select"));
        return w;
    });
    frmMainQV& w = open();
    const QStringList workspaceBar = {"&File", "View", "&Page", "Version", "&Zoom", "Annotation", "Window", "Help"};
    EXPECT_EQ(barTitles(), workspaceBar);

    // Showing the other window makes it active, and the bar follows the active window.
    QWidget* other = main().ShowWindow(QStringLiteral("frmSelect"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(barTitles(), own);

    // Making the workspace's frame active again brings its eight menus back.
    main().mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w.parentWidget()));
    EXPECT_EQ(barTitles(), workspaceBar);
    // The main window's rows can still be switched meanwhile.
    static_cast<workspace::WorkspaceHost&>(w).EnableAdmin(false);
    EXPECT_FALSE(main().mnuOptions->isEnabled());
    main().UnloadWindow(QStringLiteral("frmMainQV"));
    // The workspace is deleted later through a DeferredDelete event, so the queue is flushed
    // before the bar is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(barTitles(), own);
}

TEST_P(WindowTest, AfterATransferWindowClosesTheBarIsTheWorkspacesAgain) {
    registry.addWindow(QStringLiteral("frmDocuShare"),
                       [](windowhost::WindowContext&) { return new TransferWindow; });
    registry.addWindow(QStringLiteral("frmSearch"), [](windowhost::WindowContext&) { return new QWidget; });
    // A window opened before the workspace: it stays behind.
    main().ShowWindow(QStringLiteral("frmSearch"));
    frmMainQV& w = open();
    s().handover.DSLoggedIn = true; // logged on to DocuShare: the row opens the browser
    // Reads the enabled rows of the bar's first menu, whichever window the bar currently belongs
    // to.
    const auto fileRows = [this] { return user::enabledRows(main().menuBar()->actions().value(0)->menu()); };
    const QStringList workspaceFile = fileRows();
    ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Upload to DocuShare"}));
    // While the transfer window is active, its File menu, holding only Close, replaces the
    // workspace's.
    ASSERT_EQ(fileRows(), QStringList{QStringLiteral("Close")});
    ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Close"}));
    // Deletes are flushed first, then the remaining events, so activation and the rebuilt bar have
    // settled before anything is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(main().mdiArea()->activeSubWindow(), w.parentWidget()) << "the workspace that opened it";
    EXPECT_EQ(barTitles(), (QStringList{"&File", "View", "&Page", "Version", "&Zoom", "Annotation", "Window", "Help"}));
    EXPECT_EQ(fileRows(), workspaceFile);
    // DSLoggedIn is now set, yet the workspace's File menu must not offer Log Out.
    EXPECT_FALSE(fileRows().contains(QStringLiteral("Log Out")));
    // Back from a window of another program part (a connector's dialog).
    {
        // The scripted modal accepts the next dialog that runs, so execModal returns at once.
        // Afterwards the workspace must still be active and its File menu unchanged.
        ScriptedModal modal;
        modal.then(QString(), [](QDialog& d) { d.accept(); });
        QDialog other;
        ui::execModal(other);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(fileRows(), workspaceFile);
    EXPECT_EQ(main().mdiArea()->activeSubWindow(), w.parentWidget());
}

TEST_P(WindowTest, ClosingGivesTheMainWindowsScannerRowsByTheScanRight) {
    // Each pass opens the workspace and closes it through File, Close, once without and once with
    // the scan right.
    for (const bool scan : {false, true}) {
        SCOPED_TRACE(scan);
        s().rights.PermAdmin = false;
        s().rights.PermAdd = true;
        s().rights.PermScan = scan;
        open();
        ASSERT_TRUE(user::chooseMenu(&main(), {"File", "Close"}));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // loaded() is null once the deferred delete has run, so the next pass opens a fresh
        // workspace.
        ASSERT_EQ(loaded(), nullptr);
        const QStringList rows = user::enabledRows(main().menuBar()->actions().value(0)->menu());
        // After the workspace closes, the main window's scanner rows are enabled exactly when
        // PermScan is set.
        EXPECT_EQ(rows.contains(QStringLiteral("Select Scanner")), scan) << rows.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(rows.contains(QStringLiteral("Scan Preference")), scan);
    }
}

TEST_P(WindowTest, EnterOnAFocusedButtonPressesThatButtonNotTheDefault) {
    const qint32 folder = addFolder();
    frmMainQV& w = open(folder);
    // MainID rows before the attempt, to show later that no folder was inserted.
    const QStringList before = rows(QStringLiteral("select MainID from tblMain"));
    // A new folder: Update is the default button, Add reads Cancel.
    ASSERT_TRUE(user::click(child<QPushButton>(w, "cmdAdd")));
    ASSERT_EQ(child<QPushButton>(w, "cmdAdd")->text(), QStringLiteral("Cancel"));
    ASSERT_TRUE(child<QPushButton>(w, "cmdUpdate")->isDefault());
    // The user tabs to Cancel and presses Enter: the new folder is dropped.
    ASSERT_TRUE(user::pressEnter(child<QPushButton>(w, "cmdAdd")));
    EXPECT_EQ(child<QPushButton>(w, "cmdAdd")->text(), QStringLiteral("&Add"));
    EXPECT_EQ(rows(QStringLiteral("select MainID from tblMain")), before);
}

TEST_P(WindowTest, TheAnnotationPaletteShowsItsTitleBesideTheWorkspace) {
    const qint32 folder = addFolder();
    const qint32 doc = addDocument(folder);
    addFileRow(doc, storeTiff(folder, QStringLiteral("a.tif"), 1));
    frmMainQV& w = open(folder, doc);
    ASSERT_TRUE(user::chooseMenu(&main(), {"Annotation", "View Toolbox"}));
    auto* palette = pageView(w).findChild<imageview::AnnotationPalette*>();
    ASSERT_NE(palette, nullptr);
    ASSERT_TRUE(palette->isVisible());
    // No part of the palette's title may be cut.
    EXPECT_EQ(cutTitle(*palette), QString());
    // Beside the workspace's frame or over its page, and on the screen.
    const QWidget* frame = w.parentWidget();
    // The frame's rectangle in global coordinates, the same coordinates as the palette's
    // frameGeometry.
    const QRect workspace(frame->mapToGlobal(QPoint(0, 0)), frame->size());
    const QRect placed = palette->frameGeometry();
    // Allows 10 pixels on each side, plus the palette's width on the right. For a frame at 100,100
    // of 800x600 and a palette 200 wide, the accepted area runs from 90,90 to 1110,710.
    EXPECT_TRUE(workspace.adjusted(-10, -10, 10 + placed.width(), 10).contains(placed))
        << placed.x() << "," << placed.y() << " from " << workspace.x() << "," << workspace.y();
    // Besides sitting near the workspace, the palette must lie wholly within the screen's
    // available area.
    EXPECT_TRUE(palette->screen()->availableGeometry().contains(placed))
        << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height() << " screen "
        << palette->screen()->availableGeometry().width() << "x" << palette->screen()->availableGeometry().height();
}

TEST_P(WindowTest, TheViewKeepsItsFitAfterARotationOrADeletedPage) {
    const qint32 folder = addFolder();
    const qint32 doc = addDocument(folder);
    // Tall pages: a turned one is far wider than the view.
    const QString file = store + storeTiff(folder, QStringLiteral("a.tif"), 3);
    // The stored file is rewritten with three pages of the given size, tall as the comment above
    // says.
    test::writePages(file, {1500, 1500, 1500}, 2200);
    // The file row takes the path relative to the store, as storeTiff returns it.
    addFileRow(doc, file.mid(store.size()));
    frmMainQV& w = open(folder, doc);
    imageview::PageView& view = pageView(w);
    // The whole page in the view, and no scroll bar for a pixel.
    const auto wholePage = [&] {
        QCoreApplication::processEvents(); // as the user sees it
        const imaging::PageInfo page = imaging::TiffFile(file).pageInfo(w.pageDocument().page());
        // The size shown is the page's pixels times the zoom percentage over 100, rounded up. The
        // 0.01 taken off first keeps float noise from adding a pixel: 750.004 counts as 751
        // without it, and as 750 with it.
        const QSize shown(qCeil(page.width * view.zoom() / 100.0 - 0.01), qCeil(page.height * view.zoom() / 100.0 - 0.01));
        const bool whole = !view.horizontalScrollBar()->isVisible() && !view.verticalScrollBar()->isVisible() &&
                           shown.width() <= view.viewport()->width() && shown.height() <= view.viewport()->height();
        if (!whole)
            ADD_FAILURE() << "page " << shown.width() << "x" << shown.height() << " in " << view.viewport()->width()
                          << "x" << view.viewport()->height() << " bars " << view.horizontalScrollBar()->isVisible()
                          << view.verticalScrollBar()->isVisible();
        return whole;
    };
    // The document opens in best fit.
    ASSERT_EQ(view.fitMode(), int(imaging::FitBest));
    EXPECT_TRUE(wholePage()) << view.zoom();

    // After a turn the page is far wider than the view, yet best fit remains and the page is still
    // whole.
    ASSERT_TRUE(user::chooseMenu(&main(), {"Page", "Rotate Right"}));
    EXPECT_EQ(view.fitMode(), int(imaging::FitBest));
    EXPECT_TRUE(wholePage()) << view.zoom();

    ASSERT_TRUE(user::chooseMenu(&main(), {"Zoom", "Fit to Width"}));
    {
        ScriptedModal modal;
        // The confirmation is answered with Command1, and the page count going from 3 to 2 shows
        // the page was deleted.
        modal.then<workspace::Confirm>([](workspace::Confirm& d) { user::click(d.Command1); });
        ASSERT_TRUE(user::chooseMenu(&main(), {"Page", "Delete Page"}));
    }
    ASSERT_EQ(w.pageDocument().pageCount(), 2);
    // Deleting a page leaves fit-to-width as it was, and no horizontal bar appears.
    EXPECT_EQ(view.fitMode(), int(imaging::FitWidth));
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.horizontalScrollBar()->isVisible());

    // Best fit chosen again after the deletion still shows the whole page.
    ASSERT_TRUE(user::chooseMenu(&main(), {"Zoom", "Best Fit"}));
    EXPECT_TRUE(wholePage()) << view.zoom();
}

TEST_P(WindowTest, ClosingResetsTheMainWindowAndTheNextUseLoadsAgain) {
    // Set beforehand, so the check below shows that closing clears it.
    s().handover.ShowVersions = true;
    const QStringList own = barTitles();
    QPointer<frmMainQV> first = &open();
    // The mnuExit row closes the workspace.
    child<QAction>(first, "mnuExit")->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(loaded(), nullptr);
    // Gone; a new one may reuse its memory, so addresses prove nothing.
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(main().mdiArea()->subWindowList().isEmpty()) << "the frame goes with the window";
    EXPECT_EQ(barTitles(), own);
    EXPECT_FALSE(main().mnuAddFolder->isChecked());
    EXPECT_FALSE(main().mnuAddFolder2->isChecked());
    EXPECT_TRUE(main().button(1)->isEnabled());
    // Closing resets the handover: versions off and no current folder.
    EXPECT_FALSE(s().handover.ShowVersions);
    EXPECT_EQ(s().handover.CurrentMainID, 0);
    // The main window's rows after the close in the full edition: folder and export rows on,
    // document, workflow and print rows off.
    EXPECT_TRUE(main().mnuNew1->isEnabled());
    EXPECT_TRUE(main().mnuAddFolder->isEnabled());
    EXPECT_FALSE(main().mnuNewDoc->isEnabled());
    EXPECT_FALSE(main().mnuWorkflow->isEnabled());
    EXPECT_FALSE(main().mnuPrint2->isEnabled());
    EXPECT_TRUE(main().mnuExport->isEnabled());
    EXPECT_TRUE(main().mnuTools->isEnabled());
    EXPECT_TRUE(main().mnuOptions->isEnabled());

    // A second open loads a new workspace and marks the main window's row checked again.
    open();
    EXPECT_NE(loaded(), nullptr);
    EXPECT_TRUE(main().mnuAddFolder2->isChecked());
}

TEST_P(WindowTest, ClosingUnderTheViewerTitleLeavesTheMainRows) {
    windowhost::setEdition(windowhost::Edition::Viewer);
    // In the Viewer edition this row is already on before the workspace opens.
    EXPECT_TRUE(main().mnuNewDoc->isEnabled());
    // Switched off by hand, so the checks after closing show that closing under Viewer leaves
    // these two rows as they were.
    main().mnuExport->setEnabled(false);
    main().mnuTools->setEnabled(false);
    const QStringList own = barTitles();
    frmMainQV& w = open();
    // Under Viewer the Version menu is off.
    EXPECT_FALSE(child<QAction>(w, "mnuVer")->isEnabled());
    w.close();
    // Posted events are delivered first. DeferredDelete events are not handled unless that type is
    // named, so the second call runs the delete.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(main().mdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(barTitles(), own);
    EXPECT_TRUE(main().mnuNewDoc->isEnabled());
    EXPECT_FALSE(main().mnuExport->isEnabled());
    EXPECT_FALSE(main().mnuTools->isEnabled());
    EXPECT_TRUE(main().button(1)->isEnabled());
}

// Geometry is stored in twips when the workspace closes, read back on the next open, and skipped
// when the window is minimised or hidden.
TEST_P(WindowTest, GeometryIsStoredOnCloseUnlessMinimised) {
    frmMainQV* w = &open();
    auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    ASSERT_NE(sub, nullptr);
    // The stored defaults: left 1, top 1, 11565 by 8055.
    EXPECT_EQ(sub->geometry(), QRect(px(*w, 1), px(*w, 1), px(*w, 11565), px(*w, 8055)));
    // The splitter opens at 5730 twips, the value stored below as SplitterLeft.
    EXPECT_EQ(child<QWidget>(w, "Picture2")->x(), px(*w, 5730));

    // The position is given in pixels and the size in pixels derived from twips, so the stored
    // width can be checked against 9000.
    sub->setGeometry(40, 30, px(*w, 9000), px(*w, 7500));
    w->close();
    // A fresh Session reads the settings back from storage, so this proves the close wrote them
    // there and not only into the session.
    core::Session stored;
    core::GetSettings(stored.settings);
    EXPECT_EQ(stored.settings.SplitterLeft, QStringLiteral("5730"));
    // Each value must be a plain integer string: "9000" passes, while "9000.5" or " 9000" would
    // not survive the round trip through toInt.
    for (const QString& v : {stored.settings.MainLeft, stored.settings.MainTop, stored.settings.MainWidth, stored.settings.MainHeight})
        EXPECT_EQ(v, QString::number(v.toInt()));
    // Within one pixel's worth of twips. At 15 twips per pixel, anything from 8985 to 9015 passes.
    EXPECT_NEAR(stored.settings.MainWidth.toDouble(), 9000, 1 / w->pixelsPerTwip());
    EXPECT_EQ(s().settings.MainWidth, stored.settings.MainWidth);
    // Deleted before reopening, so the next open builds a new window from the stored values.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Opened again where it was closed.
    w = &open();
    sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    // The pixel rectangle set earlier comes back unchanged.
    EXPECT_EQ(sub->geometry(), QRect(40, 30, px(*w, 9000), px(*w, 7500)));

    // Closed minimised: nothing changes, in the session or in the settings.
    const QString width = s().settings.MainWidth;
    // Closed minimised: neither the session nor the stored settings change.
    sub->showMinimized();
    w->close();
    EXPECT_EQ(s().settings.MainWidth, width);
    core::Session after;
    core::GetSettings(after.settings);
    EXPECT_EQ(after.settings.MainWidth, width);
    EXPECT_EQ(after.settings.MainLeft, stored.settings.MainLeft);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Closed while not on the screen: its frame's size is none the user
    // chose, and nothing is stored either.
    w = &open();
    sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    // Maximised and then hidden, the frame's size is not one the user chose, so the unload must
    // keep the earlier width.
    sub->showMaximized();
    sub->hide();
    main().UnloadWindow(QStringLiteral("frmMainQV"));
    EXPECT_EQ(s().settings.MainWidth, width);
}

// Sessions end maximized on a large screen, or leave a fragment behind: the
// window comes back inside the main window and large enough to show every
// control.
TEST_P(WindowTest, AStoredGeometryComesBackInsideAndWhole) {
    // One folder field gives the workspace a row to lay out in each case.
    addFolderField(QStringLiteral("CLIENT"));
    // Stored values are in twips. defaultSize marks the cases whose stored size is too small,
    // which fall back to the default 11565 by 8055.
    const struct {
        const char* what;
        const char *left, *top, *width, *height;
        bool defaultSize;
    } cases[] = {
        {"a fragment", "1", "1", "2005", "2005", true},
        {"too narrow", "600", "300", "3000", "8055", true},
        {"larger than the main window", "0", "0", "24000", "18000", false},
        {"past the right and bottom edges", "30000", "20000", "9000", "7500", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s().settings.MainLeft = QString::fromLatin1(c.left);
        s().settings.MainTop = QString::fromLatin1(c.top);
        s().settings.MainWidth = QString::fromLatin1(c.width);
        s().settings.MainHeight = QString::fromLatin1(c.height);
        // Each case opens a new folder, and the loop unloads the window at the end.
        frmMainQV& w = open(addFolder());
        QCoreApplication::processEvents();
        auto* sub = qobject_cast<QMdiSubWindow*>(w.parentWidget());
        ASSERT_NE(sub, nullptr);
        // The viewport is the area sub-windows may occupy, so the frame must lie wholly inside it.
        const QRect room = main().mdiArea()->viewport()->rect();
        EXPECT_TRUE(room.contains(sub->geometry())) << sub->geometry().x() << "," << sub->geometry().y() << " "
                                                    << sub->width() << "x" << sub->height();
        if (c.defaultSize) {
            EXPECT_EQ(sub->size(), QSize(px(w, 11565), px(w, 8055)));
        }
        // Every button the workspace shows lies whole inside it.
        for (QPushButton* b : w.findChildren<QPushButton*>()) {
            if (!b->isVisible()) continue;
            // Mapped to the workspace, so buttons nested in frames are checked in the window's own
            // coordinates.
            const QRect inWindow(b->mapTo(&w, QPoint(0, 0)), b->size());
            EXPECT_TRUE(w.rect().contains(inWindow)) << b->objectName().toStdString();
        }
        // Unloaded and deleted so the next case opens with its own stored values.
        main().UnloadWindow(QStringLiteral("frmMainQV"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Opened while another child window is maximized, the window opens
// maximized as well and fills the main window: its stored geometry, which
// has no place there, leaves it as it is.
TEST_P(WindowTest, OpenedWhileAnotherIsMaximizedItFillsTheMainWindow) {
    // A stored geometry that would place the window away from the corner, to show it is ignored.
    s().settings.MainLeft = QStringLiteral("600");
    s().settings.MainTop = QStringLiteral("300");
    s().settings.MainWidth = QStringLiteral("9000");
    s().settings.MainHeight = QStringLiteral("7500");
    // Deleted when closed, so closing it at the end also frees it.
    QMdiSubWindow* other = main().mdiArea()->addSubWindow(new QWidget);
    other->setAttribute(Qt::WA_DeleteOnClose);
    other->showMaximized();
    frmMainQV& w = open();
    QCoreApplication::processEvents();
    auto* sub = qobject_cast<QMdiSubWindow*>(w.parentWidget());
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->isMaximized());
    const QRect room = main().mdiArea()->viewport()->rect();
    // Maximised, the frame fills the viewport exactly instead of taking the stored position.
    EXPECT_EQ(sub->geometry(), room) << "at " << sub->x() << "," << sub->y() << " " << sub->width() << "x"
                                     << sub->height() << " in a main window of " << room.width() << "x"
                                     << room.height();
    other->close();
}

TEST_P(WindowTest, EachEditionKeepsItsOwnGeometry) {
    windowhost::setEdition(windowhost::Edition::Viewer);
    frmMainQV& w = open();
    // The Viewer edition resizes its frame and stores 7000 twips on close.
    qobject_cast<QMdiSubWindow*>(w.parentWidget())->resize(px(w, 7000), px(w, 5000));
    w.close();
    core::Session viewer;
    core::GetSettings(viewer.settings);
    EXPECT_NEAR(viewer.settings.MainWidth.toDouble(), 7000, 1 / w.pixelsPerTwip());
    // After switching to Full, the settings read back are the Full edition's own, still at the
    // default width.
    windowhost::setEdition(windowhost::Edition::Full);
    core::Session full;
    core::GetSettings(full.settings);
    EXPECT_EQ(full.settings.MainWidth, QStringLiteral("11565"));
}

TEST_P(WindowTest, SplitterDragWithTheMouse) {
    frmMainQV& w = open();
    // Picture2 is the splitter bar, and its x is where the drag starts.
    const int start = child<QWidget>(w, "Picture2")->x();
    QTest::mousePress(child<QWidget>(w, "Picture2"), Qt::LeftButton, {}, QPoint(1, 10));
    // The move reports no button changing but the left button held, as a drag does, and lands 600
    // twips right of the press.
    QMouseEvent move(QEvent::MouseMove, QPointF(px(w, 600), 10),
                     child<QWidget>(w, "Picture2")->mapToGlobal(QPointF(px(w, 600), 10)), Qt::NoButton,
                     Qt::LeftButton, {});
    QCoreApplication::sendEvent(child<QWidget>(w, "Picture2"), &move);
    // splitterMoving is 1 while the drag lasts and 0 after the release.
    EXPECT_EQ(w.splitterMoving(), 1);
    // 6330 is 5730 plus the 600 twips moved, within one pixel.
    EXPECT_NEAR(w.layoutModel().picture1.width, 6330, 1 / w.pixelsPerTwip());
    // Picture2 and Frame1 follow the model's new left edges.
    EXPECT_EQ(child<QWidget>(w, "Picture2")->x(), px(w, w.layoutModel().picture2.left));
    EXPECT_GT(child<QWidget>(w, "Picture2")->x(), start);
    EXPECT_EQ(child<QGroupBox>(w, "Frame1")->x(), px(w, w.layoutModel().frame1.left));
    QTest::mouseRelease(child<QWidget>(w, "Picture2"), Qt::LeftButton, {}, QPoint(1, 10));
    EXPECT_EQ(w.splitterMoving(), 0);
    // Moves without a button held change nothing.
    QMouseEvent loose(QEvent::MouseMove, QPointF(-px(w, 600), 10),
                      child<QWidget>(w, "Picture2")->mapToGlobal(QPointF(-px(w, 600), 10)), Qt::NoButton,
                      Qt::NoButton, {});
    // A move to the left with no button held must leave the width at 6330.
    QCoreApplication::sendEvent(child<QWidget>(w, "Picture2"), &loose);
    EXPECT_NEAR(w.layoutModel().picture1.width, 6330, 1 / w.pixelsPerTwip());
}

TEST_P(WindowTest, FieldFocusSelectsAndClearsTheDropDownWhileAnnotating) {
    addFolderField(QStringLiteral("CLIENT"));
    addFolderField(QStringLiteral("REGION"), QStringLiteral("Text"), 20, {QStringLiteral("North")});
    // A page to annotate.
    const qint32 folder = addFolder();
    const qint32 doc = addDocument(folder);
    addFileRow(doc, storeTiff(folder, QStringLiteral("a.tif"), 1));
    frmMainQV& w = open(folder, doc);
    // Row 2 is CLIENT, a text row. Row 3 is REGION, a drop-down with the single value "North".
    child<QLineEdit>(w, "Text1", 2)->setText(QStringLiteral("Acme"));
    // The box gets the focus (not by Tab, which selects by itself).
    const auto focusIn = [&w](int i) {
        // OtherFocusReason keeps Qt's own Tab selection out of it, so any selection comes from the
        // window's handler.
        QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(child<QLineEdit>(w, "Text1", i), &in);
    };
    focusIn(2);
    EXPECT_EQ(child<QLineEdit>(w, "Text1", 2)->selectedText(), QStringLiteral("Acme"));

    // Row 1's combo gets an item and a selection too, to show it is never cleared.
    child<QComboBox>(w, "Combo1", 3)->setCurrentIndex(0);
    child<QComboBox>(w, "Combo1", 1)->addItem(QStringLiteral("x"));
    child<QComboBox>(w, "Combo1", 1)->setCurrentIndex(0);
    focusIn(3);
    // Before annotating, focus leaves the drop-down's choice alone.
    EXPECT_EQ(child<QComboBox>(w, "Combo1", 3)->currentIndex(), 0);
    ASSERT_TRUE(user::chooseMenu(&main(), {"Annotation", "View Toolbox"}));
    // With the toolbox shown, the row's text turns to Hide.
    ASSERT_EQ(child<QAction>(w, "mnuViewToolbox")->text(), QStringLiteral("&Hide Toolbox..."));
    focusIn(3);
    // While annotating, focusing row 3 clears its choice to -1, but row 1 keeps index 0.
    EXPECT_EQ(child<QComboBox>(w, "Combo1", 3)->currentIndex(), -1);
    focusIn(1);
    EXPECT_EQ(child<QComboBox>(w, "Combo1", 1)->currentIndex(), 0);
}

TEST_P(WindowTest, TheViewerEditionLocksEveryEditingCommandWhateverTheRights) {
    windowhost::setEdition(windowhost::Edition::Viewer);
    addDocField(QStringLiteral("TITLE"));
    const qint32 folder = addFolder();
    const qint32 doc = addDocument(folder);
    addFileRow(doc, storeTiff(folder, QStringLiteral("a.tif"), 2));
    // Only the folder is passed, and the check below expects the document open as well.
    frmMainQV& w = open(folder);
    ASSERT_TRUE(w.pageDocument().isOpen());
    // Collects every editing control still enabled, so an empty list means all are locked.
    const auto locked = [&w] {
        QStringList on;
        for (QAction* a : {child<QAction>(w, "mnuNew"), child<QAction>(w, "mnuDSUpload"),
                           child<QAction>(w, "mnuMV"), child<QAction>(w, "mnuIM"), child<QAction>(w, "mnuSP"),
                           child<QAction>(w, "mnuWorkflow"), child<QAction>(w, "mnuEmail"),
                           child<QAction>(w, "mnuExport"), child<QAction>(w, "mnuSelectScanner"),
                           child<QAction>(w, "mnuScanPref"), child<QAction>(w, "mnuDelPage"),
                           child<QAction>(w, "mnuRotLeft"), child<QAction>(w, "mnuRotRight"),
                           child<QAction>(w, "mnuFlip"), child<QAction>(w, "mnuInsertTif"),
                           child<QAction>(w, "mnuAppendTif"), child<QAction>(w, "mnuAnnotation")})
            if (a->isEnabled()) on << a->objectName();
        // Toolbar entries by index, the separators among them left out.
        for (int i : {1, 6, 7, 8, 14, 16, 17, 18, 19})
            if (toolbarButton(w, i)->isEnabled()) on << toolbarButton(w, i)->objectName();
        for (QPushButton* b : {child<QPushButton>(w, "cmdAdd"), child<QPushButton>(w, "cmdUpdate"),
                               child<QPushButton>(w, "cmdDelete"), child<QPushButton>(w, "cmdRefresh"),
                               child<QPushButton>(w, "cmdAddRec"), child<QPushButton>(w, "cmdUpdateRec"),
                               child<QPushButton>(w, "cmdDeleteRec")})
            if (b->isEnabled()) on << b->objectName();
        return on;
    };
    EXPECT_EQ(locked(), QStringList());
    // Viewing commands such as zoom and print stay on.
    EXPECT_TRUE(child<QAction>(w, QStringLiteral("ZoomIn"))->isEnabled());
    EXPECT_TRUE(child<QAction>(w, "mnuPrint")->isEnabled());
    workspace::WorkspaceHost& window = w;
    // The calls that enable controls by the user's rights still leave every editing control off
    // under Viewer.
    window.EnableAdd();
    EXPECT_EQ(locked(), QStringList());
    window.EnableButtons();
    workspaceView(w).EnableDocButtons();
    EXPECT_EQ(locked(), QStringList());
}

TEST_P(WindowTest, TextsFit) {
    addFolderField(QStringLiteral("CLIENT NAME FIELDS"), QStringLiteral("Text"), 50, {QStringLiteral("Acme")});
    addFolderField(QStringLiteral("OPENED"), QStringLiteral("Date"));
    addDocField(QStringLiteral("DOCUMENT TITLE"));
    addDocField(QStringLiteral("DATED"), QStringLiteral("Date"));
    const qint32 folder = addFolder({{QStringLiteral("CLIENT NAME FIELDS"), QStringLiteral("Acme")}});
    addDocument(folder, {{QStringLiteral("DOCUMENT TITLE"), QStringLiteral("Lease")}});
    conn().exec(QStringLiteral("INSERT INTO tblRetLookup (FolType, RetPeriod, UseRet) VALUES ('Lease', 5, 1)"));
    // As users see it: in the main window on a 1280 x 800 screen, at the
    // default font and half as large again.
    main().hide();
    for (double factor : {1.0, 1.5}) {
        SCOPED_TRACE(factor);
        // Scales the default font for this pass only, at 1.0 and then 1.5.
        ScaledFont font(factor);
        shell::mdiMain m(s(), registry);
        m.resize(1280, 800);
        m.show();
        // The folder is set before LoadWindow, which loads that folder's data.
        s().handover.CurrentMainID = folder;
        auto* w = qobject_cast<frmMainQV*>(m.LoadWindow(QStringLiteral("frmMainQV")));
        ASSERT_NE(w, nullptr);
        workspaceView(*w).LoadData(0);
        m.showChild(w);
        // Checks every text in the main window, the workspace included, at this font size.
        expectTextsFit(m);
        // Unloaded and deleted so the next pass starts from a fresh window.
        m.UnloadWindow(QStringLiteral("frmMainQV"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
} // namespace mirl::test
