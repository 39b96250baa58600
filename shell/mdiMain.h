#pragma once
// The frame window of the main program in both editions: an MDI parent whose
// client area holds the other windows, with the menu bar, the pop-up menu of
// the empty client area, the five-button toolbar, the toggles of the three
// working windows, the log-in at load, log-out and the inactivity log-out.
// The log-in itself runs in LoginFlow.h; which rights switch which rows is
// in PermissionMap.h.
//
// The windows it opens come from the WindowRegistry by name; it keeps at
// most one loaded instance of each.

#include "shell/MainSession.h"
#include "shell/PermissionMap.h"
#include "windowhost/ChildHost.h"
#include "windowhost/MainCommands.h"
#include "windowhost/WindowRegistry.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;

namespace mirl::core {
class Session;
class WorkspaceView;
} // namespace mirl::core

namespace mirl::imaging {
class ScanControl;
}

namespace mirl::windowhost {
class Ticker;
}

namespace mirl::shell {

class mdiMain : public QMainWindow, public windowhost::MainCommands, public windowhost::ChildHost {
    Q_OBJECT
public:
    explicit mdiMain(core::Session& session,
                     windowhost::WindowRegistry& registry = windowhost::WindowRegistry::global(),
                     QWidget* parent = nullptr);
    ~mdiMain() override;

    // The argument text of the command line ("DEFAULT" empties the field
    // definitions after the log-in); the program's own arguments by default.
    void setCommandArguments(const QStringList& args) { args_ = args; }

    // ---- Menu bar (a head's action stands for its submenu) -----------------
    // Rows marked "never shown" are in no menu the user can open.
    QAction* mnuFile;
    QAction* mnuNew1; // never shown: mnuNew, mnuNewDoc
    QAction* mnuNew;
    QAction* mnuNewDoc;
    QAction* mnuArchive;
    QAction* mnuExport;
    QAction* mnuViewer;
    QAction* mnuAd;       // never shown
    QAction* mnuWorkflow; // never shown
    QAction* mnuEmail;    // never shown
    QAction* mnuPrint2;   // never shown: mnuPrintPage, mnuPrintFolder
    QAction* mnuPrintPage;
    QAction* mnuPrintFolder;
    QAction* mnuLine01;
    QAction* mnuSelectScanner;
    QAction* mnuScanPrefs;
    QAction* mnuLine02;
    QAction* mnuLogOut;
    QAction* mnuBar32;
    QAction* mnuExit;
    QAction* mnuOptions;
    QAction* mnuAdmin5;
    QAction* mnuTools;
    QAction* mnuBatchScan;
    QAction* mnuScan;
    QAction* mnuIndex;
    QAction* mnuManager;
    QAction* mnuSetup2; // never shown: mnuBates, mnuSetup, mnuAccounts1
    QAction* mnuBates;
    QAction* mnuSetup;
    QAction* mnuAccounts1;
    QAction* mnuWindow;
    QAction* mnuAddFolder2;
    QAction* mnuSelect2;
    QAction* mnuSearch2;
    QAction* mnuBar10;
    QAction* mnuTileHorizontally;
    QAction* mnuTileVertically;
    QAction* mnuHelp;
    QAction* mnuHelpTopics;
    QAction* mnuBar31;
    QAction* mnuAbout;

    // ---- Pop-up menu of the empty client area, never in the menu bar -------
    QAction* mnuDocument;
    QAction* mnuAddFolder;
    QAction* mnuSelect;
    QAction* mnuSearch;
    QAction* mnuBar4;
    QAction* mnuAdmin4;
    QAction* mnuBar6;
    QAction* mnuArchive2;
    QAction* mnuBar8;
    QAction* mnuBatchScan2;
    QAction* mnuScan2;
    QAction* mnuIndex2;
    QAction* mnuJobMan2;
    QAction* mnuBar9;
    QAction* mnuExport2;
    QAction* mnuViewer2;
    QAction* mnuCommit2;     // never shown
    QAction* mnuActiveDisk2; // never shown
    QAction* mnuBar19;
    QAction* mnuLogOut2;
    QAction* mnuBar34;
    QAction* mnuExit2;
    // A second top-level menu that is never shown.
    QAction* mnuPopUp;
    QAction* mnuAdmin3;

    QMenu* documentMenu() const { return documentMenu_; }

    // ---- Toolbar -----------------------------------------------------------
    QToolBar* Toolbar1;
    // Buttons numbered from 1: "AddFolder", "Select", "Search", "DocuShare", "SharePoint2".
    QAction* button(int index) const;
    QAction* button(const QString& key) const;
    // The toolbar's click: the key selects the command; an unknown key does nothing.
    void ButtonClick(const QString& key);

    // MainCommands: a menu row by its name, else a toolbar button by its key.
    void setCommandEnabled(const QString& name, bool on) override;
    bool commandEnabled(const QString& name) const override;
    // A menu row of this window by its name; nullptr when it has none.
    QAction* command(const QString& name) const override;
    windowhost::ChildHost& childHost() override { return *this; }

    // ChildHost
    QMdiArea* mdiArea() const override { return area_; }
    void showChild(QWidget* w) override;
    void listWindows(QMenu* menu, QList<QAction*>& entries) override;
    QWidget* ownerWindow() override { return this; }
    // The scan control of the scanner commands (SANE unless replaced).
    imaging::ScanControl& ImgScan1() { return *scan_; }
    void setScanControl(std::unique_ptr<imaging::ScanControl> scan);
    windowhost::Ticker& Timer1() { return *timer_; }

    // ---- Loading -----------------------------------------------------------
    // Caption, log-in (modal), "DEFAULT", field definitions, viewer
    // lock-down, inactivity timer.
    void Load();

    // ---- Public operations -------------------------------------------------
    void ShowSearch() override;
    void SelectDocs() override;
    void AddFolder() override;
    void ShowAdmin() override;
    void ShowArchive() override;
    bool DbIsEmpty();
    void DisableViewer();
    void ClrResource();
    void ChkFieldDefs();
    void LogOut(bool DispMsg);
    void InitTimer();
    // The workspace's next-page button: save or drop annotation changes,
    // then one page on.
    void mnuNextClick(core::WorkspaceView& view) override;
    // One tick of the inactivity timer.
    void Timer1Tick();
    // The Exit command: closes the workspace (which asks about marks not
    // saved; Cancel keeps the program) and the indexing station (which
    // hands back its batch), then the connection, and ends the program.
    void ExitCommand();

    // What the log-in's session start drives (ChildWindows.h, LoginDialog).
    void ApplyPermissions() override;
    void EnableCommonCommands() override;
    // Every permission-driven command off, as after a log-out.
    void DisablePermissionCommands();

    // ---- Windows of other subsystems ---------------------------------------
    // The loaded instance, or nullptr.
    QWidget* loadedWindow(const QString& name) override;
    // Loads (without showing) the named window; nullptr when not available.
    QWidget* LoadWindow(const QString& name) override;
    // Loads it when needed, shows it not modal and gives it the focus.
    QWidget* ShowWindow(const QString& name) override;
    // Closes and unloads it; false when it refused to close.
    bool UnloadWindow(const QString& name) override;
    // Shows a dialog window modally with this window as owner, after
    // `prepare`; it is unloaded when it closes. -1 when not available.
    int ShowModal(const QString& name, const std::function<void(QWidget*)>& prepare = {}) override;

    // A later start of the program asked this one to come to the front.
    void BringToFront();
    // The DocuShare browser while logged on to DocuShare, else the
    // DocuShare log-on (modal).
    void ShowDocuShare() override;
    // Runs a command another subsystem registered; false when none is.
    bool RunCommand(const QString& name) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Toggle {
        QString window;
        QAction* windowItem;
        QAction* popupItem;
        int button;
        bool marksOnLoad; // the window sets the marks itself when it loads
    };
    struct Loaded {
        QPointer<QWidget> widget;
        QObject* identity = nullptr;
    };
    void buildMenus();
    void buildUnseenRows();
    void buildFileMenu();
    void buildOptionsMenu();
    void buildToolsMenu();
    void buildWindowMenu();
    void buildHelpMenu();
    void buildDocumentMenu();
    void buildPopUpMenu();
    void connectWindowCommands();
    void connectModuleCommands();
    void connectFrameCommands();
    void buildToolbar();
    QAction* item(QMenu* under, const char* name, const QString& caption, bool enabled = true);
    QAction* separator(QMenu* under, const char* name);
    // A submenu of `under`, or of the menu bar when `under` is nullptr.
    QMenu* submenu(QMenu* under, QAction*& head, const char* name, const QString& caption,
                   bool enabled = true);
    void onCommand(const char* tag, const std::function<void()>& command);
    void connectCommand(QAction* a, const char* tag, const std::function<void()>& command,
                        bool toggleItem = false);
    // The same command on each of `rows`.
    void connectCommand(std::initializer_list<QAction*> rows, const char* tag,
                        const std::function<void()>& command, bool toggleItem = false);

    Toggle* toggleFor(const QString& window);
    void setMarks(const Toggle& t, bool open);
    void onWindowDestroyed(const QString& name, QObject* identity);
    QMdiSubWindow* subWindowOf(QWidget* w) const;
    void hideWindowsForLogOut();
    // What every way out (Exit, Log Out, the idle log-out, the window's
    // close) closes first: the workspace, with its question about marks
    // not saved, and the indexing station. False when the user kept the
    // workspace (Cancel).
    bool closeWorkWindows();
    // The modal dialogs the idle log-out may end: every one but a question
    // and a progress window.
    void endDialogsForLogOut();
    void afterLogin();
    // Switches the named rows and buttons, in order.
    void applySwitches(const CommandSwitches& switches);
    void DocuShareButton();
    void SharePointButton();
    void Refuse(const QString& title);
    void TileWindows(bool horizontally);
    void fillWindowList();
    // The active child's own menus replace this window's while it is active.
    void handOverMenuBar(QMdiSubWindow* active);
    // The child whose menus the bar shows; nullptr for this window's own.
    QMdiSubWindow* childWithMenus() const;
    void followActiveChildLater();

    core::Session& s_;
    MainSession session_;
    windowhost::WindowRegistry& registry_;
    windowhost::WindowContext ctx_;
    QStringList args_;
    QMdiArea* area_;
    QMenu* documentMenu_;
    QMenu* windowMenu_;
    QList<QAction*> windowListActions_;
    QHash<QString, QAction*> commands_;
    QList<QPointer<QAction>> childMenus_;
    QList<QAction*> ownHeads_;
    QMetaObject::Connection ownerGone_;
    QList<QAction*> buttons_;
    QList<Toggle> toggles_;
    QHash<QString, Loaded> loaded_;
    QList<QMetaObject::Connection> unloadWatch_;
    std::unique_ptr<windowhost::Ticker> timer_;
    std::unique_ptr<imaging::ScanControl> scan_;
    bool loggingOut_ = false;
    bool leaving_ = false; // a way out is asking its question
    bool menuCheckPending_ = false;
    bool closing_ = false;
    // When the left button last went down on the empty client area (event time).
    std::optional<ulong> emptyAreaPress_;
};

} // namespace mirl::shell
