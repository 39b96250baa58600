// The workspace window's controls, menu bar and toolbar, what each of them
// runs (in the folder panel, document, viewer and output commands) and the
// commands by name.

#include "workspace/frmMainQV.h"

#include "core/records/RecordNotices.h"

#include "core/Session.h"
#include "platform/base/MirlError.h"
#include "platform/imageview/FileViewPane.h"
#include "platform/imageview/PageView.h"
#include "platform/imageview/SaneScanControl.h"
#include "platform/imageview/ThumbnailStrip.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/WindowKeys.h"
#include "windowhost/Artwork.h"
#include "windowhost/MainCommands.h"
#include "windowhost/MenuRows.h"
#include "windowhost/WindowRegistry.h"
#include "workspace/CommandStates.h"
#include "workspace/DocumentCommands.h"
#include "workspace/DocumentGridModel.h"
#include "workspace/FolderPanel.h"
#include "workspace/Log.h"
#include "workspace/OutputCommands.h"
#include "workspace/SplitterBar.h"
#include "workspace/ViewerCommands.h"
#include "workspace/WorkspaceModel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolBar>

namespace mirl::workspace {

namespace {

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, const QString& tip,
                    bool enabled = true) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(tip);
    b->setEnabled(enabled);
    b->setAutoDefault(false);
    return b;
}

QGroupBox* frame(QWidget* parent, const char* name, const QString& caption) {
    auto* f = new QGroupBox(caption, parent);
    f->setObjectName(QString::fromLatin1(name));
    return f;
}

} // namespace

frmMainQV::frmMainQV(shell::WindowContext& ctx, QWidget* parent)
    : QWidget(parent), s_(ctx.session), main_(ctx.main), panel_(std::make_unique<FolderPanel>(*this)),
      documents_(std::make_unique<DocumentCommands>(*this)),
      viewerCommands_(std::make_unique<ViewerCommands>(*this)),
      output_(std::make_unique<OutputCommands>(*this)) {
    setObjectName(QStringLiteral("frmMainQV"));
    model_ = new WorkspaceModel(s_, this);
    docs_ = &model_->docs();
    // A new list: the grid's own row change is not the user's, and the
    // columns fit it; the Version menu follows the view shown.
    connect(model_, &WorkspaceModel::documentsAboutToChange, this, [this] { gridSync_ = true; });
    connect(model_, &WorkspaceModel::documentsChanged, this, [this] {
        gridSync_ = false;
        fitDocColumns();
    });
    connect(model_, &WorkspaceModel::versionsViewChanged, this, &frmMainQV::versionsViewShown);
    buildControls();
    // The model follows the page the viewer shows (the viewer keeps the
    // number within its file and after other stations' saves).
    connect(viewer_, &imageview::PageView::pageDisplayed, model_, &WorkspaceModel::setPageShown);
    connect(viewer_, &imageview::PageView::displayCleared, model_, [this] { model_->setPageShown(0, 0); });
    buildMenus();
    buildToolbar();
    indexNames();
    // The folder buttons' captions follow the panel's mode.
    commands::showFolderMode(*this, *model_);
    connect(model_, &WorkspaceModel::folderModeChanged, this,
            [this] { commands::showFolderMode(*this, *model_); });
    wireCommands();
    ui::useWindowKeys(this);
    computeUnit();
    FormLoad();
    // Documents this program adds to (or takes from) the folder shown, from
    // any window or connector, show in the list at once.
    connect(&core::RecordNotices::global(), &core::RecordNotices::folderDocumentsChanged, this,
            &frmMainQV::followDocuments);
}

frmMainQV::~frmMainQV() = default;

shell::Edition frmMainQV::edition() const {
    return shell::edition();
}

// ---------------------------------------------------------------------------
// Controls

void frmMainQV::buildControls() {
    Toolbar1 = new QToolBar(this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    Toolbar1->setFloatable(false);

    Picture1 = new QWidget(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture2 = new SplitterBar(this);
    Picture2->setObjectName(QStringLiteral("Picture2"));
    Picture2->onDown = [this] { Picture2MouseDown(); };
    Picture2->onMove = [this](int x) { Picture2MouseMove(twips(x)); };
    Picture2->onUp = [this] { Picture2MouseUp(); };

    // Folder record panel.
    fraFolder = frame(this, "fraFolder", QStringLiteral("Folder:"));
    cboFolType = new QComboBox(fraFolder);
    cboFolType->setObjectName(QStringLiteral("cboFolType"));
    cboFolType->hide();
    chkExpires = new QCheckBox(QStringLiteral("Expiration Date"), fraFolder);
    chkExpires->setObjectName(QStringLiteral("chkExpires"));
    chkExpires->setEnabled(false);
    cmdCalendar = makeButton(fraFolder, "cmdCalendar", QString(), QString(), false);
    cmdCalendar->setIcon(shell::toolbarIcon(QStringLiteral("Calendar")));
    cmdFind = makeButton(fraFolder, "cmdFind", QStringLiteral("Search"), QStringLiteral("Search Folder"));
    cmdFind->hide();
    cmdUpdate = makeButton(fraFolder, "cmdUpdate", QString(), QStringLiteral("Update Folder"), false);
    cmdRefresh = makeButton(fraFolder, "cmdRefresh", QStringLiteral("&Refresh"), QStringLiteral("Refresh Folder"));
    cmdDelete = makeButton(fraFolder, "cmdDelete", QStringLiteral("&Delete"), QStringLiteral("Delete Folder"), false);
    cmdAdd = makeButton(fraFolder, "cmdAdd", QString(), QStringLiteral("Add Folder"));
    lblFolType = new QLabel(QStringLiteral("Ret Folder Type *"), fraFolder);
    lblFolType->setObjectName(QStringLiteral("lblFolType"));
    lblFolType->hide();
    lblExpires = new QLabel(fraFolder);
    lblExpires->setObjectName(QStringLiteral("lblExpires"));
    for (int i = 0; i < kFieldRows; ++i) {
        auto* label = new QLabel(i == 0 ? QStringLiteral("Label1") : QString(), fraFolder);
        label->setObjectName(QStringLiteral("Label1_%1").arg(i));
        label->hide();
        auto* text = new QLineEdit(fraFolder);
        text->setObjectName(QStringLiteral("Text1_%1").arg(i));
        text->hide();
        text->installEventFilter(this);
        auto* combo = new QComboBox(fraFolder);
        combo->setObjectName(QStringLiteral("Combo1_%1").arg(i));
        combo->hide();
        combo->installEventFilter(this);
        label1_[i] = label;
        text1_[i] = text;
        combo1_[i] = combo;
    }
    cboFolType->installEventFilter(this);

    // Document panel.
    fraDocs = frame(this, "fraDocs", QStringLiteral("Documents:"));
    grdDocuments = new QTableView(fraDocs);
    grdDocuments->setObjectName(QStringLiteral("grdDocuments"));
    grdDocuments->setModel(docs_);
    grdDocuments->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdDocuments->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdDocuments->setSelectionMode(QAbstractItemView::SingleSelection);
    grdDocuments->verticalHeader()->hide();
    grdDocuments->horizontalHeader()->setSectionsClickable(true);
    grdDocuments->horizontalHeader()->setHighlightSections(false);
    grdDocuments->viewport()->installEventFilter(this);
    cmdDocSearch = makeButton(fraDocs, "cmdDocSearch", QStringLiteral("Doc Search"), QStringLiteral("Document Search"));
    cmdDocSearch->hide();
    cmdAddRec = makeButton(fraDocs, "cmdAddRec", QStringLiteral("Add Doc"), QStringLiteral("New Document"));
    cmdDeleteRec =
        makeButton(fraDocs, "cmdDeleteRec", QStringLiteral("Delete Doc"), QStringLiteral("Delete Document"), false);
    cmdUpdateRec =
        makeButton(fraDocs, "cmdUpdateRec", QStringLiteral("Update Doc"), QStringLiteral("Update Document"), false);

    // Page display.
    cmdLastPage = makeButton(this, "cmdLastPage", QStringLiteral(">>|"), QStringLiteral("Last Page"), false);
    cmdFirstPage = makeButton(this, "cmdFirstPage", QStringLiteral("|<<"), QStringLiteral("First Page"), false);
    cmdPreviousPage = makeButton(this, "cmdPreviousPage", QStringLiteral("<"), QStringLiteral("Previous Page"), false);
    cmdNextPage = makeButton(this, "cmdNextPage", QStringLiteral(">"), QStringLiteral("Next Page"), false);
    Frame1 = frame(this, "Frame1", QStringLiteral("Image Display Window"));
    viewer_ = new imageview::PageView(Frame1);
    viewer_->setObjectName(QStringLiteral("ImgEdit1"));
    viewer_->setViewVisible(false);
    viewer2_ = new imageview::PageView(Frame1);
    viewer2_->setObjectName(QStringLiteral("ImgEdit2"));
    viewer2_->setViewVisible(false);
    thumbs_ = new imageview::ThumbnailStrip(Frame1);
    thumbs_->setObjectName(QStringLiteral("ImgThumbnail1"));
    thumbs_->setViewVisible(false);
    browser_ = new imageview::FileViewPane(nullptr, Frame1);
    browser_->setObjectName(QStringLiteral("WebBrowser1"));
    browser_->setViewVisible(false);
    scan_ = new imageview::SaneScanControl(this);

    Picture1->lower();
}

QMenu* frmMainQV::menuOf(QAction* head) const {
    return submenus_.value(head);
}

void frmMainQV::buildMenus() {
    // Rows that are never shown sit in a menu no bar holds, so that they
    // can still be switched as the procedures do.
    auto* unseen = new QMenu(this);
    unseen->setObjectName(QStringLiteral("unseen"));

    const auto top = [this](QAction*& head, const char* name, const QString& caption) {
        auto* m = new QMenu(caption, this);
        m->setObjectName(QString::fromLatin1(name));
        head = m->menuAction();
        head->setObjectName(QString::fromLatin1(name));
        topMenus_ << m;
        submenus_.insert(head, m);
        return m;
    };
    const auto sub = [this](QMenu* under, QAction*& head, const char* name, const QString& caption,
                            bool enabled = true) {
        QMenu* m = shell::subMenu(under, head, name, caption, enabled);
        submenus_.insert(head, m);
        return m;
    };
    const auto item = [](QMenu* under, const char* name, const QString& caption, bool enabled = true) {
        return shell::menuRow(under, name, caption, enabled);
    };
    const auto bar = [](QMenu* under, const char* name) { return shell::menuSeparator(under, name); };

    QMenu* file = top(mnuFile, "mnuFile", QStringLiteral("&File"));
    QMenu* newMenu = sub(file, mnuNew, "mnuNew", QStringLiteral("New"), false);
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
    QMenu* email = sub(file, mnuEmail, "mnuEmail", QStringLiteral("Email"), false);
    mnuEmailDoc = item(email, "mnuEmailDoc", QStringLiteral("Document"));
    mnuEmailFolder = item(email, "mnuEmailFolder", QStringLiteral("Folder"));
    mnuBar4 = bar(file, "mnuBar4");
    QMenu* exportMenu = sub(file, mnuExport, "mnuExport", QStringLiteral("Export"), false);
    mnuViewMedia = item(exportMenu, "mnuViewMedia", QStringLiteral("Viewer Media"));
    mnuActiveDisk = item(unseen, "mnuActiveDisk", QStringLiteral("Radiva Raze"));
    mnuBar5 = bar(file, "mnuBar5");
    QMenu* print = sub(file, mnuPrint, "mnuPrint", QStringLiteral("Print"));
    mnuPrintDoc = item(print, "mnuPrintDoc", QStringLiteral("Document"));
    mnuPrintFolder = item(print, "mnuPrintFolder", QStringLiteral("Folder"));
    mnuBar6 = bar(file, "mnuBar6");
    mnuSelectScanner = item(file, "mnuSelectScanner", QStringLiteral("Select Scanner..."));
    mnuScanPref = item(file, "mnuScanPref", QStringLiteral("Scan Preference..."));
    mnuBar7 = bar(file, "mnuBar7");
    mnuExit = item(file, "mnuExit", QStringLiteral("&Close"));

    QMenu* view = top(mnuView, "mnuView", QStringLiteral("View"));
    mnuScaleToGray = item(view, "mnuScaleToGray", QStringLiteral("Scale to Gray"));
    mnuScaleToGray->setCheckable(true);
    mnuScaleToGray->setChecked(true);

    QMenu* page = top(mnuPage, "mnuPage", QStringLiteral("&Page"));
    mnuFirst = item(page, "mnuFirst", QStringLiteral("First"));
    mnuPrev = item(page, "mnuPrev", QStringLiteral("Previous"));
    mnuNext = item(page, "mnuNext", QStringLiteral("Next"));
    mnuLast = item(page, "mnuLast", QStringLiteral("Last"));
    mnuBar8 = bar(unseen, "mnuBar8");
    mnuGoto = item(unseen, "mnuGoto", QStringLiteral("Go To..."));
    mnuBar9 = bar(page, "mnuBar9");
    mnuDelPage = item(page, "mnuDelPage", QStringLiteral("Delete Page..."));
    mnuBar10 = bar(page, "mnuBar10");
    mnuRotLeft = item(page, "mnuRotLeft", QStringLiteral("Rotate Left"));
    mnuRotRight = item(page, "mnuRotRight", QStringLiteral("Rotate Right"));
    mnuFlip = item(page, "mnuFlip", QStringLiteral("Flip"));
    mnuBar11 = bar(page, "mnuBar11");
    QMenu* insert = sub(page, mnuInsertTif, "mnuInsertTif", QStringLiteral("Insert TIF"), false);
    mnuInsertScan = item(insert, "mnuInsertScan", QStringLiteral("From scan..."));
    mnuInsertFile = item(insert, "mnuInsertFile", QStringLiteral("From file..."));
    QMenu* append = sub(page, mnuAppendTif, "mnuAppendTif", QStringLiteral("Append TIF"), false);
    mnuAppendScan = item(append, "mnuAppendScan", QStringLiteral("From scan..."));
    mnuAppendFile = item(append, "mnuAppendFile", QStringLiteral("From file..."));

    QMenu* ver = top(mnuVer, "mnuVer", QStringLiteral("Version"));
    mnuNewVer = item(ver, "mnuNewVer", QStringLiteral("New Version..."));
    mnuShowVer = item(ver, "mnuShowVer", QStringLiteral("Show Versions"));
    mnuBar19 = bar(ver, "mnuBar19");
    mnuDelCur = item(ver, "mnuDelCur", QStringLiteral("Delete Current Version"), false);

    QMenu* zoom = top(mnuZoom, "mnuZoom", QStringLiteral("&Zoom"));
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
    mnuZoom25 = item(zoom, "mnuZoom25", QStringLiteral("25%"));
    mnuZoom50 = item(zoom, "mnuZoom50", QStringLiteral("50%"));
    mnuZoom75 = item(zoom, "mnuZoom75", QStringLiteral("75%"));
    mnuZoom100 = item(zoom, "mnuZoom100", QStringLiteral("100%"));
    mnuZoom200 = item(zoom, "mnuZoom200", QStringLiteral("200%"));
    mnuZoom400 = item(zoom, "mnuZoom400", QStringLiteral("400%"));
    mnuCustom = item(zoom, "mnuCustom", QStringLiteral("Custom..."));

    QMenu* annotation = top(mnuAnnotation, "mnuAnnotation", QStringLiteral("Annotation"));
    mnuViewToolbox = item(annotation, "mnuViewToolbox", QStringLiteral("&View Toolbox..."));
    mnuBar14 = bar(annotation, "mnuBar14");
    mnuDeleteSelected = item(annotation, "mnuDeleteSelected", QStringLiteral("Delete Selected"));
    mnuHideAnnot = item(annotation, "mnuHideAnnot", QStringLiteral("Hide Annotations"));
    mnuBurnIn = item(annotation, "mnuBurnIn", QStringLiteral("Burn-In Annotations"));

    QMenu* win = top(mnuWin, "mnuWin", QStringLiteral("Window"));
    mnuAddFol = item(win, "mnuAddFol", QStringLiteral("Add Folder..."), false);
    mnuSel = item(win, "mnuSel", QStringLiteral("Select..."));
    mnuSrch = item(win, "mnuSrch", QStringLiteral("Search..."));
    mnuBar16 = bar(win, "mnuBar16");
    mnuTH = item(win, "mnuTH", QStringLiteral("Tile Horizontally"));
    mnuTV = item(win, "mnuTV", QStringLiteral("Tile Vertically"));

    QMenu* help = top(mnuHelp, "mnuHelp", QStringLiteral("Help"));
    mnuHelpT = item(help, "mnuHelpT", QStringLiteral("Help Topics"));
    mnuAbout = item(help, "mnuAbout", QStringLiteral("About..."));
}

void frmMainQV::buildToolbar() {
    buttons_ = shell::addToolbarButtons(Toolbar1,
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

QAction* frmMainQV::button(int index) const {
    return shell::toolbarButton(buttons_, index);
}

QAction* frmMainQV::button(const QString& key) const {
    return shell::toolbarButton(buttons_, key);
}

// ---------------------------------------------------------------------------
// Commands by name

void frmMainQV::indexNames() {
    for (QAction* a : findChildren<QAction*>())
        if (!a->objectName().isEmpty() && !buttons_.contains(a)) names_.insert(a->objectName(), a);
    for (QWidget* w : {static_cast<QWidget*>(fraFolder), static_cast<QWidget*>(cboFolType),
                       static_cast<QWidget*>(lblFolType), static_cast<QWidget*>(chkExpires),
                       static_cast<QWidget*>(lblExpires), static_cast<QWidget*>(cmdCalendar),
                       static_cast<QWidget*>(cmdAdd), static_cast<QWidget*>(cmdUpdate),
                       static_cast<QWidget*>(cmdDelete), static_cast<QWidget*>(cmdRefresh),
                       static_cast<QWidget*>(cmdFind), static_cast<QWidget*>(fraDocs),
                       static_cast<QWidget*>(grdDocuments), static_cast<QWidget*>(cmdAddRec),
                       static_cast<QWidget*>(cmdUpdateRec), static_cast<QWidget*>(cmdDeleteRec),
                       static_cast<QWidget*>(cmdDocSearch), static_cast<QWidget*>(Frame1),
                       static_cast<QWidget*>(cmdFirstPage), static_cast<QWidget*>(cmdPreviousPage),
                       static_cast<QWidget*>(cmdNextPage), static_cast<QWidget*>(cmdLastPage),
                       static_cast<QWidget*>(Picture1), static_cast<QWidget*>(Picture2)})
        names_.insert(w->objectName(), w);
}

QObject* frmMainQV::named(const QString& name) const {
    return names_.value(name).data();
}

namespace {

[[noreturn]] void unknown(const QString& name) {
    throw MirlError(424, QStringLiteral("frmMainQV"), QStringLiteral("No control named %1.").arg(name));
}

} // namespace

void frmMainQV::setEnabled(const QString& name, bool on) {
    QObject* o = named(name);
    if (auto* a = qobject_cast<QAction*>(o))
        a->setEnabled(on);
    else if (auto* w = qobject_cast<QWidget*>(o))
        w->setEnabled(on);
    else
        unknown(name);
}

bool frmMainQV::isEnabled(const QString& name) {
    QObject* o = named(name);
    if (auto* a = qobject_cast<QAction*>(o)) return a->isEnabled();
    if (auto* w = qobject_cast<QWidget*>(o)) return w->isEnabled();
    unknown(name);
}

void frmMainQV::setCaption(const QString& name, const QString& caption) {
    QObject* o = named(name);
    if (auto* a = qobject_cast<QAction*>(o))
        a->setText(caption);
    else if (auto* b = qobject_cast<QAbstractButton*>(o))
        b->setText(caption);
    else if (auto* g = qobject_cast<QGroupBox*>(o))
        g->setTitle(caption);
    else if (auto* l = qobject_cast<QLabel*>(o))
        l->setText(caption);
    else
        unknown(name);
}

QString frmMainQV::caption(const QString& name) {
    QObject* o = named(name);
    if (auto* a = qobject_cast<QAction*>(o)) return a->text();
    if (auto* b = qobject_cast<QAbstractButton*>(o)) return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(o)) return g->title();
    if (auto* l = qobject_cast<QLabel*>(o)) return l->text();
    unknown(name);
}

void frmMainQV::setChecked(const QString& name, bool on) {
    QObject* o = named(name);
    if (auto* a = qobject_cast<QAction*>(o))
        shell::setMark(a, on);
    else if (auto* b = qobject_cast<QAbstractButton*>(o))
        b->setChecked(on);
    else
        unknown(name);
}

void frmMainQV::setDefaultButton(const QString& name, bool on) {
    auto* b = qobject_cast<QPushButton*>(named(name));
    if (!b) unknown(name);
    b->setDefault(on);
}

void frmMainQV::focusCommand(const QString& name) {
    auto* w = qobject_cast<QWidget*>(named(name));
    if (!w) unknown(name);
    w->setFocus();
}

void frmMainQV::setButtonEnabled(int index, bool on) {
    QAction* b = button(index);
    if (!b) unknown(QStringLiteral("Toolbar1(%1)").arg(index));
    b->setEnabled(on);
}

void frmMainQV::setMainEnabled(const QString& name, bool on) {
    QAction* a = main_.command(name);
    if (!a) unknown(name);
    a->setEnabled(on);
}

bool frmMainQV::mainChecked(const QString& name) {
    QAction* a = main_.command(name);
    if (!a) unknown(name);
    return a->isChecked();
}

// ---------------------------------------------------------------------------
// What each control runs

void frmMainQV::run(const QString& procedure, const std::function<void()>& body) {
    if (commandHook && commandHook(procedure)) return;
    try {
        body();
    } catch (...) {
        ui::showError(procedure, currentError(QStringLiteral("frmMainQV"), QStringLiteral("Unknown failure")));
    }
}

void frmMainQV::onMenu(QAction* a, const char* procedure, const std::function<void()>& body) {
    const QString name = QString::fromLatin1(procedure);
    connect(a, &QAction::triggered, this, [this, name, body] { run(name, body); });
}

void frmMainQV::onButton(QPushButton* b, const char* procedure, const std::function<void()>& body) {
    const QString name = QString::fromLatin1(procedure);
    connect(b, &QPushButton::clicked, this, [this, name, body] { run(name, body); });
}

void frmMainQV::wireCommands() {
    FolderPanel& panel = *panel_;
    DocumentCommands& docs = *documents_;
    ViewerCommands& pages = *viewerCommands_;
    OutputCommands& out = *output_;

    // File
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
    onMenu(mnuExit, "mnuExit", [this] {
        if (QMdiSubWindow* sub = subWindow())
            sub->close();
        else
            close();
    });

    // View, Page
    onMenu(mnuScaleToGray, "mnuScaleToGray", [&pages] { pages.mnuScaleToGrayClick(); });
    onMenu(mnuFirst, "FirstPage", [&pages] { pages.FirstPage(); });
    onMenu(mnuPrev, "PrevPage", [&pages] { pages.PrevPage(); });
    onMenu(mnuNext, "NextPage", [&pages] { pages.NextPage(); });
    onMenu(mnuLast, "LastPage", [&pages] { pages.LastPage(); });
    onMenu(mnuDelPage, "mnuDelPage", [&pages] { pages.mnuDelPageClick(); });
    onMenu(mnuRotLeft, "mnuRotLeft", [&pages] { pages.mnuRotLeftClick(); });
    onMenu(mnuRotRight, "mnuRotRight", [&pages] { pages.mnuRotRightClick(); });
    onMenu(mnuFlip, "mnuFlip", [&pages] { pages.mnuFlipClick(); });
    onMenu(mnuInsertScan, "InsertFromScan", [&pages] { pages.InsertFromScan(QStringLiteral("Insert")); });
    onMenu(mnuInsertFile, "mnuInsertFile", [&pages] { pages.mnuInsertFileClick(); });
    onMenu(mnuAppendScan, "InsertFromScan", [&pages] { pages.InsertFromScan(QStringLiteral("Append")); });
    onMenu(mnuAppendFile, "mnuAppendFile", [&pages] { pages.mnuAppendFileClick(); });

    // Version
    connect(menuOf(mnuVer), &QMenu::aboutToShow, this, [this] { run(QStringLiteral("EnableVer"), [this] {
                EnableVer();
            }); });
    onMenu(mnuNewVer, "mnuNewVer", [&docs] { docs.mnuNewVerClick(); });
    onMenu(mnuShowVer, "mnuShowVer", [this] { mnuShowVerClick(); });
    onMenu(mnuDelCur, "DelCurVer", [&docs] { docs.DelCurVer(); });

    // Zoom
    onMenu(mnuZoomIn, "mnuZoomIn", [&pages] { pages.mnuZoomInClick(); });
    onMenu(mnuZoomOut, "mnuZoomOut", [&pages] { pages.mnuZoomOutClick(); });
    onMenu(mnuBestFit, "mnuBestFit", [&pages] { pages.fitClick(0); });
    onMenu(mnuFitWidth, "mnuFitWidth", [&pages] { pages.fitClick(1); });
    onMenu(mnuFitHeight, "mnuFitHeight", [&pages] { pages.fitClick(2); });
    onMenu(mnuActualSize, "mnuActualSize", [&pages] { pages.fitClick(3); });
    onMenu(mnuThumb, "ThumbnailView", [&pages] { pages.ThumbnailView(); });
    const struct {
        QAction* row;
        int percent;
    } zooms[] = {{mnuZoom25, 25}, {mnuZoom50, 50}, {mnuZoom75, 75}, {mnuZoom100, 100}, {mnuZoom200, 200}, {mnuZoom400, 400}};
    for (const auto& z : zooms) {
        const int percent = z.percent;
        onMenu(z.row, z.row->objectName().toLatin1().constData(), [&pages, percent] { pages.zoomClick(percent); });
    }
    onMenu(mnuCustom, "mnuCustom", [&pages] { pages.mnuCustomClick(); });

    // Annotation
    onMenu(mnuViewToolbox, "ViewToolbox", [&pages] { pages.ViewToolbox(); });
    onMenu(mnuDeleteSelected, "mnuDeleteSelected", [&pages] { pages.mnuDeleteSelectedClick(); });
    onMenu(mnuHideAnnot, "mnuHideAnnot", [&pages] { pages.mnuHideAnnotClick(); });
    onMenu(mnuBurnIn, "BurnIn", [&pages] { pages.BurnIn(); });

    // Window
    connect(menuOf(mnuWin), &QMenu::aboutToShow, this, [this] {
        run(QStringLiteral("mnuWin"), [this] {
            EnableWinMenus();
            fillWindowMenu();
        });
    });
    onMenu(mnuSel, "mnuSel", [this] {
        main_.SelectDocs();
        EnableWinMenus();
    });
    onMenu(mnuSrch, "mnuSrch", [this] {
        main_.ShowSearch();
        EnableWinMenus();
    });
    onMenu(mnuTH, "mnuTH", [this] { main_.command(QStringLiteral("mnuTileHorizontally"))->trigger(); });
    onMenu(mnuTV, "mnuTV", [this] { main_.command(QStringLiteral("mnuTileVertically"))->trigger(); });

    // Help
    onMenu(mnuHelpT, "mnuHelpT", [&out] { out.mnuHelpTClick(); });
    onMenu(mnuAbout, "mnuAbout", [&out] { out.mnuAboutClick(); });

    // Folder panel
    onButton(cmdAdd, "AddClick", [&panel] { panel.AddClick(); });
    onButton(cmdUpdate, "cmdUpdate", [&panel] { panel.cmdUpdateClick(); });
    onButton(cmdDelete, "DeleteClick", [&panel] { panel.DeleteClick(); });
    onButton(cmdRefresh, "RefreshFolders", [this] { RefreshFolders(); });
    onButton(cmdFind, "cmdFind", [&docs] { docs.cmdFindClick(); });
    connect(chkExpires, &QCheckBox::clicked, this,
            [this, &panel] { run(QStringLiteral("chkExpires"), [&panel] { panel.chkExpiresClick(); }); });
    onButton(cmdCalendar, "cmdCalendar", [&panel] { panel.cmdCalendarClick(); });

    // Document panel
    onButton(cmdAddRec, "AddRec", [&docs] { docs.AddRec(); });
    onButton(cmdUpdateRec, "cmdUpdateRec", [&docs] { docs.cmdUpdateRecClick(); });
    onButton(cmdDeleteRec, "cmdDeleteRec", [&docs] { docs.cmdDeleteRecClick(); });
    connect(grdDocuments->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (gridSync_) return;
                if (current.isValid()) docs_->setCurrentRow(current.row());
                run(QStringLiteral("grdDocuments"), [this] { grdDocumentsRowColChange(); });
            });
    connect(grdDocuments->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { grdDocumentsHeadClick(column); });

    // Page buttons; ">" is the main window's next-page command.
    onButton(cmdFirstPage, "FirstPage", [&pages] { pages.FirstPage(); });
    onButton(cmdPreviousPage, "PrevPage", [&pages] { pages.PrevPage(); });
    onButton(cmdNextPage, "mnuNextClick", [this] { main_.mnuNextClick(*this); });
    onButton(cmdLastPage, "cmdLastPage", [&pages] { pages.cmdLastPageClick(); });
    pages.connectViewerEvents();
}

void frmMainQV::ButtonClick(const QString& key) {
    FolderPanel& panel = *panel_;
    OutputCommands& out = *output_;
    ViewerCommands& pages = *viewerCommands_;
    if (key == QLatin1String("AddFolder")) {
        run(QStringLiteral("AddClick"), [&panel] { panel.AddClick(); });
    } else if (key == QLatin1String("Select")) {
        run(QStringLiteral("frmSelect"), [this] { main_.ShowWindow(QStringLiteral("frmSelect")); });
    } else if (key == QLatin1String("Search")) {
        run(QStringLiteral("frmSearch"), [this] { main_.ShowWindow(QStringLiteral("frmSearch")); });
    } else if (key == QLatin1String("Print")) {
        if (viewer_->imageDisplayed()) run(QStringLiteral("PrintDoc"), [&out] { out.PrintDoc(); });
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

void frmMainQV::DisablePage() {
    viewerCommands_->DisablePage();
}

} // namespace mirl::workspace
