// The main window's menus, toolbar, permission-driven commands, viewer
// lock-down, toggles and command dispatch, offscreen.

#include "core/Session.h"
#include "core/settings/AppSettings.h"
#include "platform/base/DesktopHelper.h"
#include "platform/imaging/ImageControls.h"
#include "platform/ui/Prompt.h"
#include "windowhost/Edition.h"
#include "windowhost/Help.h"
#include "windowhost/frmAbout.h"
#include "shell/frmAdmin.h"
#include "shell/frmSplash2.h"
#include "shell/mdiMain.h"
#include "tests/shell/main/ShellEnv.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QToolBar>

#include <gtest/gtest.h>

#include <cmath>

using namespace mirl;
using test::ShellEnv;
using test::User;

namespace {

// The fourteen commands that follow the user's rights. The administrator case expects every one
// enabled, in this order, and a log-out is expected to leave none enabled, so the list doubles as
// the full set and the empty set in comparisons.
const QStringList kPermissionCommands = {
    "mnuSetup2",     "mnuAdmin3", "mnuAdmin4", "mnuOptions", "mnuArchive", "mnuArchive2", "mnuAddFolder",
    "mnuAddFolder2", "mnuScan",   "mnuScan2",  "mnuIndex",   "mnuIndex2",  "mnuExport",   "mnuExport2"};

// Looks an action up by object name among all of the main window's children. A missing name is
// recorded with EXPECT rather than ASSERT, so the test goes on and the caller receives null.
QAction* act(shell::mdiMain& m, const QString& name) {
    QAction* a = m.findChild<QAction*>(name);
    EXPECT_NE(a, nullptr) << name.toStdString();
    return a;
}

// Keeps the given order and drops the disabled names, so results compare directly with expected
// lists. For example, a user with only the archive right gives {"mnuArchive", "mnuArchive2"} out
// of the fourteen permission commands.
QStringList enabledOf(shell::mdiMain& m, const QStringList& names) {
    QStringList on;
    for (const QString& n : names)
        if (act(m, n)->isEnabled()) on << n;
    return on;
}

// Delivers pending deleteLater requests at once, without running an event loop. A closed subwindow
// therefore has been deleted, and its effects have landed, before the next check.
void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Runs with no database and no log-in, so it checks the state straight from construction: the
// visible menu titles, which named actions start disabled, which actions no user can reach, and
// the toolbar's buttons.
TEST(MainWindow, MenuRowsAtCreation) {
    ShellEnv env;
    auto m = env.makeMain();
    QStringList bar;
    for (QAction* a : m->menuBar()->actions())
        if (a->isVisible()) bar << a->text();
    EXPECT_EQ(bar, (QStringList{"&File", "&Options", "Tools", "&Window", "&Help"}));

    // Only named actions count. The list is de-duplicated so that a name carried by more than one
    // action appears once, and sorted so the comparison does not depend on creation order.
    QStringList disabled;
    for (QAction* a : m->findChildren<QAction*>())
        if (!a->isEnabled() && !a->objectName().isEmpty()) disabled << a->objectName();
    disabled.removeDuplicates();
    disabled.sort();
    EXPECT_EQ(disabled, (QStringList{"mnuAddFolder", "mnuAddFolder2", "mnuAdmin4", "mnuArchive",
                                     "mnuArchive2", "mnuExport", "mnuExport2", "mnuIndex", "mnuIndex2",
                                     "mnuOptions", "mnuScan", "mnuScan2"}));
    // Rows that are never shown: in no menu the user can open.
    QStringList reachable;
    // std::function lets the lambda call itself for submenus. It collects the object name of every
    // action in each menu reachable from the menu bar and from the document (context) menu.
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        for (QAction* a : menu->actions()) {
            reachable << a->objectName();
            if (a->menu()) walk(a->menu());
        }
    };
    for (QAction* a : m->menuBar()->actions())
        walk(a->menu());
    walk(m->documentMenu());
    // These actions exist as members of the main window but must sit in no menu a user can open.
    for (QAction* never :
         {m->mnuNew1, m->mnuNew, m->mnuWorkflow, m->mnuEmail, m->mnuAd, m->mnuPrint2, m->mnuSetup2,
          m->mnuSetup, m->mnuCommit2, m->mnuActiveDisk2, m->mnuPopUp, m->mnuAdmin3})
        EXPECT_FALSE(reachable.contains(never->objectName())) << never->objectName().toStdString();
    EXPECT_FALSE(reachable.contains("mnuDocument"));
    EXPECT_TRUE(reachable.contains("mnuViewer2"));
    EXPECT_EQ(m->documentMenu()->title(), "Document");

    QStringList keys, tips;
    // The toolbar's keys and tooltips are compared in order, so the button order matters as well
    // as the set.
    for (QAction* b : m->Toolbar1->actions()) {
        keys << b->objectName();
        tips << b->toolTip();
    }
    EXPECT_EQ(keys, (QStringList{"AddFolder", "Select", "Search", "DocuShare", "SharePoint2"}));
    EXPECT_EQ(tips, (QStringList{"Add Folder", "Select Documents", "Search Documents", "DocuShare",
                                 "Upload to SharePoint"}));
}

// Each log-in sets the permission-driven commands from the new user's flags
// alone, disabling what the previous user had; a log-out disables them all.
TEST(MainWindow, PermissionCommandsFollowEveryLogIn) {
    // Each case names a user, built by setting only that user's flags, and the permission commands
    // expected after that user logs in.
    struct Case {
        const char* name;
        User user;
        QStringList enabled;
    };
    User archivist, adder, capture, exporter, admin;
    archivist.arch = true;
    adder.add = true;
    capture.scan = capture.index = true;
    exporter.exp = true;
    admin.admin = true;
    const Case cases[] = {
        {"no rights", User{}, {}},
        {"archive", archivist, {"mnuArchive", "mnuArchive2"}},
        {"add", adder, {"mnuAddFolder", "mnuAddFolder2"}},
        {"scan and index", capture, {"mnuScan", "mnuScan2", "mnuIndex", "mnuIndex2"}},
        {"export", exporter, {"mnuExport", "mnuExport2"}},
        {"administrator", admin, kPermissionCommands},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellEnv env;
        env.openDatabase();
        env.registerLogin();
        auto m = env.makeMain();
        // The first log-in is as administrator, so every permission command is on before the
        // log-out. The second log-in callback snapshots the enabled set while the log-in runs,
        // which is after the log-out, and then hands over to the case's user.
        env.logins.push_back(env.acceptAs(admin));
        QStringList atLogOut;
        const auto next = env.acceptAs(c.user);
        env.logins.push_back([&](windowhost::WindowContext& ctx) {
            atLogOut = enabledOf(*m, kPermissionCommands);
            return next(ctx);
        });
        m->Load();
        // After the administrator's log-in all fourteen commands are enabled. This is the starting
        // point that each later case has to undo.
        EXPECT_EQ(enabledOf(*m, kPermissionCommands), kPermissionCommands);
        m->mnuLogOut->trigger();
        EXPECT_EQ(atLogOut, QStringList{});
        // Only the new user's flags count. The archivist case, coming straight after an
        // administrator, must show just the two archive rows, which proves the previous rights
        // were cleared rather than kept.
        EXPECT_EQ(enabledOf(*m, kPermissionCommands), c.enabled);
        // Commands every user gets back at each log-in; the scanner rows
        // need the Scan right.
        for (QAction* a : {m->mnuTools, m->button(1), m->button(2)})
            EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
        // The scanner rows need the Scan right or the administrator flag. The capture and
        // administrator cases therefore expect them on, and every other case expects them off.
        const bool scans = c.user.scan || c.user.admin;
        for (QAction* a : {m->mnuSelectScanner, m->mnuScanPrefs})
            EXPECT_EQ(a->isEnabled(), scans) << a->objectName().toStdString();
    }
}

// In the Viewer edition the lock-down must survive both the first log-in and a log-out followed by
// a second log-in, even for an administrator.
TEST(MainWindow, ViewerLockDownHoldsAfterEveryLogIn) {
    ShellEnv env;
    windowhost::setEdition(windowhost::Edition::Viewer);
    env.openDatabase();
    env.registerLogin();
    env.registerFakeWindows();
    User admin;
    admin.admin = true;
    env.logins = {env.acceptAs(admin), env.acceptAs(admin)};
    auto m = env.makeMain();
    // The locked set mixes menu actions with the toolbar keys AddFolder, DocuShare and
    // SharePoint2. The open set must stay fully enabled.
    const QStringList locked = {
        "mnuNew1",       "mnuWorkflow", "mnuEmail",      "mnuArchive",   "mnuExport", "mnuSelectScanner",
        "mnuScanPrefs",  "mnuOptions",  "mnuTools",      "mnuAddFolder", "mnuAdmin4", "mnuArchive2",
        "mnuBatchScan2", "mnuExport2",  "mnuAddFolder2", "AddFolder",    "DocuShare", "SharePoint2"};
    const QStringList open = {"mnuSelect2",    "mnuSearch2", "mnuTileHorizontally",
                              "mnuHelpTopics", "mnuAbout",   "mnuLogOut",
                              "mnuExit",       "Select"};
    auto check = [&] {
        EXPECT_EQ(enabledOf(*m, locked), QStringList{});
        EXPECT_EQ(enabledOf(*m, open), open);
    };
    m->Load();
    EXPECT_EQ(m->windowTitle(), "Mirl 2004 Viewer");
    EXPECT_EQ(m->mnuAbout->text(), "About Mirl 2004 Viewer...");
    check();
    m->mnuLogOut->trigger();
    check();
    // The viewer opens no workspace for a new folder from anywhere.
    env.events.clear();
    m->AddFolder();
    m->ButtonClick(QStringLiteral("AddFolder"));
    EXPECT_EQ(env.events, QStringList{});
}

// Each of Search, Select and Add Folder has a window-menu item, a popup item and a toolbar button
// that have to stay in step as its window opens and closes.
TEST(MainWindow, TogglesKeepMarksAndButtons) {
    ShellEnv env;
    env.openDatabase();
    env.registerFakeWindows();
    auto m = env.makeMain();
    m->show();
    // The administrator flag plus ApplyPermissions enables the commands without going through a
    // log-in.
    env.session().rights.PermAdmin = true;
    m->ApplyPermissions();
    // Encodes the three states as letters: W if the window-menu item is checked, P if the popup
    // item is checked, and b or B for an enabled or disabled button. "WPB" is the open window with
    // its button greyed, and "--b" is the closed window.
    auto marks = [&](QAction* windowItem, QAction* popupItem, int button) {
        return QStringLiteral("%1%2%3").arg(windowItem->isChecked() ? "W" : "-",
                                            popupItem->isChecked() ? "P" : "-",
                                            m->button(button)->isEnabled() ? "b" : "B");
    };

    // Search: open and close from the menu, then from the toolbar.
    m->mnuSearch2->trigger();
    // The window-menu item opens Search and the popup item closes it. Either item toggles the same
    // window, and the toolbar key opens it again.
    EXPECT_EQ(marks(m->mnuSearch2, m->mnuSearch, 3), "WPB");
    m->mnuSearch->trigger();
    EXPECT_EQ(marks(m->mnuSearch2, m->mnuSearch, 3), "--b");
    m->ButtonClick(QStringLiteral("Search"));
    EXPECT_EQ(marks(m->mnuSearch2, m->mnuSearch, 3), "WPB");
    EXPECT_EQ(env.events, (QStringList{"load frmSearch", "close frmSearch", "load frmSearch"}));
    // Its own close box clears the marks; Search then opens it again.
    QWidget* search = m->loadedWindow(QStringLiteral("frmSearch"));
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(search->isVisible());
    // The search widget's parent is its QMdiSubWindow. Closing that parent copies the user's close
    // box, which must clear the marks as well.
    qobject_cast<QMdiSubWindow*>(search->parentWidget())->close();
    flushDeletes();
    EXPECT_EQ(marks(m->mnuSearch2, m->mnuSearch, 3), "--b");
    m->ShowSearch();
    EXPECT_EQ(marks(m->mnuSearch2, m->mnuSearch, 3), "WPB");
    EXPECT_TRUE(m->loadedWindow(QStringLiteral("frmSearch"))->isVisible());

    // The select tree shown directly by another window sets nothing; choosing
    // Select then takes the one already shown.
    env.events.clear();
    // A window shown directly by code, not by the command, leaves the marks unset. The event list
    // later shows that Select takes this window instead of loading a second one.
    m->ShowWindow(QStringLiteral("frmSelect"));
    EXPECT_EQ(marks(m->mnuSelect2, m->mnuSelect, 2), "--b");
    m->mnuSelect->trigger();
    EXPECT_EQ(marks(m->mnuSelect2, m->mnuSelect, 2), "WPB");
    m->mnuSelect2->trigger();
    EXPECT_EQ(marks(m->mnuSelect2, m->mnuSelect, 2), "--b");
    EXPECT_EQ(env.events, (QStringList{"load frmSelect", "close frmSelect"}));

    // Add Folder opens the workspace on no folder, ready for a new one.
    env.events.clear();
    // A current folder and document are set first, so the check that CurrentDocID drops to 0 shows
    // that Add Folder starts on no folder.
    env.session().handover.CurrentMainID = 7;
    env.session().handover.CurrentDocID = 9;
    m->ButtonClick(QStringLiteral("AddFolder"));
    EXPECT_EQ(marks(m->mnuAddFolder2, m->mnuAddFolder, 1), "WPB");
    EXPECT_EQ(env.session().handover.CurrentDocID, 0);
    m->mnuAddFolder2->trigger();
    EXPECT_EQ(marks(m->mnuAddFolder2, m->mnuAddFolder, 1), "--b");
    EXPECT_EQ(env.events, (QStringList{"load frmMainQV", "LoadData 0 folder 0", "close frmMainQV"}));
}

// Measures each toolbar button in both states. The disabled picture must stand out from the bar by
// less than 60% as much as the enabled one.
TEST(MainWindow, DisabledToolbarButtonsLookDisabled) {
    ShellEnv env;
    auto m = env.makeMain();
    m->show();
    // How far a button's picture stands out from the bar behind it.
    const auto ink = [](QWidget* b) {
        const QImage img = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int back = qGray(img.pixel(1, 1));
        double sum = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                sum += std::abs(qGray(img.pixel(x, y)) - back);
        return sum / (img.width() * img.height());
    };
    for (int i = 1; i <= 5; ++i) {
        QAction* a = m->button(i);
        SCOPED_TRACE(a->objectName().toStdString());
        QWidget* b = m->Toolbar1->widgetForAction(a);
        ASSERT_NE(b, nullptr);
        a->setEnabled(true);
        const double on = ink(b);
        a->setEnabled(false);
        const double off = ink(b);
        EXPECT_LT(off, on * 0.6) << "on " << on << ", off " << off;
    }
}

// A database opened without its field definitions makes Search and Add Folder each show one
// information box, while Select still loads its window.
TEST(MainWindow, EmptyDatabaseStopsSearchAndAddFolderButNotSelect) {
    ShellEnv env;
    env.openDatabase(false);
    env.registerFakeWindows();
    auto m = env.makeMain();
    const QString empty =
        QStringLiteral("Database is currently empty. Please configure fields using the Field "
                       "Manager in the Administration module.");
    // Prepares OK answers for the two boxes that carry this message. The test then expects exactly
    // two boxes, so Select must show none.
    env.prompt->answer(ui::vbOK, empty).answer(ui::vbOK, empty);
    m->ShowSearch();
    m->AddFolder();
    m->SelectDocs();
    EXPECT_EQ(env.events, QStringList{"load frmSelect"});
    ASSERT_EQ(env.prompt->boxes().size(), 2);
    EXPECT_EQ(ui::iconOf(env.prompt->boxes()[0].style), ui::vbInformation);
    EXPECT_EQ(env.prompt->boxes()[0].title, "Mirl 2004");
}

// Each command is tried twice: once with the fake windows registered, when it must produce exactly
// its events, and once without, when it must do nothing.
TEST(MainWindow, CommandsOpenTheirRegisteredWindows) {
    struct Case {
        const char* item;
        QStringList events;
    };
    const Case cases[] = {
        {"mnuScan", {"load frmBatchInfo"}},
        {"mnuIndex2", {"load frmIndex"}},
        {"mnuManager", {"load frmBatchMgr"}},
        {"mnuJobMan2", {"load frmBatchMgr"}},
        {"mnuViewer", {"load frmViewMedia", "exec frmViewMedia title=Viewer Media", "close frmViewMedia"}},
        {"mnuArchive2", {"load frmArchive", "exec frmArchive expired all", "close frmArchive"}},
        {"mnuAccounts1", {"load frmUsers"}},
    };
    for (bool registered : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.item) + (registered ? " registered" : " missing"));
            ShellEnv env;
            if (registered) env.registerFakeWindows();
            auto m = env.makeMain();
            env.session().rights.PermAdmin = true;
            m->ApplyPermissions();
            act(*m, QString::fromLatin1(c.item))->trigger();
            // A window this build lacks: nothing happens, no box.
            EXPECT_EQ(env.events, registered ? c.events : QStringList{});
        }
    }
}

// The scanner commands work on the main window's own scan control.
TEST(MainWindow, ScannerCommandsUseTheScanControl) {
    // Records the two scanner commands into the test's list. Every other override returns a
    // neutral value, since neither command should need it.
    class FakeScan final : public imaging::ScanControl {
    public:
        explicit FakeScan(QStringList& calls) : calls_(calls) {}
        bool scannerAvailable() override { return true; }
        void selectScanner() override { calls_ << QStringLiteral("select"); }
        void scanPreferences() override { calls_ << QStringLiteral("preferences"); }
        FileAt destination() const override { return {}; }
        void setDestination(const FileAt&) override {}
        long startScan() override { return 0; }

    private:
        QStringList& calls_;
    };
    ShellEnv env;
    auto m = env.makeMain();
    QStringList calls;
    m->setScanControl(std::make_unique<FakeScan>(calls));
    m->mnuSelectScanner->trigger();
    m->mnuScanPrefs->trigger();
    EXPECT_EQ(calls, (QStringList{"select", "preferences"}));
}

// The panel opens only for an administrator, and then either when AdminScreen is "1" or when
// forced. The "ticked" event marks the start-up choice, and the forced case has no tick.
TEST(MainWindow, AdministrativeSettingsPanel) {
    struct Case {
        const char* name;
        bool admin;
        const char* adminScreen;
        bool force;
        QStringList events;
    };
    const Case cases[] = {
        {"not an administrator", false, "1", true, {}},
        {"not asked for", true, "0", false, {}},
        {"shown at start-up",
         true,
         "1",
         false,
         {"load frmAdmin", "close frmMainQV", "exec frmAdmin ticked", "close frmAdmin"}},
        {"forced", true, "0", true, {"load frmAdmin", "close frmMainQV", "exec frmAdmin", "close frmAdmin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellEnv env;
        env.openDatabase();
        env.registerFakeWindows();
        auto m = env.makeMain();
        env.session().rights.PermAdmin = c.admin;
        env.session().rights.PermAdd = true;
        env.session().settings.AdminScreen = QString::fromLatin1(c.adminScreen);
        env.session().rights.ForceAdminPanel = c.force;
        // With PermAdd set, AddFolder opens the workspace first. The panel's closing of frmMainQV
        // then shows in the events, which are cleared so that only ShowAdmin's effects remain.
        m->AddFolder();
        env.events.clear();
        m->ShowAdmin();
        EXPECT_EQ(env.events, c.events);
    }
    // The menu command forces the panel for the rest of the run.
    ShellEnv env;
    env.registerFakeWindows();
    auto m = env.makeMain();
    env.session().rights.PermAdmin = true;
    env.session().settings.AdminScreen = QStringLiteral("0");
    m->ApplyPermissions();
    m->mnuAdmin5->trigger();
    EXPECT_TRUE(env.session().rights.ForceAdminPanel);
    EXPECT_TRUE(env.events.contains("exec frmAdmin"));
}

TEST(MainWindow, DocuShareAndSharePointButtons) {
    struct Case {
        const char* name;
        bool admin, ds, sp, dsLoggedIn;
        const char* key;
        QStringList events;
        const char* refusalTitle;
    };
    // The DocuShare key needs the DocuShare right, and an administrator without it is refused. The
    // SharePoint key opens for the administrator flag or the SharePoint right, but not for the
    // DocuShare right alone. An unknown key does nothing.
    const Case cases[] = {
        {"administrator without the DocuShare right",
         true,
         false,
         false,
         false,
         "DocuShare",
         {},
         "DocuShare"},
        {"DocuShare log-on",
         false,
         true,
         false,
         false,
         "DocuShare",
         {"load frmDSLogin", "exec frmDSLogin", "close frmDSLogin"},
         nullptr},
        {"DocuShare browser", false, true, false, true, "DocuShare", {"load frmDocuShare"}, nullptr},
        {"SharePoint as administrator", true, false, false, false, "SharePoint2", {"run StartSP"}, nullptr},
        {"SharePoint right", false, false, true, false, "SharePoint2", {"run StartSP"}, nullptr},
        {"SharePoint refused", false, true, false, false, "SharePoint2", {}, "SharePoint"},
        {"unknown key", true, true, true, true, "Nothing", {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellEnv env;
        env.registerFakeWindows();
        auto m = env.makeMain();
        core::Session& s = env.session();
        s.rights.PermAdmin = c.admin;
        s.rights.PermDS = c.ds;
        s.rights.PermSP = c.sp;
        s.handover.DSLoggedIn = c.dsLoggedIn;
        // A null refusal title means no box is expected. Otherwise the OK answer is queued, and
        // the last box's title and exclamation icon are checked.
        if (c.refusalTitle)
            env.prompt->answer(ui::vbOK,
                               "Access is denied. You do not have permission to perform this operation.");
        m->ButtonClick(QString::fromLatin1(c.key));
        EXPECT_EQ(env.events, c.events);
        if (c.refusalTitle) {
            ASSERT_FALSE(env.prompt->boxes().isEmpty());
            EXPECT_EQ(env.prompt->boxes().last().title, c.refusalTitle);
            EXPECT_EQ(ui::iconOf(env.prompt->boxes().last().style), ui::vbExclamation);
        }
    }
}

TEST(MainWindow, EmptyClientArea) {
    ShellEnv env;
    env.openDatabase();
    env.registerFakeWindows();
    auto m = env.makeMain();
    m->show();
    QWidget* area = m->mdiArea()->viewport();
    const QPointF at(10, 10);
    // Sends a synthesised mouse event straight to the MDI viewport at local point 10,10. The event
    // bypasses the window system, so press and double-click can be tested separately.
    auto click = [&](QEvent::Type type, Qt::MouseButton b) {
        QMouseEvent e(type, at, area->mapToGlobal(at), b, b, Qt::NoModifier);
        QCoreApplication::sendEvent(area, &e);
    };
    click(QEvent::MouseButtonPress, Qt::RightButton);
    EXPECT_TRUE(m->documentMenu()->isVisible());
    m->documentMenu()->hide();

    // The add right itself: the administrator flag alone is not enough.
    env.session().rights.PermAdmin = true;
    test::user::doubleClick(area, at.toPoint());
    EXPECT_EQ(env.events, QStringList{});
    env.session().rights.PermAdd = true;
    test::user::doubleClick(area, at.toPoint());
    EXPECT_EQ(env.events, (QStringList{"load frmMainQV", "LoadData 0 folder 0"}));
    // A double-click whose first click went elsewhere is none on the area.
    click(QEvent::MouseButtonDblClick, Qt::LeftButton);
    EXPECT_EQ(env.events.size(), 2);
}

// The help file is written fresh, and the helper starter is replaced so that the test records the
// command line instead of launching anything.
TEST(MainWindow, HelpTopicsUnderTheFullTitleOnly) {
    ShellEnv env;
    const QString help = test::freshDir(QStringLiteral("help")) + QStringLiteral("/Mirl2004.html");
    QFile f(help);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html></html>");
    f.close();
    windowhost::setHelpFile(help);
    QStringList opened;
    desktop::setHelperStarter([&opened](const QString& program, const QStringList& args, desktop::OnFailure) {
        opened << program + QLatin1Char(' ') + args.join(QLatin1Char(' '));
        return true;
    });
    auto m = env.makeMain();
    ASSERT_TRUE(test::user::chooseMenu(m.get(), {"Help", "Help Topics"}));
    EXPECT_EQ(opened, QStringList{QStringLiteral("xdg-open ") + help});
    // In the Viewer edition Help Topics opens nothing. With a missing file in the full edition, a
    // box naming the help file is answered and still nothing opens; the count stays at one.
    windowhost::setEdition(windowhost::Edition::Viewer);
    m->mnuHelpTopics->trigger();
    EXPECT_EQ(opened.size(), 1);

    windowhost::setEdition(windowhost::Edition::Full);
    windowhost::setHelpFile(help + QStringLiteral(".gone"));
    env.prompt->answer(ui::vbOK, "help file");
    m->mnuHelpTopics->trigger();
    EXPECT_EQ(opened.size(), 1);
    // Resets the helper starter so the recording lambda, which refers to a local list, is not left
    // installed after the test.
    desktop::setHelperStarter({});
}

TEST(AboutWindow, NamesTheEditionAndOpensTheLink) {
    for (windowhost::Edition e : {windowhost::Edition::Full, windowhost::Edition::Viewer}) {
        ShellEnv env;
        windowhost::setEdition(e);
        windowhost::frmAbout about;
        EXPECT_EQ(about.windowTitle(), "About");
        // The version label combines the edition's title with a three-part dotted version number
        // at its end.
        EXPECT_EQ(about.lblVersion->text(), windowhost::titleOf(e) + " Version " + windowhost::versionText());
        EXPECT_TRUE(about.lblVersion->text().contains(QRegularExpression(" Version \\d+\\.\\d+\\.\\d+$")));
        // A desktop without a browser: no message, the window stays.
        env.openUrlWorks = false;
        about.Label1Click();
        EXPECT_EQ(env.urls, QStringList{windowhost::frmAbout::webAddress()});
        EXPECT_EQ(about.Label1->toolTip(), "Visit us on the web.");
    }
}

// Builds the splash, about box, administration panel and main window fresh for each edition. Each
// text must fit its control whichever edition title is in use.
TEST(ShellWindows, TextsFit) {
    for (windowhost::Edition e : {windowhost::Edition::Full, windowhost::Edition::Viewer}) {
        SCOPED_TRACE(windowhost::titleOf(e).toStdString());
        ShellEnv env;
        windowhost::setEdition(e);
        auto m = env.makeMain();
        // The administration panel takes a context built from the session and the main window, so
        // the main window must exist before its factory runs.
        windowhost::WindowContext ctx{env.session(), *m};
        test::expectTextsFit([&] { return new shell::frmSplash2(env.session(), {}); });
        test::expectTextsFit([] { return new windowhost::frmAbout; });
        test::expectTextsFit([&] { return new shell::frmAdmin(ctx); });
        test::expectTextsFit([&] { return env.makeMain().release(); });
    }
}
