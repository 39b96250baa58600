// The workspace window's own controls, its parts, menu bar and toolbar, and
// what each control runs (in the folder panel, document, viewer and output
// commands).

#include "workspace/frmMainQV.h"

#include "core/Session.h"
#include "core/records/RecordNotices.h"
#include "platform/base/MirlError.h"
#include "platform/imaging/PageDocument.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/WindowKeys.h"
#include "platform/ui/WorkerProgress.h"
#include "windowhost/MainCommands.h"
#include "windowhost/MenuRows.h"
#include "windowhost/WindowRegistry.h"
#include "workspace/CommandStates.h"
#include "workspace/DocumentCommands.h"
#include "workspace/DocumentCommandsView.h"
#include "workspace/FolderPanel.h"
#include "workspace/FolderPanelView.h"
#include "workspace/OutputCommands.h"
#include "workspace/OutputView.h"
#include "workspace/SplitterBar.h"
#include "workspace/ViewerCommands.h"
#include "workspace/ViewerCommandsView.h"
#include "workspace/WorkspaceModel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolBar>

namespace mirl::workspace {

frmMainQV::frmMainQV(windowhost::WindowContext& ctx, QWidget* parent)
    : QWidget(parent), s_(ctx.session), main_(ctx.main), names_(ctx.main) {
    setObjectName(QStringLiteral("frmMainQV"));
    model_ = new WorkspaceModel(s_, this);
    docs_ = &model_->docs();
    // The Version menu follows the view shown.
    connect(model_, &WorkspaceModel::versionsViewChanged, this, &frmMainQV::versionsViewShown);
    // The controls must be built before the menus, toolbar, name index and wiring that follow,
    // because those steps read the views' buttons and frames. The WorkspaceModel created just
    // above must exist before this call, since every part is handed a reference to it.
    buildControls();
    buildMenus();
    buildToolbar();
    indexNames();
    // This runs after buildMenus because menuOf reads submenus_. Before the menus exist,
    // QHash::value would return a null pointer for mnuZoom, and mnuScaleToGray would still be
    // unset.
    pageArea_->useMenus(mnuScaleToGray, menuOf(mnuZoom));
    // The folder buttons' captions follow the panel's mode.
    commands::showFolderMode(names_, *model_);
    connect(model_, &WorkspaceModel::folderModeChanged, this, [this] { commands::showFolderMode(names_, *model_); });
    // Wiring comes after the controls, menus and toolbar exist: connecting a null action or button
    // would attach nothing, and its command would never run.
    wireCommands();
    ui::useWindowKeys(this);
    computeUnit();
    // FormLoad runs last, once every control, menu and connection is in place.
    FormLoad();
    // Documents this program adds to (or takes from) the folder shown, from
    // any window or connector, show in the list at once.
    connect(&core::RecordNotices::global(), &core::RecordNotices::folderDocumentsChanged, this,
            &frmMainQV::followDocuments);
}

// The destructor is defaulted here, where FolderPanelView and the other part types are complete,
// so the unique_ptr members can delete them.
frmMainQV::~frmMainQV() = default;

// This forwards to the free windowhost::edition(); the window keeps no edition of its own.
windowhost::Edition frmMainQV::edition() const {
    return windowhost::edition();
}

// ---------------------------------------------------------------------------
// Controls

void frmMainQV::buildControls() {
    // The toolbar is fixed in place: it can be neither dragged nor floated off the window.
    Toolbar1 = new QToolBar(this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    Toolbar1->setFloatable(false);

    // Picture1 is a plain widget; it is lowered below its siblings at the end of buildControls so
    // the parts' controls made after it draw on top.
    Picture1 = new QWidget(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture2 = new SplitterBar(this);
    Picture2->setObjectName(QStringLiteral("Picture2"));
    // The splitter bar reports presses, moves and releases through callbacks. A move's x is
    // converted by twips before Picture2MouseMove sees it.
    Picture2->onDown = [this] { Picture2MouseDown(); };
    Picture2->onMove = [this](int x) { Picture2MouseMove(twips(x)); };
    Picture2->onUp = [this] { Picture2MouseUp(); };

    // The parts make their controls on the window, in this order: the
    // folder panel, the document list, the page area.
    const WorkspaceParts parts{s_, *this, names_, *this, *model_, *this};
    // The views are made before the command objects, because each command object takes its view by
    // reference. The document view also needs the folder view, so the folder view comes first.
    folderView_ = std::make_unique<FolderPanelView>(parts, this);
    docView_ = std::make_unique<DocumentCommandsView>(parts, *folderView_, main_, this);
    pageArea_ = std::make_unique<ViewerCommandsView>(parts, main_, this);
    // Unlike the other views, the output view is given no parent widget.
    outputView_ = std::make_unique<OutputView>(parts, main_);
    panel_ = std::make_unique<FolderPanel>(*folderView_);
    documents_ = std::make_unique<DocumentCommands>(*docView_);
    viewerCommands_ = std::make_unique<ViewerCommands>(*pageArea_);
    output_ = std::make_unique<OutputCommands>(*outputView_);

    // Lowering comes last, after the parts have added their controls to the window.
    Picture1->lower();
}

// This returns the submenu registered for a head action by addTopMenu or addSubMenu. For any other
// action, QHash::value gives nullptr.
QMenu* frmMainQV::menuOf(QAction* head) const {
    return submenus_.value(head);
}

// The head is the menu's own menuAction, and it carries the same object name as the menu, so a
// lookup by name finds either one. topMenus_ keeps the top menus in the order they are added, and
// submenus_ lets menuOf map the head back to its menu.
QMenu* frmMainQV::addTopMenu(QAction*& head, const char* name, const QString& caption) {
    auto* m = new QMenu(caption, this);
    m->setObjectName(QString::fromLatin1(name));
    head = m->menuAction();
    head->setObjectName(QString::fromLatin1(name));
    topMenus_ << m;
    submenus_.insert(head, m);
    return m;
}

// windowhost::subMenu builds the nested menu and fills head. The registration in submenus_ is what
// makes menuOf work for submenus too.
QMenu* frmMainQV::addSubMenu(QMenu* under, QAction*& head, const char* name, const QString& caption, bool enabled) {
    QMenu* m = windowhost::subMenu(under, head, name, caption, enabled);
    submenus_.insert(head, m);
    return m;
}

namespace {

// This is a thin wrapper that makes rows enabled unless told otherwise.
QAction* item(QMenu* under, const char* name, const QString& caption, bool enabled = true) {
    return windowhost::menuRow(under, name, caption, enabled);
}

QAction* bar(QMenu* under, const char* name) {
    return windowhost::menuSeparator(under, name);
}

} // namespace

// The unseen menu is parented to the window, so it and its rows are deleted with it. The four
// build calls fix the order of topMenus_: File, View, Page, Version, Zoom, Annotation, Window,
// Help.
void frmMainQV::buildMenus() {
    // Rows that are never shown sit in a menu no bar holds, so that they
    // can still be switched as the procedures do.
    auto* unseen = new QMenu(this);
    unseen->setObjectName(QStringLiteral("unseen"));
    buildFileMenu(unseen);
    buildPageMenus(unseen);
    buildVersionAndZoomMenus();
    buildOtherMenus();
}

// mnuBar1, mnuDSArchive and mnuActiveDisk are placed in the unseen menu, so they exist and are
// wired but never appear. The New, Email and Export submenus start disabled, while Print starts
// enabled.
void frmMainQV::buildFileMenu(QMenu* unseen) {
    QMenu* file = addTopMenu(mnuFile, "mnuFile", QStringLiteral("&File"));
    QMenu* newMenu = addSubMenu(file, mnuNew, "mnuNew", QStringLiteral("New"), false);
    mnuFolder = item(newMenu, "mnuFolder", QStringLiteral("Folder"));
    mnuDocument = item(newMenu, "mnuDocument", QStringLiteral("Document"));
    mnuBar1 = bar(unseen, "mnuBar1");
    mnuDSUpload = item(file, "mnuDSUpload", QStringLiteral("Upload to DocuShare..."));
    mnuMV = item(file, "mnuMV", QStringLiteral("Upload to MirlVault..."));
    mnuDSArchive = item(unseen, "mnuDSArchive", QStringLiteral("DocuShare Archive..."));
    mnuIM = item(file, "mnuIM", QStringLiteral("Upload to iManage..."));
    mnuSP = item(file, "mnuSP", QStringLiteral("Upload to SharePoint..."));
    mnuBar2 = bar(file, "mnuBar2");
    mnuWorkflow = item(file, "mnuWorkflow", QStringLiteral("Start Workflow..."));
    mnuBar3 = bar(file, "mnuBar3");
    QMenu* email = addSubMenu(file, mnuEmail, "mnuEmail", QStringLiteral("Email"), false);
    mnuEmailDoc = item(email, "mnuEmailDoc", QStringLiteral("Document"));
    mnuEmailFolder = item(email, "mnuEmailFolder", QStringLiteral("Folder"));
    mnuBar4 = bar(file, "mnuBar4");
    QMenu* exportMenu = addSubMenu(file, mnuExport, "mnuExport", QStringLiteral("Export"), false);
    mnuViewMedia = item(exportMenu, "mnuViewMedia", QStringLiteral("Viewer Media"));
    mnuActiveDisk = item(unseen, "mnuActiveDisk", QStringLiteral("Radiva Raze"));
    mnuBar5 = bar(file, "mnuBar5");
    QMenu* print = addSubMenu(file, mnuPrint, "mnuPrint", QStringLiteral("Print"));
    mnuPrintDoc = item(print, "mnuPrintDoc", QStringLiteral("Document"));
    mnuPrintFolder = item(print, "mnuPrintFolder", QStringLiteral("Folder"));
    mnuBar6 = bar(file, "mnuBar6");
    mnuSelectScanner = item(file, "mnuSelectScanner", QStringLiteral("Select Scanner..."));
    mnuScanPref = item(file, "mnuScanPref", QStringLiteral("Scan Preference..."));
    mnuBar7 = bar(file, "mnuBar7");
    mnuExit = item(file, "mnuExit", QStringLiteral("&Close"));
}

// Scale to Gray is a checkable row that starts checked.
void frmMainQV::buildPageMenus(QMenu* unseen) {
    QMenu* view = addTopMenu(mnuView, "mnuView", QStringLiteral("View"));
    mnuScaleToGray = item(view, "mnuScaleToGray", QStringLiteral("Scale to Gray"));
    mnuScaleToGray->setCheckable(true);
    mnuScaleToGray->setChecked(true);

    QMenu* page = addTopMenu(mnuPage, "mnuPage", QStringLiteral("&Page"));
    mnuFirst = item(page, "mnuFirst", QStringLiteral("First"));
    mnuPrev = item(page, "mnuPrev", QStringLiteral("Previous"));
    mnuNext = item(page, "mnuNext", QStringLiteral("Next"));
    mnuLast = item(page, "mnuLast", QStringLiteral("Last"));
    // The Go To row and its separator go to the unseen menu, leaving the visible Page menu with
    // First to Last, delete, the rotations and the TIF submenus.
    mnuBar8 = bar(unseen, "mnuBar8");
    mnuGoto = item(unseen, "mnuGoto", QStringLiteral("Go To..."));
    mnuBar9 = bar(page, "mnuBar9");
    mnuDelPage = item(page, "mnuDelPage", QStringLiteral("Delete Page..."));
    mnuBar10 = bar(page, "mnuBar10");
    mnuRotLeft = item(page, "mnuRotLeft", QStringLiteral("Rotate Left"));
    mnuRotRight = item(page, "mnuRotRight", QStringLiteral("Rotate Right"));
    mnuFlip = item(page, "mnuFlip", QStringLiteral("Flip"));
    mnuBar11 = bar(page, "mnuBar11");
    // The Insert TIF and Append TIF submenus start disabled.
    QMenu* insert = addSubMenu(page, mnuInsertTif, "mnuInsertTif", QStringLiteral("Insert TIF"), false);
    mnuInsertScan = item(insert, "mnuInsertScan", QStringLiteral("From scan..."));
    mnuInsertFile = item(insert, "mnuInsertFile", QStringLiteral("From file..."));
    QMenu* append = addSubMenu(page, mnuAppendTif, "mnuAppendTif", QStringLiteral("Append TIF"), false);
    mnuAppendScan = item(append, "mnuAppendScan", QStringLiteral("From scan..."));
    mnuAppendFile = item(append, "mnuAppendFile", QStringLiteral("From file..."));
}

// Delete Current Version starts disabled; EnableVer recomputes the Version rows each time the menu
// opens, as wired in wireVersionMenu.
void frmMainQV::buildVersionAndZoomMenus() {
    QMenu* ver = addTopMenu(mnuVer, "mnuVer", QStringLiteral("Version"));
    mnuNewVer = item(ver, "mnuNewVer", QStringLiteral("New Version..."));
    mnuShowVer = item(ver, "mnuShowVer", QStringLiteral("Show Versions"));
    mnuBar19 = bar(ver, "mnuBar19");
    mnuDelCur = item(ver, "mnuDelCur", QStringLiteral("Delete Current Version"), false);

    // This Zoom menu is the one the constructor hands to the page area through menuOf(mnuZoom).
    QMenu* zoom = addTopMenu(mnuZoom, "mnuZoom", QStringLiteral("&Zoom"));
    mnuZoomIn = item(zoom, "mnuZoomIn", QStringLiteral("Zoom In"));
    mnuZoomOut = item(zoom, "mnuZoomOut", QStringLiteral("Zoom Out"));
    mnuBar13 = bar(zoom, "mnuBar13");
    mnuFitHeight = item(zoom, "mnuFitHeight", QStringLiteral("Fit to Height"));
    mnuFitWidth = item(zoom, "mnuFitWidth", QStringLiteral("Fit to Width"));
    mnuBestFit = item(zoom, "mnuBestFit", QStringLiteral("Best Fit"));
    mnuActualSize = item(zoom, "mnuActualSize", QStringLiteral("Actual Size"));
    mnuBar15 = bar(zoom, "mnuBar15");
    mnuThumb = item(zoom, "mnuThumb", QStringLiteral("Thumbnail View"));
    mnuBar12 = bar(zoom, "mnuBar12");
    // The six percentage rows are matched to their values in the zooms table of wireZoomMenu.
    mnuZoom25 = item(zoom, "mnuZoom25", QStringLiteral("25%"));
    mnuZoom50 = item(zoom, "mnuZoom50", QStringLiteral("50%"));
    mnuZoom75 = item(zoom, "mnuZoom75", QStringLiteral("75%"));
    mnuZoom100 = item(zoom, "mnuZoom100", QStringLiteral("100%"));
    mnuZoom200 = item(zoom, "mnuZoom200", QStringLiteral("200%"));
    mnuZoom400 = item(zoom, "mnuZoom400", QStringLiteral("400%"));
    mnuCustom = item(zoom, "mnuCustom", QStringLiteral("Custom..."));
}

void frmMainQV::buildOtherMenus() {
    QMenu* annotation = addTopMenu(mnuAnnotation, "mnuAnnotation", QStringLiteral("Annotation"));
    mnuViewToolbox = item(annotation, "mnuViewToolbox", QStringLiteral("&View Toolbox..."));
    mnuBar14 = bar(annotation, "mnuBar14");
    mnuDeleteSelected = item(annotation, "mnuDeleteSelected", QStringLiteral("Delete Selected"));
    mnuHideAnnot = item(annotation, "mnuHideAnnot", QStringLiteral("Hide Annotations"));
    mnuBurnIn = item(annotation, "mnuBurnIn", QStringLiteral("Burn-In Annotations"));

    QMenu* win = addTopMenu(mnuWin, "mnuWin", QStringLiteral("Window"));
    // Add Folder starts disabled.
    mnuAddFol = item(win, "mnuAddFol", QStringLiteral("Add Folder..."), false);
    mnuSel = item(win, "mnuSel", QStringLiteral("Select..."));
    mnuSrch = item(win, "mnuSrch", QStringLiteral("Search..."));
    mnuBar16 = bar(win, "mnuBar16");
    mnuTH = item(win, "mnuTH", QStringLiteral("Tile Horizontally"));
    mnuTV = item(win, "mnuTV", QStringLiteral("Tile Vertically"));

    QMenu* help = addTopMenu(mnuHelp, "mnuHelp", QStringLiteral("Help"));
    mnuHelpT = item(help, "mnuHelpT", QStringLiteral("Help Topics"));
    mnuAbout = item(help, "mnuAbout", QStringLiteral("About..."));
}

void frmMainQV::buildToolbar() {
    // Each button's key reaches ButtonClick through the callback. The keys here must match the
    // strings tested there exactly, since an unmatched key does nothing. buttons_ is kept for
    // indexNames.
    buttons_ = windowhost::addToolbarButtons(Toolbar1,
                                             {{"AddFolder", "Add Folder"},
                                              {"Select", "Select Documents"},
                                              {"Search", "Search Documents"},
                                              {nullptr, nullptr},
                                              {"Print", "Print Document"},
                                              {"Annotate", "View Toolbox"},
                                              {"RotateLeft", "Rotate Left"},
                                              {"RotateRight", "Rotate Right"},
                                              {"ZoomIn", "Zoom In"},
                                              {"ZoomOut", "Zoom Out"},
                                              {"PreviousPage", "Previous Page"},
                                              {"NextPage", "Next Page"},
                                              {nullptr, nullptr},
                                              {"Docushare", "Upload to DocuShare"},
                                              {nullptr, nullptr},
                                              {"iManage", "Upload to iManage"},
                                              {"SharePoint", "Upload to SharePoint"},
                                              {"Workflow", "Start Workflow"},
                                              {"MirlVault", "Upload to MirlVault"}},
                                             this, [this](const QString& key) { ButtonClick(key); });
}

// ---------------------------------------------------------------------------
// Commands by name

void frmMainQV::indexNames() {
    // This needs buildControls and buildToolbar done first. It gathers the folder panel's,
    // document list's and page area's controls, plus Picture1, Picture2 and the toolbar buttons,
    // so that names_ can find them.
    const FolderPanelView& f = *folderView_;
    const DocumentCommandsView& d = *docView_;
    const ViewerCommandsView& p = *pageArea_;
    names_.index(*this,
                 {f.frame(), f.folderTypeBox(), f.folderTypeLabel(), f.expiresBox(), f.expiryDate(),
                  f.calendarButton(), f.addButton(), f.updateButton(), f.deleteButton(), f.refreshButton(),
                  f.findButton(), d.frame(), d.grid(), d.addButton(), d.updateButton(), d.deleteButton(),
                  d.searchButton(), p.frame(), p.firstPageButton(), p.previousPageButton(), p.nextPageButton(),
                  p.lastPageButton(), Picture1, Picture2},
                 buttons_);
}

// ---------------------------------------------------------------------------
// What each control runs

void frmMainQV::run(const QString& procedure, const std::function<void()>& body) {
    // When a commandHook is set and returns true for the procedure name, the body is skipped
    // entirely. Otherwise, any exception the body throws is caught and shown in an error box
    // titled with the procedure name, so none escapes into the Qt event loop. currentError is
    // given the window name and a fallback text.
    if (commandHook && commandHook(procedure)) return;
    try {
        body();
    } catch (...) {
        ui::showError(procedure, currentError(QStringLiteral("frmMainQV"), QStringLiteral("Unknown failure")));
    }
}

// The procedure name is copied into a QString at once. The char pointer therefore only has to live
// for this call, as with the zoom rows, whose names point into a temporary QByteArray. The body is
// copied into the lambda, and the connection's context is the window.
void frmMainQV::onMenu(QAction* a, const char* procedure, const std::function<void()>& body) {
    const QString name = QString::fromLatin1(procedure);
    connect(a, &QAction::triggered, this, [this, name, body] { run(name, body); });
}

// This is the button counterpart of onMenu: every click goes through run under the given procedure
// name.
void frmMainQV::onButton(QPushButton* b, const char* procedure, const std::function<void()>& body) {
    const QString name = QString::fromLatin1(procedure);
    connect(b, &QPushButton::clicked, this, [this, name, body] { run(name, body); });
}

// The viewer's own events are connected last, after every menu row and button.
void frmMainQV::wireCommands() {
    wireFileMenu();
    wirePageMenus();
    wireVersionMenu();
    wireZoomMenu();
    wireAnnotationMenu();
    wireWindowAndHelpMenus();
    wireFolderPanel();
    wireDocumentPanel();
    wirePageButtons();
    viewerCommands_->connectViewerEvents();
}

void frmMainQV::wireFileMenu() {
    // The lambdas capture these parts by reference. The parts are owned by the window's unique_ptr
    // members, and the connections use the window as context.
    FolderPanel& panel = *panel_;
    DocumentCommands& docs = *documents_;
    ViewerCommands& pages = *viewerCommands_;
    OutputCommands& out = *output_;
    // The New > Folder row shares the procedure name "AddClick" with the folder panel's Add button
    // and the AddFolder toolbar button, so commandHook sees one name from all three.
    onMenu(mnuFolder, "AddClick", [&panel] { panel.AddClick(); });
    onMenu(mnuDocument, "AddRec", [&docs] { docs.AddRec(); });
    onMenu(mnuDSUpload, "mnuDSUpload", [&out] { out.mnuDSUploadClick(); });
    onMenu(mnuMV, "mnuMV", [&out] { out.mnuMVClick(); });
    onMenu(mnuDSArchive, "mnuDSArchive", [&out] { out.mnuDSArchiveClick(); });
    onMenu(mnuIM, "mnuIM", [&out] { out.mnuIMClick(); });
    onMenu(mnuSP, "mnuSP", [&out] { out.mnuSPClick(); });
    onMenu(mnuWorkflow, "mnuWorkflow", [&out] { out.mnuWorkflowClick(); });
    onMenu(mnuEmailDoc, "EmailDoc", [&out] { out.mnuEmailDocClick(); });
    onMenu(mnuEmailFolder, "EmailFolder", [&out] { out.mnuEmailFolderClick(); });
    onMenu(mnuViewMedia, "mnuViewMedia", [&out] { out.mnuViewMediaClick(); });
    onMenu(mnuActiveDisk, "mnuActiveDisk", [&out] { out.mnuActiveDiskClick(); });
    onMenu(mnuPrintDoc, "PrintDoc", [&out] { out.mnuPrintDocClick(); });
    onMenu(mnuPrintFolder, "PrintFolder", [&out] { out.mnuPrintFolderClick(); });
    onMenu(mnuSelectScanner, "SelectScanner", [&pages] { pages.SelectScanner(); });
    onMenu(mnuScanPref, "ScannerPref", [&pages] { pages.ScannerPref(); });
    // When the window sits in an MDI sub-window, the frame is closed; otherwise the widget closes
    // itself.
    onMenu(mnuExit, "mnuExit", [this] {
        if (QMdiSubWindow* sub = subWindow())
            sub->close();
        else
            close();
    });
    // Also mid-scan: the close cancels the scan first.
    ui::letCloseDuringWork(mnuExit);
}

void frmMainQV::wirePageMenus() {
    ViewerCommands& pages = *viewerCommands_;
    onMenu(mnuScaleToGray, "mnuScaleToGray", [&pages] { pages.mnuScaleToGrayClick(); });
    onMenu(mnuFirst, "FirstPage", [&pages] { pages.FirstPage(); });
    onMenu(mnuPrev, "PrevPage", [&pages] { pages.PrevPage(); });
    onMenu(mnuNext, "NextPage", [&pages] { pages.NextPage(); });
    onMenu(mnuLast, "LastPage", [&pages] { pages.LastPage(); });
    onMenu(mnuDelPage, "mnuDelPage", [&pages] { pages.mnuDelPageClick(); });
    onMenu(mnuRotLeft, "mnuRotLeft", [&pages] { pages.mnuRotLeftClick(); });
    onMenu(mnuRotRight, "mnuRotRight", [&pages] { pages.mnuRotRightClick(); });
    onMenu(mnuFlip, "mnuFlip", [&pages] { pages.mnuFlipClick(); });
    // Insert and Append from scan share the procedure name "InsertFromScan" and differ only in the
    // mode string passed.
    onMenu(mnuInsertScan, "InsertFromScan", [&pages] { pages.InsertFromScan(QStringLiteral("Insert")); });
    onMenu(mnuInsertFile, "mnuInsertFile", [&pages] { pages.mnuInsertFileClick(); });
    onMenu(mnuAppendScan, "InsertFromScan", [&pages] { pages.InsertFromScan(QStringLiteral("Append")); });
    onMenu(mnuAppendFile, "mnuAppendFile", [&pages] { pages.mnuAppendFileClick(); });
}

void frmMainQV::wireVersionMenu() {
    DocumentCommands& docs = *documents_;
    // The Version rows' states are worked out each time the menu is about to open. This is wrapped
    // in run, so a failure shows an error instead of escaping.
    connect(menuOf(mnuVer), &QMenu::aboutToShow, this,
            [this] { run(QStringLiteral("EnableVer"), [this] { EnableVer(); }); });
    onMenu(mnuNewVer, "mnuNewVer", [&docs] { docs.mnuNewVerClick(); });
    onMenu(mnuShowVer, "mnuShowVer", [this] { mnuShowVerClick(); });
    onMenu(mnuDelCur, "DelCurVer", [&docs] { docs.DelCurVer(); });
}

void frmMainQV::wireZoomMenu() {
    ViewerCommands& pages = *viewerCommands_;
    onMenu(mnuZoomIn, "mnuZoomIn", [&pages] { pages.mnuZoomInClick(); });
    onMenu(mnuZoomOut, "mnuZoomOut", [&pages] { pages.mnuZoomOutClick(); });
    // The fit modes as wired are 0 for best fit, 1 for width, 2 for height and 3 for actual size.
    onMenu(mnuBestFit, "mnuBestFit", [&pages] { pages.fitClick(0); });
    onMenu(mnuFitWidth, "mnuFitWidth", [&pages] { pages.fitClick(1); });
    onMenu(mnuFitHeight, "mnuFitHeight", [&pages] { pages.fitClick(2); });
    onMenu(mnuActualSize, "mnuActualSize", [&pages] { pages.fitClick(3); });
    onMenu(mnuThumb, "ThumbnailView", [&pages] { pages.ThumbnailView(); });
    // Each row's procedure name is its object name. For example, the row named "mnuZoom50" runs
    // under "mnuZoom50" and calls zoomClick(50).
    const struct {
        QAction* row;
        int percent;
    } zooms[] = {{mnuZoom25, 25}, {mnuZoom50, 50}, {mnuZoom75, 75}, {mnuZoom100, 100}, {mnuZoom200, 200}, {mnuZoom400, 400}};
    for (const auto& z : zooms) {
        // The percent is copied to a local so the lambda captures the value, not the loop element.
        const int percent = z.percent;
        onMenu(z.row, z.row->objectName().toLatin1().constData(), [&pages, percent] { pages.zoomClick(percent); });
    }
    onMenu(mnuCustom, "mnuCustom", [&pages] { pages.mnuCustomClick(); });
}

void frmMainQV::wireAnnotationMenu() {
    ViewerCommands& pages = *viewerCommands_;
    onMenu(mnuViewToolbox, "ViewToolbox", [&pages] { pages.ViewToolbox(); });
    onMenu(mnuDeleteSelected, "mnuDeleteSelected", [&pages] { pages.mnuDeleteSelectedClick(); });
    onMenu(mnuHideAnnot, "mnuHideAnnot", [&pages] { pages.mnuHideAnnotClick(); });
    onMenu(mnuBurnIn, "BurnIn", [&pages] { pages.BurnIn(); });
}

void frmMainQV::wireWindowAndHelpMenus() {
    OutputCommands& out = *output_;
    // Each time the Window menu opens, its rows are enabled first and then the window list is
    // filled, both under the one procedure name "mnuWin".
    connect(menuOf(mnuWin), &QMenu::aboutToShow, this, [this] {
        run(QStringLiteral("mnuWin"), [this] {
            EnableWinMenus();
            fillWindowMenu();
        });
    });
    // After the selection or search window is shown, the Window menu's rows are enabled again to
    // match.
    onMenu(mnuSel, "mnuSel", [this] {
        main_.SelectDocs();
        EnableWinMenus();
    });
    onMenu(mnuSrch, "mnuSrch", [this] {
        main_.ShowSearch();
        EnableWinMenus();
    });
    // Tiling uses the main window's own actions, looked up by name and triggered.
    onMenu(mnuTH, "mnuTH", [this] { main_.command(QStringLiteral("mnuTileHorizontally"))->trigger(); });
    onMenu(mnuTV, "mnuTV", [this] { main_.command(QStringLiteral("mnuTileVertically"))->trigger(); });

    onMenu(mnuHelpT, "mnuHelpT", [&out] { out.mnuHelpTClick(); });
    onMenu(mnuAbout, "mnuAbout", [&out] { out.mnuAboutClick(); });
}

void frmMainQV::wireFolderPanel() {
    FolderPanel& panel = *panel_;
    const FolderPanelView& f = *folderView_;
    onButton(f.addButton(), "AddClick", [&panel] { panel.AddClick(); });
    onButton(f.updateButton(), "cmdUpdate", [&panel] { panel.cmdUpdateClick(); });
    onButton(f.deleteButton(), "DeleteClick", [&panel] { panel.DeleteClick(); });
    // Refresh and Find are handled by the window and the document commands, not by the folder
    // panel.
    onButton(f.refreshButton(), "RefreshFolders", [this] { RefreshFolders(); });
    onButton(f.findButton(), "cmdFind", [this] { documents_->cmdFindClick(); });
    // QCheckBox::clicked fires only on a user click, not on setChecked, so changing the box from
    // code does not run chkExpiresClick.
    connect(f.expiresBox(), &QCheckBox::clicked, this,
            [this, &panel] { run(QStringLiteral("chkExpires"), [&panel] { panel.chkExpiresClick(); }); });
    onButton(f.calendarButton(), "cmdCalendar", [&panel] { panel.cmdCalendarClick(); });
    // This is connected directly rather than through run, so neither commandHook nor the error box
    // applies to Text1GotFocus.
    connect(folderView_.get(), &FolderPanelView::textRowFocused, this, &frmMainQV::Text1GotFocus);
    // The focused row's index i is passed through to Combo1GotFocus.
    connect(folderView_.get(), &FolderPanelView::listRowFocused, this,
            [this](int i) { run(QStringLiteral("Combo1"), [this, i] { panel_->Combo1GotFocus(i); }); });
}

void frmMainQV::wireDocumentPanel() {
    DocumentCommands& docs = *documents_;
    const DocumentCommandsView& d = *docView_;
    onButton(d.addButton(), "AddRec", [&docs] { docs.AddRec(); });
    onButton(d.updateButton(), "cmdUpdateRec", [&docs] { docs.cmdUpdateRecClick(); });
    onButton(d.deleteButton(), "cmdDeleteRec", [&docs] { docs.cmdDeleteRecClick(); });
    // A chosen row runs grdDocumentsRowColChange under the procedure name "grdDocuments".
    connect(docView_.get(), &DocumentCommandsView::rowChosen, this,
            [this] { run(QStringLiteral("grdDocuments"), [this] { grdDocumentsRowColChange(); }); });
    // The clicked column index goes straight to grdDocumentsHeadClick, without run.
    connect(d.grid()->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { grdDocumentsHeadClick(column); });
    connect(docView_.get(), &DocumentCommandsView::mouseMoved, this, &frmMainQV::grdDocumentsMouseMove);
}

void frmMainQV::wirePageButtons() {
    ViewerCommands& pages = *viewerCommands_;
    const ViewerCommandsView& p = *pageArea_;
    // ">" is the main window's next-page command.
    onButton(p.firstPageButton(), "FirstPage", [&pages] { pages.FirstPage(); });
    onButton(p.previousPageButton(), "PrevPage", [&pages] { pages.PrevPage(); });
    onButton(p.nextPageButton(), "mnuNextClick", [this] { main_.mnuNextClick(*this); });
    // The last-page button calls cmdLastPageClick, not the LastPage used by the Last menu row.
    onButton(p.lastPageButton(), "cmdLastPage", [&pages] { pages.cmdLastPageClick(); });
}

// The toolbar keys are mapped to the same procedure names the menu rows use, so commandHook sees
// one name from either path. For example, the key "ZoomIn" runs under "mnuZoomIn".
void frmMainQV::ButtonClick(const QString& key) {
    FolderPanel& panel = *panel_;
    OutputCommands& out = *output_;
    ViewerCommands& pages = *viewerCommands_;
    if (key == QLatin1String("AddFolder")) {
        run(QStringLiteral("AddClick"), [&panel] { panel.AddClick(); });
    } else if (key == QLatin1String("Select")) {
        // The selection and search windows are shown by window name. Unlike the Window menu rows,
        // this does not re-enable the Window menu afterwards.
        run(QStringLiteral("frmSelect"), [this] { main_.ShowWindow(QStringLiteral("frmSelect")); });
    } else if (key == QLatin1String("Search")) {
        run(QStringLiteral("frmSearch"), [this] { main_.ShowWindow(QStringLiteral("frmSearch")); });
    } else if (key == QLatin1String("Print")) {
        // Print runs only while the page area has a document open. Otherwise the click does
        // nothing, and commandHook is not consulted.
        if (pageArea_->pageDocument().isOpen()) run(QStringLiteral("PrintDoc"), [&out] { out.PrintDoc(); });
    } else if (key == QLatin1String("Annotate")) {
        run(QStringLiteral("ViewToolbox"), [&pages] { pages.ViewToolbox(); });
    } else if (key == QLatin1String("RotateLeft")) {
        run(QStringLiteral("mnuRotLeft"), [&pages] { pages.mnuRotLeftClick(); });
    } else if (key == QLatin1String("RotateRight")) {
        run(QStringLiteral("mnuRotRight"), [&pages] { pages.mnuRotRightClick(); });
    } else if (key == QLatin1String("ZoomIn")) {
        run(QStringLiteral("mnuZoomIn"), [&pages] { pages.mnuZoomInClick(); });
    } else if (key == QLatin1String("ZoomOut")) {
        run(QStringLiteral("mnuZoomOut"), [&pages] { pages.mnuZoomOutClick(); });
    } else if (key == QLatin1String("PreviousPage")) {
        run(QStringLiteral("PrevPage"), [&pages] { pages.PrevPage(); });
    } else if (key == QLatin1String("NextPage")) {
        run(QStringLiteral("NextPage"), [&pages] { pages.NextPage(); });
    } else if (key == QLatin1String("Docushare")) {
        run(QStringLiteral("mnuDSUpload"), [&out] { out.mnuDSUploadClick(); });
    } else if (key == QLatin1String("iManage")) {
        run(QStringLiteral("mnuIM"), [&out] { out.mnuIMClick(); });
    } else if (key == QLatin1String("SharePoint")) {
        run(QStringLiteral("mnuSP"), [&out] { out.mnuSPClick(); });
    } else if (key == QLatin1String("Workflow")) {
        run(QStringLiteral("mnuWorkflow"), [&out] { out.mnuWorkflowClick(); });
    } else if (key == QLatin1String("MirlVault")) {
        run(QStringLiteral("mnuMV"), [&out] { out.mnuMVClick(); });
    }
}

// This forwards to the viewer commands; the window keeps no page state of its own.
void frmMainQV::DisablePage() {
    viewerCommands_->DisablePage();
}

} // namespace mirl::workspace
