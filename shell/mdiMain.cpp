#include "shell/mdiMain.h"

#include "core/Session.h"
#include "core/pages/PageTurning.h"
#include "core/pages/ScannerCommands.h"
#include "platform/imageview/SaneScanControl.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/PeerTask.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/WorkerProgress.h"
#include "windowhost/Artwork.h"
#include "windowhost/ChildWindows.h"
#include "windowhost/Edition.h"
#include "windowhost/Errors.h"
#include "windowhost/Help.h"
#include "shell/LoginFlow.h"
#include "windowhost/Log.h"
#include "windowhost/MenuRows.h"
#include "windowhost/Outcomes.h"
#include "shell/PermissionMap.h"
#include "windowhost/Services.h"
#include "shell/Startup.h"
#include "windowhost/frmAbout.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QMdiArea>
#include <QPointer>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QStyleHints>
#include <QThread>
#include <QTimer>
#include <QToolBar>

namespace mirl::shell {
namespace {

const QString kEmptyDatabase =
    QStringLiteral("Database is currently empty. Please configure fields using the Field "
                   "Manager in the Administration module.");

// Clean-up steps go on whatever one of them raises.
template <typename F> void ignoring(const char* step, F&& f) {
    try {
        f();
    } catch (...) {
        qCWarning(lcShell) << step << "failed:" << windowhost::currentError().description();
    }
}

// Names menu `m` and the row that opens it `name`; `head` receives the row.
QMenu* withHead(QMenu* m, QAction*& head, const char* name) {
    m->setObjectName(QString::fromLatin1(name));
    head = m->menuAction();
    head->setObjectName(QString::fromLatin1(name));
    return m;
}

} // namespace

mdiMain::mdiMain(core::Session& session, windowhost::WindowRegistry& registry, QWidget* parent)
    : QMainWindow(parent), s_(session), session_(session), registry_(registry), ctx_{session, *this},
      args_(QCoreApplication::arguments().mid(1)) {
    setObjectName(QStringLiteral("mdiMain"));
    setWindowTitle(QStringLiteral("Mirl"));
    area_ = new QMdiArea(this);
    area_->setObjectName(QStringLiteral("MDIClient"));
    setCentralWidget(area_);
    area_->viewport()->installEventFilter(this);
    buildMenus();
    buildToolbar();
    connect(area_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
        handOverMenuBar(sub ? sub : childWithMenus());
        followActiveChildLater();
    });
    // Child windows have rows of the same names; these are this window's.
    for (QAction* a : findChildren<QAction*>())
        if (!a->objectName().isEmpty() && !commands_.contains(a->objectName())) commands_.insert(a->objectName(), a);
    resize(1024, 720);

    timer_ = windowhost::services().makeTicker();
    timer_->onTick = [this] { Timer1Tick(); };
    scan_ = std::make_unique<imageview::SaneScanControl>(this);
}

mdiMain::~mdiMain() {
    // Windows still alive go with the frame; their marks no longer matter.
    for (const QMetaObject::Connection& c : std::as_const(unloadWatch_))
        disconnect(c);
    // Children going away with the frame hand no menus over.
    disconnect(area_, nullptr, this, nullptr);
    disconnect(ownerGone_);
    timer_->onTick = nullptr;
}

// ---------------------------------------------------------------------------
// Menus and toolbar

QAction* mdiMain::item(QMenu* under, const char* name, const QString& caption, bool enabled) {
    return windowhost::menuRow(under, name, caption, enabled);
}

QAction* mdiMain::separator(QMenu* under, const char* name) {
    return windowhost::menuSeparator(under, name);
}

QMenu* mdiMain::submenu(QMenu* under, QAction*& head, const char* name, const QString& caption,
                        bool enabled) {
    if (under) return windowhost::subMenu(under, head, name, caption, enabled);
    QMenu* m = withHead(menuBar()->addMenu(caption), head, name);
    head->setEnabled(enabled);
    return m;
}

void mdiMain::buildMenus() {
    buildUnseenRows();
    buildFileMenu();
    buildOptionsMenu();
    buildToolsMenu();
    buildWindowMenu();
    buildHelpMenu();
    buildDocumentMenu();
    buildPopUpMenu();
    toggles_ = {
        {QStringLiteral("frmMainQV"), mnuAddFolder2, mnuAddFolder, 1, true},
        {QStringLiteral("frmSelect"), mnuSelect2, mnuSelect, 2, false},
        {QStringLiteral("frmSearch"), mnuSearch2, mnuSearch, 3, true},
    };
    connectWindowCommands();
    connectModuleCommands();
    connectFrameCommands();
}

void mdiMain::buildUnseenRows() {
    // Rows that are never shown stay out of every menu the user can open,
    // so that other windows can still switch them as they please.
    auto* unseen = new QMenu(this);
    unseen->setObjectName(QStringLiteral("unseen"));
    QMenu* newMenu = submenu(unseen, mnuNew1, "mnuNew1", QStringLiteral("New"));
    mnuNew = item(newMenu, "mnuNew", QStringLiteral("Folder"));
    mnuNewDoc = item(newMenu, "mnuNewDoc", QStringLiteral("Document"));
    mnuAd = item(unseen, "mnuAd", QStringLiteral("Radiva Raze"));
    mnuWorkflow = item(unseen, "mnuWorkflow", QStringLiteral("Start &Workflow"));
    mnuEmail = item(unseen, "mnuEmail", QStringLiteral("&Email File..."));
    QMenu* printMenu = submenu(unseen, mnuPrint2, "mnuPrint2", QStringLiteral("&Print"));
    mnuPrintPage = item(printMenu, "mnuPrintPage", QStringLiteral("Print &Document"));
    mnuPrintFolder = item(printMenu, "mnuPrintFolder", QStringLiteral("Print Folder"));
    QMenu* setup = submenu(unseen, mnuSetup2, "mnuSetup2", QStringLiteral("Administrator"));
    mnuBates = item(setup, "mnuBates", QStringLiteral("Bates Stamp Settings..."));
    mnuSetup = item(setup, "mnuSetup", QStringLiteral("&Fields..."));
    mnuAccounts1 = item(setup, "mnuAccounts1", QStringLiteral("&User Manager..."));
    mnuCommit2 = item(unseen, "mnuCommit2", QStringLiteral("Commit..."));
    mnuActiveDisk2 = item(unseen, "mnuActiveDisk2", QStringLiteral("Radiva Raze..."));
}

void mdiMain::buildFileMenu() {
    QMenu* file = submenu(nullptr, mnuFile, "mnuFile", QStringLiteral("&File"));
    mnuArchive = item(file, "mnuArchive", QStringLiteral("Archive..."), false);
    QMenu* exportMenu = submenu(file, mnuExport, "mnuExport", QStringLiteral("Export"), false);
    mnuViewer = item(exportMenu, "mnuViewer", QStringLiteral("Viewer Media"));
    mnuLine01 = separator(file, "mnuLine01");
    mnuSelectScanner = item(file, "mnuSelectScanner", QStringLiteral("Select Scanner..."));
    mnuScanPrefs = item(file, "mnuScanPrefs", QStringLiteral("Scan Preference..."));
    mnuLine02 = separator(file, "mnuLine02");
    mnuLogOut = item(file, "mnuLogOut", QStringLiteral("Log Out"));
    mnuBar32 = separator(file, "mnuBar32");
    mnuExit = item(file, "mnuExit", QStringLiteral("E&xit"));
}

void mdiMain::buildOptionsMenu() {
    QMenu* options = submenu(nullptr, mnuOptions, "mnuOptions", QStringLiteral("&Options"), false);
    mnuAdmin5 = item(options, "mnuAdmin5", QStringLiteral("Administrative Settings..."));
}

void mdiMain::buildToolsMenu() {
    QMenu* tools = submenu(nullptr, mnuTools, "mnuTools", QStringLiteral("Tools"));
    QMenu* batch = submenu(tools, mnuBatchScan, "mnuBatchScan", QStringLiteral("Batch Processing"));
    mnuScan = item(batch, "mnuScan", QStringLiteral("Scan/Import..."), false);
    mnuIndex = item(batch, "mnuIndex", QStringLiteral("Index..."), false);
    mnuManager = item(batch, "mnuManager", QStringLiteral("Doc Manager..."));
}

void mdiMain::buildWindowMenu() {
    windowMenu_ = submenu(nullptr, mnuWindow, "mnuWindow", QStringLiteral("&Window"));
    mnuAddFolder2 = item(windowMenu_, "mnuAddFolder2", QStringLiteral("Add Folder..."), false);
    mnuSelect2 = item(windowMenu_, "mnuSelect2", QStringLiteral("Select..."));
    mnuSearch2 = item(windowMenu_, "mnuSearch2", QStringLiteral("Search..."));
    mnuBar10 = separator(windowMenu_, "mnuBar10");
    mnuTileHorizontally = item(windowMenu_, "mnuTileHorizontally", QStringLiteral("Tile &Horizontally"));
    mnuTileVertically = item(windowMenu_, "mnuTileVertically", QStringLiteral("Tile &Vertically"));
    connect(windowMenu_, &QMenu::aboutToShow, this, &mdiMain::fillWindowList);
}

void mdiMain::buildHelpMenu() {
    QMenu* help = submenu(nullptr, mnuHelp, "mnuHelp", QStringLiteral("&Help"));
    mnuHelpTopics = item(help, "mnuHelpTopics", QStringLiteral("&Help Topics"));
    mnuBar31 = separator(help, "mnuBar31");
    mnuAbout = item(help, "mnuAbout", QStringLiteral("About..."));
}

void mdiMain::buildDocumentMenu() {
    // The pop-up menu of the empty client area.
    documentMenu_ = withHead(new QMenu(QStringLiteral("Document"), this), mnuDocument, "mnuDocument");
    mnuAddFolder = item(documentMenu_, "mnuAddFolder", QStringLiteral("Add Folder..."), false);
    mnuSelect = item(documentMenu_, "mnuSelect", QStringLiteral("Select..."));
    mnuSearch = item(documentMenu_, "mnuSearch", QStringLiteral("Search..."));
    mnuBar4 = separator(documentMenu_, "mnuBar4");
    mnuAdmin4 = item(documentMenu_, "mnuAdmin4", QStringLiteral("&Administrative Settings..."), false);
    mnuBar6 = separator(documentMenu_, "mnuBar6");
    mnuArchive2 = item(documentMenu_, "mnuArchive2", QStringLiteral("Archive..."), false);
    mnuBar8 = separator(documentMenu_, "mnuBar8");
    QMenu* batch = submenu(documentMenu_, mnuBatchScan2, "mnuBatchScan2", QStringLiteral("Batch Processing"));
    mnuScan2 = item(batch, "mnuScan2", QStringLiteral("Scan/Import..."), false);
    mnuIndex2 = item(batch, "mnuIndex2", QStringLiteral("Index..."), false);
    mnuJobMan2 = item(batch, "mnuJobMan2", QStringLiteral("Doc Manager..."));
    mnuBar9 = separator(documentMenu_, "mnuBar9");
    QMenu* exportMenu = submenu(documentMenu_, mnuExport2, "mnuExport2", QStringLiteral("Export"), false);
    mnuViewer2 = item(exportMenu, "mnuViewer2", QStringLiteral("Viewer Media..."));
    mnuBar19 = separator(documentMenu_, "mnuBar19");
    mnuLogOut2 = item(documentMenu_, "mnuLogOut2", QStringLiteral("Log Out"));
    mnuBar34 = separator(documentMenu_, "mnuBar34");
    mnuExit2 = item(documentMenu_, "mnuExit2", QStringLiteral("E&xit"));
}

void mdiMain::buildPopUpMenu() {
    QMenu* popUp = withHead(new QMenu(QStringLiteral("PopUp"), this), mnuPopUp, "mnuPopUp");
    mnuAdmin3 = item(popUp, "mnuAdmin3", QStringLiteral("&Administrative Settings..."));
}

// Command dispatch: the rows of one command reach the same operation.

void mdiMain::connectWindowCommands() {
    connectCommand(
        {mnuAddFolder2, mnuAddFolder}, "AddFolder", [this] { AddFolder(); }, true);
    connectCommand(
        {mnuSelect2, mnuSelect}, "SelectDocs", [this] { SelectDocs(); }, true);
    connectCommand(
        {mnuSearch2, mnuSearch}, "ShowSearch", [this] { ShowSearch(); }, true);
    connectCommand(mnuTileHorizontally, "Tile", [this] { TileWindows(true); });
    connectCommand(mnuTileVertically, "Tile", [this] { TileWindows(false); });
}

void mdiMain::connectModuleCommands() {
    connectCommand({mnuAdmin5, mnuAdmin4}, "ShowAdmin", [this] {
        s_.rights.ForceAdminPanel = true;
        ShowAdmin();
    });
    connectCommand({mnuArchive, mnuArchive2}, "ShowArchive", [this] { ShowArchive(); });
    connectCommand({mnuScan, mnuScan2}, "mnuScan", [this] { ShowWindow(QStringLiteral("frmBatchInfo")); });
    connectCommand({mnuIndex, mnuIndex2}, "mnuIndex", [this] { ShowWindow(QStringLiteral("frmIndex")); });
    connectCommand({mnuManager, mnuJobMan2}, "mnuManager",
                   [this] { ShowWindow(QStringLiteral("frmBatchMgr")); });
    connectCommand({mnuViewer, mnuViewer2}, "mnuViewer", [this] {
        ShowModal(QStringLiteral("frmViewMedia"),
                  [](QWidget* w) { w->setWindowTitle(QStringLiteral("Viewer Media")); });
    });
    connectCommand(mnuSelectScanner, "SelectScan", [this] { windowhost::settle(core::mnuSelectScannerClick(*scan_)); });
    connectCommand(mnuScanPrefs, "ScanPref", [this] { windowhost::settle(core::mnuScanPrefsClick(*scan_)); });
    // The user manager is modeless and not a child window.
    connectCommand(mnuAccounts1, "mnuAccounts1", [this] { ShowWindow(QStringLiteral("frmUsers")); });
    connectCommand(mnuSetup, "mnuSetup", [this] { ShowWindow(QStringLiteral("frmDesign")); });
}

void mdiMain::connectFrameCommands() {
    connectCommand({mnuLogOut, mnuLogOut2}, "LogOut", [this] { LogOut(false); });
    connectCommand({mnuExit, mnuExit2}, "Exit", [this] { ExitCommand(); });
    ui::letCloseDuringWork(mnuExit);
    ui::letCloseDuringWork(mnuExit2);
    connectCommand(mnuHelpTopics, "HelpTopics", [] {
        if (windowhost::isFull()) windowhost::ShowHelpFile();
    });
    connectCommand(mnuAbout, "About", [this] {
        windowhost::frmAbout about(this);
        ui::execModal(about);
    });
}

void mdiMain::buildToolbar() {
    Toolbar1 = addToolBar(QStringLiteral("Toolbar1"));
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    buttons_ = windowhost::addToolbarButtons(Toolbar1,
                                             {{"AddFolder", "Add Folder"},
                                              {"Select", "Select Documents"},
                                              {"Search", "Search Documents"},
                                              {"DocuShare", "DocuShare"},
                                              {"SharePoint2", "Upload to SharePoint"}},
                                             this, [this](const QString& key) { ButtonClick(key); });
}

QAction* mdiMain::button(int index) const {
    return windowhost::toolbarButton(buttons_, index);
}

QAction* mdiMain::button(const QString& key) const {
    return windowhost::toolbarButton(buttons_, key);
}

void mdiMain::setCommandEnabled(const QString& name, bool on) {
    QAction* a = command(name);
    if (!a) a = button(name);
    if (a) a->setEnabled(on);
}

bool mdiMain::commandEnabled(const QString& name) const {
    const QAction* a = command(name);
    if (!a) a = button(name);
    return a && a->isEnabled();
}

void mdiMain::onCommand(const char* tag, const std::function<void()>& command) {
    // No failure leaves an event handler; a command without its own report
    // shows the failure with its name.
    try {
        command();
    } catch (...) {
        ui::showError(QString::fromLatin1(tag), windowhost::currentError());
    }
}

void mdiMain::connectCommand(QAction* a, const char* tag, const std::function<void()>& command,
                             bool toggleItem) {
    connect(a, &QAction::triggered, this, [this, a, tag, command, toggleItem] {
        if (toggleItem && a->isCheckable()) {
            // Undo the flip Qt made: the toggle decides the mark.
            const QSignalBlocker block(a);
            a->setChecked(!a->isChecked());
        }
        onCommand(tag, command);
    });
}

void mdiMain::connectCommand(std::initializer_list<QAction*> rows, const char* tag,
                             const std::function<void()>& command, bool toggleItem) {
    for (QAction* a : rows)
        connectCommand(a, tag, command, toggleItem);
}

void mdiMain::ButtonClick(const QString& key) {
    onCommand("ButtonClick", [&] {
        if (key == QLatin1String("AddFolder"))
            AddFolder();
        else if (key == QLatin1String("Select"))
            SelectDocs();
        else if (key == QLatin1String("Search"))
            ShowSearch();
        else if (key == QLatin1String("DocuShare"))
            DocuShareButton();
        else if (key == QLatin1String("SharePoint2"))
            SharePointButton();
    });
}

void mdiMain::Refuse(const QString& title) {
    ui::MsgBox(QStringLiteral("Access is denied. You do not have permission to perform this operation."),
               ui::vbOKOnly | ui::vbExclamation, title);
}

void mdiMain::DocuShareButton() {
    // The administrator flag does not stand in for the DocuShare right.
    if (!s_.rights.PermDS) return Refuse(QStringLiteral("DocuShare"));
    // Asked for from the main window, DocuShare acts on no folder shown.
    s_.handover.DSMainID = 0;
    ShowDocuShare();
}

void mdiMain::ShowDocuShare() {
    QPointer<QMdiSubWindow> opener = area_->activeSubWindow();
    if (!s_.handover.DSLoggedIn)
        ShowModal(QStringLiteral("frmDSLogin"));
    else
        ShowWindow(QStringLiteral("frmDocuShare"));
    // Closed, it hands the front back to the window that opened it (the
    // workspace), not to whichever child was made first.
    QWidget* shown = loadedWindow(QStringLiteral("frmDocuShare"));
    QMdiSubWindow* sub = shown ? subWindowOf(shown) : nullptr;
    if (!sub || !opener || opener == sub) return;
    // Kept with the unload watches: the frame going away drops it.
    unloadWatch_ << connect(sub, &QObject::destroyed, this, [this, opener] {
        if (opener && !opener->isHidden()) area_->setActiveSubWindow(opener);
    });
}

bool mdiMain::RunCommand(const QString& name) {
    return registry_.run(name, ctx_);
}

void mdiMain::SharePointButton() {
    if (!(s_.rights.PermAdmin || s_.rights.PermSP)) return Refuse(QStringLiteral("SharePoint"));
    registry_.run(QStringLiteral("StartSP"), ctx_);
}

// ---------------------------------------------------------------------------
// Loading

void mdiMain::Load() {
    bool loggedIn = false;
    try {
        const QString title = ui::programTitle();
        setWindowTitle(title);
        mnuAbout->setText(QStringLiteral("About ") + title + QStringLiteral("..."));
        show();
        s_.handover.DSLoggedIn = false;

        switch (runLogin(*this, *this, false)) {
        case LoginResult::Cancelled:
            close();
            return;
        case LoginResult::Unavailable:
            throw MirlError(err::CantCreateObject, QStringLiteral("mdiMain"),
                            QStringLiteral("The log-in window is not part of this program."));
        case LoginResult::LoggedIn:
            break;
        }
        loggedIn = true;
        session_.applyDefaultSwitch(args_);
        ChkFieldDefs();
        afterLogin();
        InitTimer();
    } catch (...) {
        ui::showError(QStringLiteral("MDIFormLoad"), windowhost::currentError(),
                      ui::ErrorForm::SourceNumberDescription);
        // Whatever failed, the viewer stays locked and the idle log-out armed.
        if (loggedIn) ignoring("DisableViewer", [this] { afterLogin(); });
        ignoring("InitTimer", [this] { InitTimer(); });
    }
}

void mdiMain::afterLogin() {
    if (windowhost::isViewer()) DisableViewer();
}

void mdiMain::ChkFieldDefs() {
    checkFieldDefinitions(s_, *this);
}

bool mdiMain::DbIsEmpty() {
    return session_.DbIsEmpty();
}

// ---------------------------------------------------------------------------
// Permission-driven commands

void mdiMain::applySwitches(const CommandSwitches& switches) {
    for (const CommandSwitch& c : switches)
        setCommandEnabled(c.name, c.on);
}

void mdiMain::ApplyPermissions() {
    applySwitches(permissionSwitches(s_.rights));
}

void mdiMain::DisablePermissionCommands() {
    applySwitches(loggedOutSwitches());
}

void mdiMain::EnableCommonCommands() {
    ui::BusyScope busy;
    applySwitches(commonSwitches(s_.rights));
}

void mdiMain::DisableViewer() {
    applySwitches(viewerSwitches());
}

// ---------------------------------------------------------------------------
// Toggles

mdiMain::Toggle* mdiMain::toggleFor(const QString& window) {
    for (Toggle& t : toggles_)
        if (t.window == window) return &t;
    return nullptr;
}

void mdiMain::setMarks(const Toggle& t, bool open) {
    windowhost::setMark(t.windowItem, open);
    windowhost::setMark(t.popupItem, open);
    button(t.button)->setEnabled(!open);
}

void mdiMain::AddFolder() {
    if (!windowhost::isFull()) return;
    const Toggle& t = *toggleFor(QStringLiteral("frmMainQV"));
    try {
        if (mnuAddFolder2->isChecked()) {
            UnloadWindow(t.window);
            setMarks(t, false);
            return;
        }
        if (DbIsEmpty()) {
            ui::MsgBox(kEmptyDatabase, ui::vbOKOnly | ui::vbInformation);
            return;
        }
        if (!registry_.hasWindow(t.window)) {
            qCInfo(lcShell) << "Add Folder: no document workspace in this build";
            return;
        }
        s_.handover.CurrentMainID = 0;
        s_.handover.CurrentDocID = 0;
        setMarks(t, true);
        QWidget* w = LoadWindow(t.window);
        if (!w) return;
        if (auto* ws = dynamic_cast<windowhost::WorkspaceWindow*>(w)) ws->LoadData(0);
        showChild(w);
    } catch (...) {
        ui::showError(QStringLiteral("AddFolder"), windowhost::currentError());
    }
}

void mdiMain::SelectDocs() {
    const Toggle& t = *toggleFor(QStringLiteral("frmSelect"));
    if (mnuSelect2->isChecked()) {
        UnloadWindow(t.window);
        setMarks(t, false);
        return;
    }
    if (!registry_.hasWindow(t.window)) {
        qCInfo(lcShell) << "Select: no folder tree in this build";
        return;
    }
    setMarks(t, true);
    ShowWindow(t.window);
}

void mdiMain::ShowSearch() {
    const Toggle& t = *toggleFor(QStringLiteral("frmSearch"));
    if (mnuSearch2->isChecked()) {
        UnloadWindow(t.window);
        setMarks(t, false);
        return;
    }
    if (windowhost::settle(session_.ColEmpty())) {
        ui::MsgBox(kEmptyDatabase, ui::vbOKOnly | ui::vbInformation);
        return;
    }
    if (!registry_.hasWindow(t.window)) {
        qCInfo(lcShell) << "Search: no search window in this build";
        return;
    }
    setMarks(t, true);
    ShowWindow(t.window);
}

// ---------------------------------------------------------------------------
// Administration panel and archive

void mdiMain::ShowAdmin() {
    try {
        if (!session_.adminPanelDue()) return;
        const bool tick = session_.showAtStartup();
        if (!registry_.hasWindow(QStringLiteral("frmAdmin"))) {
            qCInfo(lcShell) << "no administrative settings panel in this build";
            return;
        }
        ShowModal(QStringLiteral("frmAdmin"), [this, tick](QWidget* w) {
            if (tick)
                if (auto* panel = dynamic_cast<windowhost::AdminPanel*>(w)) panel->setShowAtStartup(true);
            UnloadWindow(QStringLiteral("frmMainQV"));
        });
    } catch (...) {
        ui::MsgBox(sourceNumberDescription(windowhost::currentError()));
        ui::setBusy(false);
    }
}

void mdiMain::ShowArchive() {
    ShowModal(QStringLiteral("frmArchive"), [](QWidget* w) {
        if (auto* archive = dynamic_cast<windowhost::ArchiveWindow*>(w)) {
            archive->setShowExpired(true);
            archive->selectAllExpired();
        }
    });
}

// ---------------------------------------------------------------------------
// Windows of other subsystems

QMdiSubWindow* mdiMain::subWindowOf(QWidget* w) const {
    return w ? qobject_cast<QMdiSubWindow*>(w->parentWidget()) : nullptr;
}

QWidget* mdiMain::loadedWindow(const QString& name) {
    const auto it = loaded_.find(name);
    if (it == loaded_.end()) return nullptr;
    QWidget* w = it->widget;
    // A window closed by its own close box is hidden and waits for its
    // deletion: it is unloaded. (A dialog inside exec() lacks the attribute
    // too, but is visible.)
    if (!w || (!w->testAttribute(Qt::WA_DeleteOnClose) && w->isHidden())) {
        loaded_.erase(it);
        if (const Toggle* t = toggleFor(name)) setMarks(*t, false);
        return nullptr;
    }
    return w;
}

QWidget* mdiMain::LoadWindow(const QString& name) {
    if (QWidget* w = loadedWindow(name)) return w;
    QWidget* w = registry_.create(name, ctx_);
    if (!w) return nullptr;
    if (w->objectName().isEmpty()) w->setObjectName(name);
    w->setAttribute(Qt::WA_DeleteOnClose);
    if (qobject_cast<QDialog*>(w)) {
        if (w->parentWidget() != this) w->setParent(this, w->windowFlags() | Qt::Dialog);
    } else {
        QMdiSubWindow* sub = area_->addSubWindow(w);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->hide();
    }
    loaded_.insert(name, Loaded{w, w});
    QObject* id = w;
    unloadWatch_ << connect(w, &QObject::destroyed, this, [this, name, id] { onWindowDestroyed(name, id); });
    if (const Toggle* t = toggleFor(name); t && t->marksOnLoad) setMarks(*t, true);
    return w;
}

void mdiMain::onWindowDestroyed(const QString& name, QObject* identity) {
    const auto it = loaded_.find(name);
    if (it == loaded_.end() || it->identity != identity) return;
    loaded_.erase(it);
    if (const Toggle* t = toggleFor(name)) setMarks(*t, false);
}

void mdiMain::showChild(QWidget* w) {
    if (!w) return;
    if (QMdiSubWindow* sub = subWindowOf(w)) {
        w->show();
        sub->show();
        area_->setActiveSubWindow(sub);
    } else {
        w->show();
        w->raise();
        w->activateWindow();
    }
    w->setFocus();
}

QWidget* mdiMain::ShowWindow(const QString& name) {
    QWidget* w = LoadWindow(name);
    showChild(w);
    return w;
}

bool mdiMain::UnloadWindow(const QString& name) {
    QWidget* w = loadedWindow(name);
    if (!w) return true;
    QWidget* target = subWindowOf(w);
    if (!target) target = w;
    if (!target->close()) return false;
    loaded_.remove(name);
    return true;
}

int mdiMain::ShowModal(const QString& name, const std::function<void(QWidget*)>& prepare) {
    QPointer<QWidget> w = LoadWindow(name);
    if (!w) return -1;
    if (prepare) prepare(w);
    if (!w) return -1;
    auto* dialog = qobject_cast<QDialog*>(w.data());
    if (!dialog) {
        qCWarning(lcShell) << name << "is not a dialog; shown as a child window";
        showChild(w);
        return -1;
    }
    // exec() deletes it afterwards (WA_DeleteOnClose): the window is unloaded.
    const int result = ui::execModal(*dialog);
    if (w) UnloadWindow(name);
    return result;
}

void mdiMain::BringToFront() {
    QWidget* target = QApplication::activeModalWidget();
    if (!target) target = this;
    if (target->isMinimized()) target->showNormal();
    target->raise();
    target->activateWindow();
}

// ---------------------------------------------------------------------------
// Log-out, inactivity and program end

void mdiMain::InitTimer() {
    timer_->setInterval(900);
}

void mdiMain::setScanControl(std::unique_ptr<imaging::ScanControl> scan) {
    scan_ = std::move(scan);
}

void mdiMain::mnuNextClick(core::WorkspaceView& view) {
    windowhost::settle(core::mnuNextClick(s_, view));
}

void mdiMain::Timer1Tick() {
    // A log-out in progress (its log-in dialog open) is not started again,
    // nor one while a way out asks its question.
    if (loggingOut_ || leaving_) return;
    try {
        if (!session_.Timer1Tick(timer_->interval(), windowhost::services().pointerPosition(),
                                 ui::PeerTask::runningCount()))
            return;
        // The log-out closes the workspace, which must not go while a
        // dialog's loop runs on top of it: the dialogs are ended first and
        // the log-out follows at a tick that runs in the program's own loop.
        if (QThread::currentThread()->loopLevel() > 1) {
            endDialogsForLogOut();
            return;
        }
        session_.restartIdle();
        LogOut(true);
    } catch (...) {
        ui::MsgBox(numberDescription(windowhost::currentError()));
    }
}

void mdiMain::endDialogsForLogOut() {
    // A question waits for its answer: the idle log-out never answers one
    // in the user's place. Work under a progress window runs to its end.
    while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        if (qobject_cast<QMessageBox*>(dialog) || qobject_cast<QProgressDialog*>(dialog)) return;
        dialog->hide(); // ends its loop, as its close box would
    }
}

bool mdiMain::closeWorkWindows() {
    const QScopedValueRollback<bool> asking(leaving_, true);
    // The workspace asks about marks not saved; Cancel keeps it, and the
    // program and the session with it.
    if (loadedWindow(QStringLiteral("frmMainQV")) && !UnloadWindow(QStringLiteral("frmMainQV"))) return false;
    // While the connection is open: the indexing station's closing code
    // hands its claimed batch back to the queue for other stations.
    ignoring("indexing station", [this] { UnloadWindow(QStringLiteral("frmIndex")); });
    return true;
}

void mdiMain::hideWindowsForLogOut() {
    const auto keep = [](const QWidget* w) { return w->objectName() == QLatin1String("frmAbout"); };
    for (QMdiSubWindow* sub : area_->subWindowList())
        if (!sub->widget() || !keep(sub->widget())) sub->hide();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == this || !w->isVisible() || keep(w)) continue;
        const Qt::WindowType type = w->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop) continue;
        w->hide();
    }
}

void mdiMain::LogOut(bool DispMsg) {
    if (loggingOut_) return;
    loggingOut_ = true;
    // No idle tick while the log-in is open; armed again after it.
    timer_->setInterval(0);
    if (!closeWorkWindows()) {
        // The user kept the workspace: the session goes on.
        loggingOut_ = false;
        session_.restartIdle();
        InitTimer();
        return;
    }

    s_.rights.ReLogin = true;
    // Nothing a window still asks a server goes on under the next log-in:
    // its outcome would land on the connection that log-in opens.
    ui::PeerTask::cancelAll();
    ui::setBusy(false);
    // The administration panel is closed (its closing code runs) before the
    // windows are hidden: a hidden dialog no longer takes a close request.
    if (s_.rights.AdminPanelOpen) ignoring("admin panel", [this] { UnloadWindow(QStringLiteral("frmAdmin")); });
    ignoring("hide windows", [this] { hideWindowsForLogOut(); });
    ignoring("clear marks", [this] {
        for (QAction* a : {mnuAddFolder, mnuAddFolder2, mnuSelect, mnuSelect2})
            windowhost::setMark(a, false);
    });
    // Nothing the last user was allowed stays enabled for the next one.
    ignoring("disable commands", [this] { DisablePermissionCommands(); });
    if (DispMsg)
        ignoring("message", [] {
            ui::MsgBox(QStringLiteral("Your session has expired. Please login."), ui::vbOKOnly | ui::vbExclamation);
        });
    ignoring("history", [this, DispMsg] { windowhost::settle(session_.logOutRow(DispMsg)); });

    LoginResult result = LoginResult::Unavailable;
    ignoring("log-in", [this, &result] { result = runLogin(*this, *this, true); });
    loggingOut_ = false;
    switch (result) {
    case LoginResult::LoggedIn:
        ignoring("DisableViewer", [this] { afterLogin(); });
        session_.restartIdle();
        InitTimer();
        break;
    case LoginResult::Cancelled:
        close();
        break;
    case LoginResult::Unavailable:
        qCWarning(lcShell) << "no log-in window; the program stays logged out";
        InitTimer();
        break;
    }
}

void mdiMain::ClrResource() {
    session_.ClrResource();
}

void mdiMain::ExitCommand() {
    // A scan under one of its windows is cancelled first; the way out goes
    // on once it is over.
    if (ui::WorkerProgress::closeAfterWork(this, [this] { ExitCommand(); })) return;
    if (!closeWorkWindows()) return;
    timer_->setInterval(0);
    session_.exitConnection();
    windowhost::services().quitProgram(0);
}

void mdiMain::closeEvent(QCloseEvent* event) {
    event->accept();
    if (closing_) return;
    // A scan under one of its windows is cancelled first; the program then
    // closes once it is over.
    if (ui::WorkerProgress::closeAfterWork(this)) {
        event->ignore();
        return;
    }
    // Nothing but the workspace's question refuses the close.
    if (!closeWorkWindows()) {
        event->ignore();
        return;
    }
    closing_ = true;
    timer_->setInterval(0);
    ignoring("history", [this] { windowhost::settle(session_.logOutRow(false)); });
    // Child windows close while the connection is still open: their closing
    // code hands back what they hold (an indexing station's claimed batch).
    ignoring("close windows", [this] { area_->closeAllSubWindows(); });
    ClrResource();
    session_.saveSettings();
    windowhost::services().quitProgram(0);
}

// ---------------------------------------------------------------------------
// Client area

bool mdiMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_->viewport()) {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
            auto* me = static_cast<QMouseEvent*>(event);
            // Only the empty client area, not a click that a child passed on.
            if (area_->viewport()->childAt(me->position().toPoint())) return false;
            if (type == QEvent::MouseButtonPress && me->button() == Qt::RightButton) {
                documentMenu_->popup(me->globalPosition().toPoint());
                return true;
            }
            if (type == QEvent::MouseButtonPress && me->button() == Qt::LeftButton)
                emptyAreaPress_ = me->timestamp();
            if (type == QEvent::MouseButtonDblClick && me->button() == Qt::LeftButton) {
                // Only when the first click was on the empty area too: a window
                // that the first click closed (its Cancel or close box) leaves
                // the second one here, and that must not toggle the workspace.
                const bool bothHere = emptyAreaPress_ &&
                                      me->timestamp() - *emptyAreaPress_ <=
                                          ulong(QGuiApplication::styleHints()->mouseDoubleClickInterval());
                emptyAreaPress_.reset();
                // The add right itself; the administrator flag is not enough here.
                if (bothHere && s_.rights.PermAdd) onCommand("AddFolder", [this] { AddFolder(); });
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void mdiMain::TileWindows(bool horizontally) {
    QList<QMdiSubWindow*> subs;
    for (QMdiSubWindow* sub : area_->subWindowList())
        if (sub->isVisible() && !sub->isMinimized()) subs << sub;
    if (subs.isEmpty()) return;
    const QRect r = area_->viewport()->rect();
    const int n = int(subs.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* sub = subs.at(i);
        if (sub->isMaximized()) sub->showNormal();
        if (horizontally) {
            const int h = r.height() / n;
            sub->setGeometry(0, i * h, r.width(), h);
        } else {
            const int w = r.width() / n;
            sub->setGeometry(i * w, 0, w, r.height());
        }
    }
}

void mdiMain::fillWindowList() {
    listWindows(windowMenu_, windowListActions_);
}

void mdiMain::listWindows(QMenu* menu, QList<QAction*>& entries) {
    for (QAction* a : entries) {
        menu->removeAction(a);
        a->deleteLater();
    }
    entries.clear();
    const QList<QMdiSubWindow*> subs = area_->subWindowList();
    int n = 0;
    for (QMdiSubWindow* sub : subs) {
        if (!sub->isVisible()) continue;
        if (n == 0) entries << menu->addSeparator();
        QAction* a = menu->addAction(QStringLiteral("&%1 %2").arg(++n).arg(sub->windowTitle()));
        a->setCheckable(true);
        a->setChecked(sub == area_->activeSubWindow());
        connect(a, &QAction::triggered, this, [this, sub = QPointer<QMdiSubWindow>(sub)] {
            if (sub) area_->setActiveSubWindow(sub);
        });
        entries << a;
    }
}

QAction* mdiMain::command(const QString& name) const {
    return commands_.value(name);
}

QMdiSubWindow* mdiMain::childWithMenus() const {
    // The active child; while another window of the program has the focus
    // (a dialog, a connector's window), the child that was active and still
    // shows, so that the bar does not change under the user meanwhile.
    QMdiSubWindow* sub = area_->activeSubWindow();
    if (!sub) sub = area_->currentSubWindow();
    if (!sub || !sub->isVisible() || sub->isMinimized() || !sub->widget()) return nullptr;
    return sub;
}

void mdiMain::followActiveChildLater() {
    // The area reports a change before it has settled: a child closing
    // reports "none active" and the next child may become active without
    // a report. The bar is checked again once the events of the change are
    // done.
    if (menuCheckPending_) return;
    menuCheckPending_ = true;
    QTimer::singleShot(0, this, [this] {
        menuCheckPending_ = false;
        handOverMenuBar(childWithMenus());
    });
}

void mdiMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Back from another window: the bar belongs to the child active now.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) followActiveChildLater();
}

void mdiMain::handOverMenuBar(QMdiSubWindow* active) {
    // The heads are taken out of the bar and put back, not hidden: a hidden
    // row reads as disabled, and other windows keep switching these rows.
    QMenuBar* bar = menuBar();
    for (const QPointer<QAction>& a : std::as_const(childMenus_))
        if (a) bar->removeAction(a);
    childMenus_.clear();
    disconnect(ownerGone_);
    auto* owner = active ? dynamic_cast<windowhost::MenuBarOwner*>(active->widget()) : nullptr;
    if (!owner) {
        if (!ownHeads_.isEmpty()) bar->addActions(ownHeads_);
        ownHeads_.clear();
        return;
    }
    if (ownHeads_.isEmpty()) {
        ownHeads_ = bar->actions();
        for (QAction* head : std::as_const(ownHeads_))
            bar->removeAction(head);
    }
    for (QMenu* m : owner->menuBarMenus()) {
        bar->addAction(m->menuAction());
        childMenus_ << m->menuAction();
    }
    // A child that goes away while it is active takes its menus along; the
    // child active after it then has the bar.
    ownerGone_ = connect(active->widget(), &QObject::destroyed, this, [this] {
        handOverMenuBar(nullptr);
        followActiveChildLater();
    });
}

} // namespace mirl::shell
