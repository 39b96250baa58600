#pragma once
// The document workspace: one folder record (upper left), the documents of
// the folder in a grid (lower left) and the pages of the current document
// (right), with its own toolbar and a menu bar that the main window shows in
// place of its own while the workspace is the active child window. One
// instance at a time, made by the main window on first use and destroyed
// when closed.
//
// The window holds its parts and lays them out: the folder panel, the
// document list and the page area are views of their own
// (FolderPanelView, DocumentCommandsView, ViewerCommandsView) that own
// their controls, and the procedures behind them live in their command
// classes (FolderPanel, DocumentCommands, ViewerCommands, OutputCommands),
// reached through the accessors below. The window keeps its toolbar, menu
// bar, splitter and geometry, its controls by name, the procedures that
// span its parts (load, command states, close), and the roles it plays for
// others: the workspace the core procedures drive, the window the main
// window loads and whose menus it shows, and the host its parts call back.
// Every menu row, button and toolbar key runs its procedure through run(),
// which catches what the procedure does not.

#include "core/viewer/WorkspaceView.h"
#include "platform/db/Recordset.h"
#include "windowhost/ChildWindows.h"
#include "windowhost/CommonDialogControl.h"
#include "windowhost/Edition.h"
#include "workspace/NamedControls.h"
#include "workspace/WorkspaceHost.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceModel.h"

#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QGroupBox;
class QMdiSubWindow;
class QMenu;
class QPushButton;
class QToolBar;

namespace mirl::core {
class Session;
}

namespace mirl::windowhost {
class MainCommands;
struct WindowContext;
} // namespace mirl::windowhost

namespace mirl::workspace {

class DocumentCommands;
class DocumentCommandsView;
class FolderPanel;
class FolderPanelView;
class OutputCommands;
class OutputView;
class SplitterBar;
class ViewerCommands;
class ViewerCommandsView;
struct FolderForm;

class frmMainQV : public QWidget,
                  public core::WorkspaceView,
                  public windowhost::WorkspaceWindow,
                  public windowhost::MenuBarOwner,
                  public WorkspaceHost {
    Q_OBJECT
public:
    // Constructing the window is its loading (FormLoad).
    explicit frmMainQV(windowhost::WindowContext& ctx, QWidget* parent = nullptr);
    ~frmMainQV() override;

    // What the window shows: the folder row, the documents of the grid, the
    // current document's file rows and the page shown.
    WorkspaceModel& model() { return *model_; }
    // The document the page viewer shows.
    imaging::PageDocument& pageDocument() override;

    // The procedures behind the menu rows, buttons and toolbar keys.
    FolderPanel& folderPanel() { return *panel_; }
    DocumentCommands& documents() { return *documents_; }
    ViewerCommands& viewerCommands() { return *viewerCommands_; }
    OutputCommands& output() { return *output_; }
    // The document list, as the record forms reach the workspace through it.
    DocumentCommandsView& documentView() { return *docView_; }

    // ---- Window state (read by the layout tests) ---------------------------
    // 1 while a mouse button is held on the splitter bar.
    int splitterMoving() const { return SplitterMoving; }
    const WorkspaceLayout& layoutModel() const { return layout_; }
    // Pixels per twip of this window (from its font).
    double pixelsPerTwip() const { return unit_; }

    // Every command runs through run(): a hook, when set, sees the
    // procedure's name first and takes the command over when it returns
    // true (tests record the commands this way).
    std::function<bool(const QString& procedure)> commandHook;

private:
    windowhost::Edition edition() const;

    // MenuBarOwner: the heads File, View, Page, Version, Zoom, Annotation,
    // Window and Help.
    QList<QMenu*> menuBarMenus() const override { return topMenus_; }

    // ---- WorkspaceHost: what the parts ask of the window -------------------
    void run(const QString& procedure, const std::function<void()>& body) override;
    int px(float twips) const override;
    void focusCommand(const QString& name) override { names_.focus(name); }

    // ---- The window's procedures -------------------------------------------
    // Shell (this window).
    void CheckAnnotationBox() override;
    void DisableButtons() override;
    void EnableButtons() override;
    void ChangeCaption() override;
    void FormLoad();
    void FormResize();
    void CheckPerm();
    void DisableViewer2() override;
    void DisableAdd() override;
    void EnableAdd() override;
    void EnableAdmin(bool AdminRights) override;
    void EnableWinMenus();
    void DisableExp() override;
    // Folder loading, the document grid and the versions view.
    void LoadData(qint32 SearchID) override;
    void RefreshFolders() override;
    void RefreshRec() override;
    void GetAllDocs() override;
    void EnableVer();
    void RenameColumns() override;
    void EnableDocButtons() override;
    void DisableDocButtons() override;
    void DisableEverything();
    void DisablePage() override;

    // ---- core::WorkspaceView -----------------------------------------------
    void setFolderRows(db::Recordset rows) override;
    void setShowVersions(bool on) override;
    int docRowCount() override;
    int docPosition() override;
    void dropCurrentDocRow() override;
    void moveDocNext() override;
    void moveDocPrevious() override;
    void showCurrentDocPage() override;
    QList<qint32> docIds() override;
    QString folderNumberText() override;
    bool docAtEnd() override;
    QStringList docColumnNames() override;
    QVariant docValue(int column) override;
    void setDocValue(int column, const QVariant& value) override;
    db::Recordset& docPathRows() override { return model_->docPath(); }
    imaging::ImageEdit& ImgEdit1() override;
    imaging::ThumbnailView& ImgThumbnail1() override;
    bool thumbnailViewOn() override;
    imaging::FileView& WebBrowser1() override;
    imaging::ScanControl& ImgScan1() override;
    core::CommonDialog& CommonDialog1() override { return dialog_; }
    void setCommandEnabled(const QString& name, bool on) override { names_.setEnabled(name, on); }
    void setCaption(const QString& name, const QString& caption) override { names_.setCaption(name, caption); }
    void setMainCommandEnabled(const QString& name, bool on) override { names_.setMainEnabled(name, on); }
    void showModalWindow(const QString& name) override;
    void showFolderReadOnly() override;

    // ---- Events of the controls --------------------------------------------
    // A toolbar click: the key, compared exactly, selects the command.
    Q_SLOT void ButtonClick(const QString& key);
    void Picture2MouseDown();
    void Picture2MouseMove(float xTwips);
    void Picture2MouseUp();
    void Text1GotFocus(int index);
    // The grid: current cell changed, column head clicked, mouse moved with
    // these buttons held.
    void grdDocumentsRowColChange();
    void grdDocumentsHeadClick(int column);
    void grdDocumentsMouseMove(Qt::MouseButtons buttons, const QPoint& globalPos);
    void mnuShowVerClick();
    // Documents of folder `mainID` were added or removed elsewhere in this
    // program: the list shown is read again, the current document kept.
    void followDocuments(qint32 mainID);

    // Pixels of this window as twips.
    float twips(int pixels) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // ---- Controls of the window itself -------------------------------------
    QToolBar* Toolbar1;
    QWidget* Picture1;
    SplitterBar* Picture2;

    // ---- Menu bar ----------------------------------------------------------
    QAction* mnuFile;
    QAction* mnuNew;
    QAction* mnuFolder;
    QAction* mnuDocument;
    QAction* mnuBar1; // never shown
    QAction* mnuDSUpload;
    QAction* mnuMV;
    QAction* mnuDSArchive; // never shown
    QAction* mnuIM;
    QAction* mnuSP;
    QAction* mnuBar2;
    QAction* mnuWorkflow;
    QAction* mnuBar3;
    QAction* mnuEmail;
    QAction* mnuEmailDoc;
    QAction* mnuEmailFolder;
    QAction* mnuBar4;
    QAction* mnuExport;
    QAction* mnuViewMedia;
    QAction* mnuActiveDisk; // never shown
    QAction* mnuBar5;
    QAction* mnuPrint;
    QAction* mnuPrintDoc;
    QAction* mnuPrintFolder;
    QAction* mnuBar6;
    QAction* mnuSelectScanner;
    QAction* mnuScanPref;
    QAction* mnuBar7;
    QAction* mnuExit;
    QAction* mnuView;
    QAction* mnuScaleToGray;
    QAction* mnuPage;
    QAction* mnuFirst;
    QAction* mnuPrev;
    QAction* mnuNext;
    QAction* mnuLast;
    QAction* mnuBar8; // never shown
    QAction* mnuGoto; // never shown
    QAction* mnuBar9;
    QAction* mnuDelPage;
    QAction* mnuBar10;
    QAction* mnuRotLeft;
    QAction* mnuRotRight;
    QAction* mnuFlip;
    QAction* mnuBar11;
    QAction* mnuInsertTif;
    QAction* mnuInsertScan;
    QAction* mnuInsertFile;
    QAction* mnuAppendTif;
    QAction* mnuAppendScan;
    QAction* mnuAppendFile;
    QAction* mnuVer;
    QAction* mnuNewVer;
    QAction* mnuShowVer;
    QAction* mnuBar19;
    QAction* mnuDelCur;
    QAction* mnuZoom;
    QAction* mnuZoomIn;
    QAction* mnuZoomOut;
    QAction* mnuBar13;
    QAction* mnuFitHeight;
    QAction* mnuFitWidth;
    QAction* mnuBestFit;
    QAction* mnuActualSize;
    QAction* mnuBar15;
    QAction* mnuThumb;
    QAction* mnuBar12;
    QAction* mnuZoom25;
    QAction* mnuZoom50;
    QAction* mnuZoom75;
    QAction* mnuZoom100;
    QAction* mnuZoom200;
    QAction* mnuZoom400;
    QAction* mnuCustom;
    QAction* mnuAnnotation;
    QAction* mnuViewToolbox;
    QAction* mnuBar14;
    QAction* mnuDeleteSelected;
    QAction* mnuHideAnnot;
    QAction* mnuBurnIn;
    QAction* mnuWin;
    QAction* mnuAddFol;
    QAction* mnuSel;
    QAction* mnuSrch;
    QAction* mnuBar16;
    QAction* mnuTH;
    QAction* mnuTV;
    QAction* mnuHelp;
    QAction* mnuHelpT;
    QAction* mnuAbout;

    // The submenu of a menu head ("mnuVer" pops up as the Version menu).
    QMenu* menuOf(QAction* head) const;

    // ---- Building ----------------------------------------------------------
    void buildControls();
    void buildMenus();
    // One menu head each (File; View and Page; Version and Zoom; Annotation,
    // Window and Help); `unseen` holds the rows that are never shown.
    void buildFileMenu(QMenu* unseen);
    void buildPageMenus(QMenu* unseen);
    void buildVersionAndZoomMenus();
    void buildOtherMenus();
    QMenu* addTopMenu(QAction*& head, const char* name, const QString& caption);
    QMenu* addSubMenu(QMenu* under, QAction*& head, const char* name, const QString& caption, bool enabled = true);
    void buildToolbar();
    // The controls and rows by name, for the command-state tables.
    void indexNames();
    void computeUnit();
    void buildRows(const FolderForm& form);
    void fitFieldColumn(const FolderForm& form);
    // From the last field row shown through the buttons of the panels.
    void chainTabOrder(QWidget* last);

    // ---- Wiring: what each control runs ------------------------------------
    void wireCommands();
    void wireFileMenu();
    void wirePageMenus();
    void wireVersionMenu();
    void wireZoomMenu();
    void wireAnnotationMenu();
    void wireWindowAndHelpMenus();
    void wireFolderPanel();
    void wireDocumentPanel();
    void wirePageButtons();
    void onMenu(QAction* a, const char* procedure, const std::function<void()>& body);
    void onButton(QPushButton* b, const char* procedure, const std::function<void()>& body);

    // ---- Layout ------------------------------------------------------------
    void applyLayout();
    void layOutFolderFrame();
    void layOutDocumentFrame();
    void layOutPageArea();
    void applyFrameShift(QGroupBox* frame, const QList<QPair<QWidget*, Box>>& children);
    QMdiSubWindow* subWindow() const;
    void readWindowSize();
    void applyStoredGeometry();
    void recordGeometry();
    bool isMinimizedWindow() const;
    void closeSequence();
    void fillWindowMenu();
    // The grid's current row changed by code: the view follows, and the
    // row-change handling runs when `notify`.
    void syncGridCursor(bool notify);
    // No page: the viewer and the file pane empty.
    void clearPage();
    // The Version menu follows the view shown.
    void versionsViewShown(bool on);

    core::Session& s_;
    windowhost::MainCommands& main_;
    int SplitterMoving = 0;
    WorkspaceLayout layout_;
    WindowGeometry stored_;
    bool geometryApplied_ = false;
    double unit_ = 1.0 / 15;
    bool loaded_ = false;
    bool closed_ = false;
    windowhost::CommonDialogControl dialog_;

    WorkspaceModel* model_ = nullptr;
    DocumentGridModel* docs_ = nullptr; // model_'s documents
    NamedControls names_;

    QList<QMenu*> topMenus_;
    QHash<QAction*, QMenu*> submenus_;
    QList<QAction*> windowList_;
    QList<QAction*> buttons_;

    // The parts: their views first, so the command classes go before them.
    std::unique_ptr<FolderPanelView> folderView_;
    std::unique_ptr<DocumentCommandsView> docView_;
    std::unique_ptr<ViewerCommandsView> pageArea_;
    std::unique_ptr<OutputView> outputView_;
    std::unique_ptr<FolderPanel> panel_;
    std::unique_ptr<DocumentCommands> documents_;
    std::unique_ptr<ViewerCommands> viewerCommands_;
    std::unique_ptr<OutputCommands> output_;
};

} // namespace mirl::workspace
