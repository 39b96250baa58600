#pragma once
// The document workspace: one folder record (upper left), the documents of
// the folder in a grid (lower left) and the pages of the current document
// (right), with its own toolbar and a menu bar that the main window shows in
// place of its own while the workspace is the active child window. One
// instance at a time, made by the main window on first use and destroyed
// when closed.
//
// The window holds its controls under their names and the shell's own
// procedures (load, layout, command states, close). The procedures of the
// folder panel, the document commands, the page viewer and the output and
// hand-off commands live in their own classes (FolderPanel,
// DocumentCommands, ViewerCommands, OutputCommands), reached through the
// accessors below. Every menu row, button and toolbar key runs its
// procedure through run(), which catches what the procedure does not.

#include "core/viewer/CommonDialog.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/db/Recordset.h"
#include "windowhost/ChildWindows.h"
#include "windowhost/Edition.h"
#include "workspace/CommandSurface.h"
#include "workspace/DocumentCommandsView.h"
#include "workspace/FolderPanelView.h"
#include "workspace/OutputView.h"
#include "workspace/ViewerCommandsView.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceModel.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMdiSubWindow;
class QMenu;
class QPushButton;
class QTableView;
class QToolBar;

namespace mirl::core {
class Session;
}

namespace mirl::imageview {
class FileViewPane;
class PageView;
class SaneScanControl;
class ThumbnailStrip;
} // namespace mirl::imageview

namespace mirl::shell {
class MainCommands;
struct WindowContext;
} // namespace mirl::shell

namespace mirl::workspace {

class DocumentCommands;
class FolderPanel;
class OutputCommands;
class SplitterBar;
class ViewerCommands;
struct FolderForm;

class frmMainQV : public QWidget,
                  public core::WorkspaceView,
                  public shell::WorkspaceWindow,
                  public shell::MenuBarOwner,
                  public CommandSurface,
                  public FolderPanelView,
                  public OutputView,
                  public DocumentCommandsView,
                  public ViewerCommandsView {
    Q_OBJECT
public:
    // Constructing the window is its loading (FormLoad).
    explicit frmMainQV(shell::WindowContext& ctx, QWidget* parent = nullptr);
    ~frmMainQV() override;

    // What the window shows: the folder row, the documents of the grid and
    // the current document's file rows.
    WorkspaceModel& model() override { return *model_; }

    // The procedures behind the menu rows, buttons and toolbar keys.
    FolderPanel& folderPanel() { return *panel_; }
    DocumentCommands& documents() { return *documents_; }
    ViewerCommands& viewerCommands() { return *viewerCommands_; }
    OutputCommands& output() { return *output_; }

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

    // QWidget's own, which the command surface's switches by name would hide.
    using QWidget::isEnabled;
    using QWidget::setEnabled;

private:
    // ---- WorkspacePart and the narrow views' own ---------------------------
    core::Session& session() override { return s_; }
    shell::Edition edition() const override;
    imageview::PageView& pageView() override { return *viewer_; }
    imageview::ThumbnailStrip& thumbnailStrip() override { return *thumbs_; }

    // MenuBarOwner: the heads File, View, Page, Version, Zoom, Annotation,
    // Window and Help.
    QList<QMenu*> menuBarMenus() const override { return topMenus_; }

    // Runs a command by its procedure's name, catching what the procedure
    // does not.
    void run(const QString& procedure, const std::function<void()>& body) override;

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
    void setCommandEnabled(const QString& name, bool on) override { setEnabled(name, on); }
    // (setCaption and caption come from CommandSurface.)
    void setMainCommandEnabled(const QString& name, bool on) override { setMainEnabled(name, on); }
    void showModalWindow(const QString& name) override;
    void showFolderReadOnly() override;

    // ---- CommandSurface ----------------------------------------------------
    void setEnabled(const QString& name, bool on) override;
    bool isEnabled(const QString& name) override;
    void setCaption(const QString& name, const QString& caption) override;
    QString caption(const QString& name) override;
    void setChecked(const QString& name, bool on) override;
    void setDefaultButton(const QString& name, bool on) override;
    void setButtonEnabled(int index, bool on) override;
    void setMainEnabled(const QString& name, bool on) override;
    bool mainChecked(const QString& name) override;
    // A control or row of this window by name; nullptr when unknown.
    QObject* named(const QString& name) const;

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

    // Twips and pixels of this window.
    int px(float twips) const override;
    float twips(int pixels) const;

    // ---- The command classes' views (FolderPanelView, OutputView,
    // DocumentCommandsView, ViewerCommandsView and their WorkspacePart) ----
    CommandSurface& commands() override { return *this; }
    core::WorkspaceView& workspace() override { return *this; }
    QWidget& formWidget() override { return *this; }
    QLabel* folderTypeLabel() override { return lblFolType; }
    QComboBox* folderTypeBox() override { return cboFolType; }
    QCheckBox* expiresBox() override { return chkExpires; }
    QLabel* expiryDate() override { return lblExpires; }
    QPushButton* calendarButton() override { return cmdCalendar; }

    // ---- OutputView --------------------------------------------------------
    int showMainModal(const QString& name, const std::function<void(QWidget*)>& prepare = {}) override;
    void showDocuShare() override;
    void runMainCommand(const QString& name) override;
    QWidget* ownerWindow() override;

    // ---- DocumentCommandsView ----------------------------------------------
    void focusCommand(const QString& name) override;
    void showWindow(const QString& name) override;

    // ---- ViewerCommandsView ------------------------------------------------
    QAction* scaleToGrayRow() override { return mnuScaleToGray; }
    void popupZoomMenu(const QPoint& globalPos) override;
    void showPageWindow(const QString& file, int page) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // ---- Controls ----------------------------------------------------------
    QToolBar* Toolbar1;
    QWidget* Picture1;
    SplitterBar* Picture2;
    QGroupBox* fraFolder;
    QLabel* lblFolType;
    QComboBox* cboFolType;
    QCheckBox* chkExpires;
    QLabel* lblExpires;
    QPushButton* cmdCalendar;
    QPushButton* cmdAdd;
    QPushButton* cmdUpdate;
    QPushButton* cmdDelete;
    QPushButton* cmdRefresh;
    QPushButton* cmdFind;
    QGroupBox* fraDocs;
    QTableView* grdDocuments;
    QPushButton* cmdAddRec;
    QPushButton* cmdUpdateRec;
    QPushButton* cmdDeleteRec;
    QPushButton* cmdDocSearch;
    QGroupBox* Frame1;
    QPushButton* cmdFirstPage;
    QPushButton* cmdPreviousPage;
    QPushButton* cmdNextPage;
    QPushButton* cmdLastPage;
    // Folder field rows: 0 is the template, 1 the folder number (hidden),
    // 2 to 16 the folder fields.
    QLabel* Label1(int i) const { return label1_.at(i); }
    QLineEdit* Text1(int i) const override { return text1_.at(i); }
    QComboBox* Combo1(int i) const override { return combo1_.at(i); }
    // The work surface of the page viewer and the pane for other files.
    imageview::PageView& ImgEdit2() { return *viewer2_; }
    imageview::FileViewPane& filePane() { return *browser_; }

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
    // Toolbar buttons 1 to 19 (separators included) and by key.
    QAction* button(int index) const;
    QAction* button(const QString& key) const;
    void buildControls();
    void buildMenus();
    void buildToolbar();
    void wireCommands();
    void indexNames();
    void computeUnit();
    void buildRows(const FolderForm& form);
    void fitFieldColumn(const FolderForm& form);
    void applyLayout();
    void applyFrameShift(QGroupBox* frame, const QList<QPair<QWidget*, Box>>& children);
    QMdiSubWindow* subWindow() const;
    void readWindowSize();
    void applyStoredGeometry();
    void recordGeometry();
    bool isMinimizedWindow() const;
    void closeSequence();
    void onMenu(QAction* a, const char* procedure, const std::function<void()>& body);
    void onButton(QPushButton* b, const char* procedure, const std::function<void()>& body);
    void fillWindowMenu();
    // The grid's current row changed by code: the view follows, and the
    // row-change handling runs when `notify`.
    void syncGridCursor(bool notify);
    void showDocs(db::Recordset rows);
    // Columns as wide as their heading and the first rows need.
    void fitDocColumns();
    // The Version menu follows the view shown.
    void versionsViewShown(bool on);

    core::Session& s_;
    shell::MainCommands& main_;
    int SplitterMoving = 0;
    WorkspaceLayout layout_;
    WindowGeometry stored_;
    bool geometryApplied_ = false;
    double unit_ = 1.0 / 15;
    bool loaded_ = false;
    bool closed_ = false;

    std::array<QLabel*, kFieldRows> label1_{};
    std::array<QLineEdit*, kFieldRows> text1_{};
    std::array<QComboBox*, kFieldRows> combo1_{};
    imageview::PageView* viewer_ = nullptr;
    imageview::PageView* viewer2_ = nullptr;
    imageview::ThumbnailStrip* thumbs_ = nullptr;
    imageview::FileViewPane* browser_ = nullptr;
    imageview::SaneScanControl* scan_ = nullptr;
    core::CommonDialog dialog_;

    WorkspaceModel* model_ = nullptr;
    DocumentGridModel* docs_ = nullptr; // model_'s documents
    bool gridSync_ = false;

    QList<QMenu*> topMenus_;
    QHash<QAction*, QMenu*> submenus_;
    QList<QAction*> windowList_;
    QList<QAction*> buttons_;
    QHash<QString, QPointer<QObject>> names_;

    std::unique_ptr<FolderPanel> panel_;
    std::unique_ptr<DocumentCommands> documents_;
    std::unique_ptr<ViewerCommands> viewerCommands_;
    std::unique_ptr<OutputCommands> output_;
};

} // namespace mirl::workspace
