// The workspace window's own procedures: its load, the layout in twips and
// its mapping to pixels, the splitter, the stored geometry, the close, the
// command-state procedures, the Window menu and the focus rules.

#include "workspace/frmMainQV.h"

#include "core/Session.h"
#include "core/pages/WorkingCopies.h"
#include "core/settings/AppSettings.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/imageview/FileViewPane.h"
#include "platform/imageview/PageView.h"
#include "platform/imageview/ThumbnailStrip.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/StoredGeometry.h"
#include "platform/ui/WorkerProgress.h"
#include "windowhost/ChildHost.h"
#include "windowhost/MainCommands.h"
#include "windowhost/MenuRows.h"
#include "workspace/CommandStates.h"
#include "workspace/DocumentCommandsView.h"
#include "workspace/FolderPanelView.h"
#include "workspace/FolderRows.h"
#include "workspace/Log.h"
#include "workspace/SplitterBar.h"
#include "workspace/ViewerCommands.h"
#include "workspace/ViewerCommandsView.h"
#include "workspace/WorkspaceModel.h"
#include "workspace/frmDisplayDoc.h"
#include "windowhost/Outcomes.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTableView>
#include <QTimer>
#include <QToolBar>

namespace mirl::workspace {

namespace {

// Close steps go on whatever one of them raises.
template <typename F> void ignoring(const char* step, F&& f) {
    // This wrapper is used by closeSequence, so a step that throws is only logged and the steps
    // after it still run.
    try {
        f();
    } catch (const std::exception& e) {
        qCWarning(lcWorkspace) << "close:" << step << e.what();
    } catch (...) {
        qCWarning(lcWorkspace) << "close:" << step << "failed";
    }
}

// Drops mnemonic markers, so "&Add" is measured as "Add".
QString plain(QString caption) {
    return caption.remove(QLatin1Char('&'));
}

// Where a frame's contents start below its caption, in pixels.
int contentsTop(QGroupBox* g) {
    // The option copies the group box's title, state and frame, so the style places the contents
    // where it would draw them. The result is in the box's own coordinates.
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.lineWidth = 1;
    opt.midLineWidth = 0;
    opt.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    return g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxContents, g).top();
}

} // namespace

// Rounds twips times unit_. At the floor unit of 1/15, 360 twips become 24 pixels.
int frmMainQV::px(float tw) const {
    return qRound(double(tw) * unit_);
}

// The reverse of px, rounded to whole twips. At 1/15, 24 pixels become 360.
float frmMainQV::twips(int pixels) const {
    return float(qRound(double(pixels) / unit_));
}

// ---------------------------------------------------------------------------
// Twips to pixels

void frmMainQV::computeUnit() {
    // The layout was drawn in twips for a smaller font: one twip takes as
    // many pixels as the window's font needs for its widest fixed caption
    // and its controls' heights, and never less than 1/15.
    const QFontMetrics fm(font());
    QStyle* st = style();
    // The space a push button adds around its caption: the margin and frame on both sides, plus 4
    // pixels.
    const int buttonPad =
        2 * st->pixelMetric(QStyle::PM_ButtonMargin) + 2 * st->pixelMetric(QStyle::PM_DefaultFrameWidth) + 4;
    double u = 1.0 / 15;
    // Raises u to the pixels-per-twip a control needs. For example, a caption needing 64 pixels in
    // an 800-twip button asks for 0.08, which is above 1/15 (about 0.067), so u becomes 0.08.
    const auto need = [&u](double pixels, double tw) { u = std::max(u, pixels / tw); };
    for (const char* c : {"&Add", "Cancel", "&Update", "Edit", "&Delete", "&Refresh", "Search"})
        need(fm.horizontalAdvance(plain(QString::fromLatin1(c))) + buttonPad, 800);
    for (const char* c : {"Add Doc", "Update Doc", "Delete Doc", "Doc Search"})
        need(fm.horizontalAdvance(QString::fromLatin1(c)) + buttonPad, 1100);
    for (const char* c : {"|<<", "<", ">", ">>|"})
        need(fm.horizontalAdvance(QString::fromLatin1(c)) + buttonPad, 500);
    const FolderPanelView& f = *folderView_;
    // The folder-type caption is measured against its 1245-twip width, with 2 pixels of slack.
    need(fm.horizontalAdvance(f.folderTypeLabel()->text()) + 2, 1245);
    // The check box needs its indicator, the spacing and the caption side by side within 1380
    // twips.
    need(fm.horizontalAdvance(f.expiresBox()->text()) + st->pixelMetric(QStyle::PM_IndicatorWidth) +
             st->pixelMetric(QStyle::PM_CheckBoxLabelSpacing) + 4,
         1380);
    // Heights count too: a button drawn 320 twips tall and the field rows drawn 315 twips tall.
    need(f.addButton()->sizeHint().height(), 320);
    need(f.Text1(0)->sizeHint().height(), 315);
    need(f.Combo1(0)->sizeHint().height(), 315);
    unit_ = u;
    // The toolbar is 360 twips tall in the new unit, and its icons are 10 pixels smaller, with a
    // minimum of 12.
    const int bar = px(360);
    Toolbar1->setFixedHeight(bar);
    const int icon = qMax(12, bar - 10);
    Toolbar1->setIconSize(QSize(icon, icon));
}

// ---------------------------------------------------------------------------
// Load

void frmMainQV::FormLoad() {
    // If any step fails, a "FrmLd:" box shows the error number and text and the busy pointer is
    // reset. loaded_ then stays false, though the layout is still applied below.
    try {
        // The stored settings strings are parsed, and the result is kept in stored_ for the first
        // show, where the window's frame gets its geometry.
        const WindowGeometry g =
            WorkspaceLayout::parseGeometry(s_.settings.MainLeft, s_.settings.MainTop, s_.settings.MainWidth, s_.settings.MainHeight, s_.settings.SplitterLeft);
        stored_ = g;
        layout_.applyGeometry(g);
        imageview::PageView& viewer = pageArea_->pageView();
        pageArea_->thumbnailStrip().setViewVisible(false);
        mnuVer->setEnabled(edition() == windowhost::Edition::Full);
        // Row changes do not show images while the rows and command states are built; this is
        // turned back on once CheckPerm and the Window menus are done.
        s_.handover.ShowImageOnRowChange = false;
        s_.handover.DSLoggedIn = false;
        ui::setBusy(true);
        setWindowTitle(ui::programTitle());
        s_.handover.WorkingCopyActive = false;
        s_.handover.AnnotationMode = false;
        viewer.fitTo(imaging::FitBest);
        viewer.setScaleToGray(true);
        viewer.setViewVisible(false);
        s_.link.ConnStrUpper = s_.link.sharedConn().connectionString();
        buildRows(readFolderForm(s_));
        viewer.setTool(imageview::PageView::NoTool);
        imaging::MarkFont font;
        font.family = QStringLiteral("Arial");
        font.pointSize = 16;
        font.bold = font.italic = font.underline = font.strikeout = true;
        viewer.setAnnotationFont(font);
        CheckPerm();
        EnableWinMenus();
        s_.handover.ShowImageOnRowChange = true;
        // While this window is open, both Add Folder rows are checked and the AddFolder command is
        // disabled. closeSequence undoes all three.
        windowhost::setMark(main_.command(QStringLiteral("mnuAddFolder")), true);
        windowhost::setMark(main_.command(QStringLiteral("mnuAddFolder2")), true);
        main_.setCommandEnabled(QStringLiteral("AddFolder"), false);
        ui::setBusy(false);
        loaded_ = true;
    } catch (...) {
        const MirlError e = currentError(QStringLiteral("frmMainQV"), QStringLiteral("Unknown failure"));
        ui::MsgBox(QStringLiteral("FrmLd: %1 - %2").arg(e.number()).arg(e.description()), ui::vbOKOnly);
        ui::setBusy(false);
    }
    applyLayout();
}

// The label's width is measured over the rows from index 1 up to, but not including, kFieldRows -
// 1.
void frmMainQV::fitFieldColumn(const FolderForm& form) {
    // Field names up to 18 characters do not fit the drawn label column:
    // the labels start further left and the fields move right as needed.
    const QFontMetrics fm(folderView_->Label1(0)->font());
    int widest = 0;
    for (int i = 1; i < form.rows.size() && i < kFieldRows - 1; ++i)
        widest = qMax(widest, fm.horizontalAdvance(form.rows.at(i).name) + 2);
    const float wide = twips(widest);
    // Labels start 120 twips before the drawn field column minus the widest name, kept between 120
    // and 1080. The fields start 120 twips after the label, at 1635 or beyond. For a width of 300,
    // labels start at 1080 and fields at 1635. For 1600, labels start at 120 and fields at 1840.
    const float labelLeft = qMax(120.0f, qMin(1080.0f, 1635 - 120 - wide));
    const float fieldLeft = qMax(1635.0f, labelLeft + wide + 120);
    layout_.setFieldColumn(labelLeft, fieldLeft);
}

void frmMainQV::buildRows(const FolderForm& form) {
    // The field column is fixed before the rows are stacked, because the stacking places rows from
    // it.
    fitFieldColumn(form);
    // The row's place is kept while retention rules are in use: the panel
    // shows it for each folder that has no expiry row, and for a new one.
    layout_.placeTemplates(!form.folderTypes.isEmpty());
    layout_.stackRows();
    // Only a form with more than one column resizes the folder frame and chains its tab order on
    // from the last field.
    if (form.columns > 1) layout_.fitFolderFrame(form.columns);
    QWidget* last = folderView_->showForm(form);
    if (form.columns > 1) chainTabOrder(last);
}

void frmMainQV::chainTabOrder(QWidget* last) {
    const FolderPanelView& f = *folderView_;
    const DocumentCommandsView& d = *docView_;
    const ViewerCommandsView& p = *pageArea_;
    for (QWidget* next : {static_cast<QWidget*>(f.expiresBox()), static_cast<QWidget*>(f.calendarButton()),
                          static_cast<QWidget*>(f.addButton()), static_cast<QWidget*>(f.updateButton()),
                          static_cast<QWidget*>(f.deleteButton()), static_cast<QWidget*>(f.refreshButton()),
                          static_cast<QWidget*>(d.addButton()), static_cast<QWidget*>(d.updateButton()),
                          static_cast<QWidget*>(d.deleteButton()), static_cast<QWidget*>(p.firstPageButton()),
                          static_cast<QWidget*>(p.previousPageButton()), static_cast<QWidget*>(p.nextPageButton()),
                          static_cast<QWidget*>(p.lastPageButton())}) {
        // When no last field is given, the chain starts at the check box. Each call puts the next
        // widget right after the one before it.
        if (last) setTabOrder(last, next);
        last = next;
    }
}

// ---------------------------------------------------------------------------
// Layout

QMdiSubWindow* frmMainQV::subWindow() const {
    // Null when the window is not inside an MDI sub-window. The callers then measure and resize
    // the window itself.
    return qobject_cast<QMdiSubWindow*>(parentWidget());
}

void frmMainQV::readWindowSize() {
    // Sizes are read from the outer frame, because that is the size the stored geometry and the
    // least sizes refer to.
    const QWidget* outer = subWindow() ? static_cast<const QWidget*>(subWindow()) : this;
    layout_.windowWidth = twips(outer->width());
    layout_.windowHeight = twips(outer->height());
}

void frmMainQV::FormResize() {
    readWindowSize();
    // The size before formResize is kept, so a change it makes to the least window size can be
    // detected.
    const float w = layout_.windowWidth;
    const float h = layout_.windowHeight;
    layout_.formResize(twips(height()));
    if (layout_.windowWidth != w || layout_.windowHeight != h) {
        QWidget* outer = subWindow() ? static_cast<QWidget*>(subWindow()) : this;
        // The outer frame is only ever grown, to at least the size the layout asks for, and never
        // shrunk.
        outer->resize(qMax(outer->width(), px(layout_.windowWidth)), qMax(outer->height(), px(layout_.windowHeight)));
    }
    // The page is refitted only while a document is open.
    if (pageArea_->pageDocument().isOpen()) pageArea_->pageView().fitTo(imaging::FitBest);
    applyLayout();
}

void frmMainQV::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    try {
        // Failures are logged here rather than passed on through Qt's event dispatch.
        FormResize();
    } catch (const std::exception& e) {
        qCWarning(lcWorkspace) << "FormResize:" << e.what();
    }
}

void frmMainQV::applyFrameShift(QGroupBox* frame, const QList<QPair<QWidget*, Box>>& children) {
    // Children drawn right under the caption line move down until the
    // caption is clear of them.
    float top = 1e9f;
    for (const auto& [w, b] : children)
        if (!w->isHidden()) top = qMin(top, b.top);
    // Every child, hidden or not, moves down by the same amount, so the topmost visible one sits 1
    // pixel below the contents top. For example, with the contents starting at 18 and a top of 240
    // twips (16 pixels at 1/15), everything moves down 3.
    const int dy = top < 1e9f ? qMax(0, contentsTop(frame) + 1 - px(top)) : 0;
    for (const auto& [w, b] : children) {
        int y = px(b.top) + dy;
        int h = px(b.height);
        if (qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w)) {
            // Labels and the check box keep their font's height, centred on
            // the row they stand in.
            const int hint = w->sizeHint().height();
            if (hint > h) {
                // For example, a 20-pixel row with a 26-pixel hint starts 3 pixels higher and is
                // 26 pixels tall.
                y -= (hint - h) / 2;
                h = hint;
            }
        }
        w->setGeometry(px(b.left), y, px(b.width), h);
    }
}

void frmMainQV::applyLayout() {
    const WorkspaceLayout& l = layout_;
    const int client = height();
    Toolbar1->setGeometry(0, 0, width(), px(360));
    const int paneTop = px(360);
    // Both panes start below the toolbar and fill the remaining client height, never a negative
    // one.
    Picture1->setGeometry(px(l.picture1.left), paneTop, px(l.picture1.width), qMax(0, client - paneTop));
    Picture2->setGeometry(px(l.picture2.left), paneTop, px(l.picture2.width), qMax(0, client - paneTop));
    layOutFolderFrame();
    layOutDocumentFrame();
    layOutPageArea();
    // Raised last, so the toolbar stays above any child laid out under it.
    Toolbar1->raise();
}

void frmMainQV::layOutFolderFrame() {
    const WorkspaceLayout& l = layout_;
    const FolderPanelView& f = *folderView_;
    f.frame()->setGeometry(px(l.fraFolder.left), px(l.fraFolder.top), px(l.fraFolder.width), px(l.fraFolder.height));
    // The folder-type caption stands level with its drop-down.
    const Box typeLabel{l.lblFolType.left, l.cboFolType.top, l.lblFolType.width, l.cboFolType.height};
    QList<QPair<QWidget*, Box>> folder = {{f.folderTypeLabel(), typeLabel},   {f.folderTypeBox(), l.cboFolType},
                                          {f.expiresBox(), l.chkExpires},      {f.expiryDate(), l.lblExpires},
                                          {f.calendarButton(), l.cmdCalendar}, {f.addButton(), l.cmdAdd},
                                          {f.updateButton(), l.cmdUpdate},     {f.deleteButton(), l.cmdDelete},
                                          {f.refreshButton(), l.cmdRefresh},   {f.findButton(), l.cmdFind}};
    for (int i = 0; i < kFieldRows; ++i) {
        folder.append({f.Text1(i), l.text1[i]});
        folder.append({f.Combo1(i), l.combo1[i]});
        // A label spans its field's row, up to the field.
        Box label = l.text1[i];
        label.left = l.label1[i].left;
        // The label ends 120 twips before its text field, and its width is 0 if the field starts
        // left of it.
        label.width = qMax(0.0f, l.text1[i].left - 120 - l.label1[i].left);
        folder.append({f.Label1(i), label});
    }
    applyFrameShift(f.frame(), folder);
}

void frmMainQV::layOutDocumentFrame() {
    const WorkspaceLayout& l = layout_;
    const DocumentCommandsView& d = *docView_;
    d.frame()->setGeometry(px(l.fraDocs.left), px(l.fraDocs.top), px(l.fraDocs.width), px(l.fraDocs.height));
    applyFrameShift(d.frame(), {{d.grid(), l.grid},
                                {d.addButton(), l.cmdAddRec},
                                {d.updateButton(), l.cmdUpdateRec},
                                {d.deleteButton(), l.cmdDeleteRec},
                                {d.searchButton(), l.cmdDocSearch}});
}

void frmMainQV::layOutPageArea() {
    const WorkspaceLayout& l = layout_;
    ViewerCommandsView& p = *pageArea_;
    // The image frame starts below the toolbar, level with the folder frame.
    const float frameTop = qMax(l.frame1.top, 405.0f);
    p.frame()->setGeometry(px(l.frame1.left), px(frameTop), px(l.frame1.width), px(l.frame1.height));
    applyFrameShift(p.frame(),
                    {{&p.pageView(), l.imgEdit}, {&p.thumbnailStrip(), l.thumbnail}, {&p.filePane(), l.browser}});
    // When the strip's box overlaps the viewer's or the pane's, the strip is drawn on top.
    p.thumbnailStrip().raise();

    // The page buttons stay wholly inside the client area: a row left where
    // it stood before a narrowing moves in as one.
    const int client = height();
    // The number of pixels by which the last button's right edge passes the last client column.
    // For example, a right edge at 810 in an 800-pixel-wide window gives 11. All four buttons
    // shift left by that amount and keep their spacing.
    const int overhang = qMax(0, px(l.cmdLastPage.right()) - (width() - 1));
    for (auto [b, box] : {std::pair{p.firstPageButton(), l.cmdFirstPage},
                          std::pair{p.previousPageButton(), l.cmdPreviousPage},
                          std::pair{p.nextPageButton(), l.cmdNextPage}, std::pair{p.lastPageButton(), l.cmdLastPage}}) {
        const int h = px(box.height);
        // A button's top is clamped so its bottom stays at least one pixel above the bottom of the
        // client area.
        b->setGeometry(px(box.left) - overhang, qMin(px(box.top), client - h - 1), px(box.width), h);
    }
}

// ---------------------------------------------------------------------------
// Splitter

void frmMainQV::Picture2MouseDown() {
    // A value of 1 marks a drag from mouse down until mouse up. Moves outside a drag are ignored.
    SplitterMoving = 1;
}

void frmMainQV::Picture2MouseMove(float xTwips) {
    if (SplitterMoving != 1) return;
    try {
        // The current size is read first, so the drag is checked against the window as it is now.
        // The layout is reapplied only when dragSplitter reports a change.
        readWindowSize();
        if (layout_.dragSplitter(xTwips)) applyLayout();
    } catch (const std::exception& e) {
        qCWarning(lcWorkspace) << "splitter:" << e.what();
    }
}

void frmMainQV::Picture2MouseUp() {
    SplitterMoving = 0;
}

// ---------------------------------------------------------------------------
// Stored geometry

void frmMainQV::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The stored geometry is applied only at the first show, and later shows leave the window as
    // the user left it.
    if (geometryApplied_) return;
    geometryApplied_ = true;
    try {
        applyStoredGeometry();
    } catch (const std::exception& e) {
        qCWarning(lcWorkspace) << "geometry:" << e.what();
    }
}

void frmMainQV::applyStoredGeometry() {
    QWidget* outer = subWindow() ? static_cast<QWidget*>(subWindow()) : this;
    // The outer frame can never be made smaller than 2000 twips in either direction.
    outer->setMinimumSize(px(2000), px(2000));
    const WindowGeometry byDefault;
    // Besides the stored rectangle, the call gets the layout's least size and the size a default
    // WindowGeometry has.
    ui::applyStoredGeometry(*outer, QRect(px(stored_.left), px(stored_.top), px(stored_.width), px(stored_.height)),
                            QSize(px(layout_.leastWidth()), px(layout_.leastHeight())),
                            QSize(px(byDefault.width), px(byDefault.height)));
}

void frmMainQV::recordGeometry() {
    const QWidget* outer = subWindow() ? static_cast<const QWidget*>(subWindow()) : this;
    const QRect r = outer->geometry();
    // Values are stored as whole twips in text, the same form parseGeometry reads at load.
    const auto text = [this](int pixels) { return QString::number(qRound(twips(pixels))); };
    s_.settings.MainLeft = text(r.left());
    s_.settings.MainTop = text(r.top());
    s_.settings.MainWidth = text(r.width());
    s_.settings.MainHeight = text(r.height());
    // The splitter's place is stored as the left edge of the second pane.
    s_.settings.SplitterLeft = QString::number(qRound(layout_.picture2.left));
}

bool frmMainQV::isMinimizedWindow() const {
    if (const QMdiSubWindow* sub = subWindow()) return sub->isMinimized();
    return isMinimized();
}

// ---------------------------------------------------------------------------
// Close

void frmMainQV::closeEvent(QCloseEvent* event) {
    // Mid-scan the scan is cancelled first and the window closes once it is
    // over, so nothing the scan uses goes under it.
    if (!closed_ && ui::WorkerProgress::closeAfterWork(this)) {
        event->ignore();
        return;
    }
    // Marks drawn and not saved: the user's question first; Cancel keeps the
    // window open. Nothing else refuses the close.
    if (!closed_) {
        bool keep = false;
        try {
            // Only a Cancelled outcome from settling the unsaved marks keeps the window open. Any
            // other outcome lets the close go on.
            keep = windowhost::settle(core::SettleAnnotationsBeforeClose(s_, *this)) == core::Outcome::Kind::Cancelled;
        } catch (...) {
            // Not saved: the window stays, so the marks are not lost unasked.
            ui::showError(QStringLiteral("SaveAnnotations"),
                          currentError(QStringLiteral("SaveAnnotations"), QStringLiteral("Unknown error")));
            keep = true;
        }
        if (keep) {
            event->ignore();
            return;
        }
    }
    closeSequence();
    event->accept();
    // Closed by itself, the window takes its frame in the main window along.
    if (QMdiSubWindow* sub = subWindow(); sub && !sub->isHidden())
        QTimer::singleShot(0, sub, [sub] { sub->close(); });
}

void frmMainQV::closeSequence() {
    // closed_ makes the sequence run at most once, whoever calls it.
    if (closed_) return;
    closed_ = true;
    ignoring("marks", [this] {
        windowhost::setMark(main_.command(QStringLiteral("mnuAddFolder2")), false);
        windowhost::setMark(main_.command(QStringLiteral("mnuAddFolder")), false);
    });
    // These two run outside the ignoring wrapper, so a throw from either one ends the sequence
    // there.
    model_->setShowVersions(false);
    s_.handover.CurrentMainID = 0;

    ignoring("pointer", [] { ui::setBusy(false); });
    ignoring("marks", [this] {
        windowhost::setMark(main_.command(QStringLiteral("mnuAddFolder")), false);
        windowhost::setMark(main_.command(QStringLiteral("mnuAddFolder2")), false);
    });
    ignoring("button", [this] { main_.setCommandEnabled(QStringLiteral("AddFolder"), true); });
    // A minimised window keeps the stored geometry as it was, and so does
    // one that is not on the screen (hidden at a log-out): its frame's
    // size is then no size the user chose.
    const QWidget* outer = subWindow() ? static_cast<const QWidget*>(subWindow()) : this;
    // The geometry and settings are saved only when the window is neither minimised nor hidden.
    if (!isMinimizedWindow() && !outer->isHidden()) {
        ignoring("geometry", [this] { recordGeometry(); });
        ignoring("SaveSettings", [this] { core::SaveSettings(s_.settings); });
    }
    ignoring("grid", [this] { docView_->grid()->setEnabled(false); });
    ignoring("main menus", [this] { commands::RestoreMainCommands(names_, s_.rights, edition()); });
    ignoring("palette", [this] {
        // The palette is hidden only when annotation mode is on.
        if (s_.handover.AnnotationMode) pageArea_->pageView().hidePalette();
    });
}

// ---------------------------------------------------------------------------
// Command states. Under the viewer edition every step that enables commands
// ends with the viewer lock-down, so nothing it forbids shows enabled.

void frmMainQV::CheckAnnotationBox() {
    // The mode is cleared before the palette is hidden. The call does nothing when the mode is
    // already off.
    if (!s_.handover.AnnotationMode) return;
    s_.handover.AnnotationMode = false;
    pageArea_->pageView().hidePalette();
}

void frmMainQV::DisableButtons() {
    commands::DisableButtons(names_);
}

void frmMainQV::EnableButtons() {
    commands::EnableButtons(names_, s_.rights, edition());
    DisableViewer2();
}

void frmMainQV::ChangeCaption() {
    commands::ChangeCaption(*model_);
}

void frmMainQV::CheckPerm() {
    // The permission check also gets whether a page document is open.
    commands::CheckPerm(names_, s_.rights, pageArea_->pageDocument().isOpen());
    DisableViewer2();
}

void frmMainQV::DisableViewer2() {
    commands::DisableViewer2(names_, edition());
}

void frmMainQV::DisableAdd() {
    // The busy pointer covers the call. A MirlError is reported in a box with its source, number
    // and text, and the pointer is then reset.
    ui::setBusy(true);
    try {
        commands::DisableAdd(names_, *model_);
    } catch (const MirlError& e) {
        ui::MsgBox(QStringLiteral("DisableAdd: ") + sourceNumberDescription(e), ui::vbOKOnly);
    }
    ui::setBusy(false);
}

void frmMainQV::EnableAdd() {
    ui::setBusy(true);
    try {
        commands::EnableAdd(names_, *model_, docAtEnd());
        DisableViewer2();
    } catch (const MirlError& e) {
        // This box shows only the error's number and text.
        ui::MsgBox(QStringLiteral("EnableAdd: ") + numberDescription(e), ui::vbOKOnly);
    }
    ui::setBusy(false);
}

void frmMainQV::EnableAdmin(bool AdminRights) {
    commands::EnableAdmin(names_, AdminRights);
}

void frmMainQV::EnableWinMenus() {
    commands::EnableWinMenus(names_);
}

void frmMainQV::DisableExp() {
    commands::DisableExp(names_);
}

// ---------------------------------------------------------------------------
// Window menu, keys and focus

void frmMainQV::fillWindowMenu() {
    // The main window's child host fills the Window menu, with windowList_ passed along.
    main_.childHost().listWindows(menuOf(mnuWin), windowList_);
}

void frmMainQV::Text1GotFocus(int index) {
    folderView_->Text1(index)->selectAll();
    // While the toolbox is shown, focusing text field 2 to 16 also clears the selection of the
    // drop-down with the same index.
    if (viewerCommands_->toolboxShown() && index >= 2 && index <= 16)
        folderView_->Combo1(index)->setCurrentIndex(-1);
}

// ---------------------------------------------------------------------------
// The imaging controls and other windows

imaging::PageDocument& frmMainQV::pageDocument() {
    return pageArea_->pageDocument();
}

// The window's imaging controls are all held by the page area, and these accessors return them
// through their imaging interfaces.
imaging::ImageEdit& frmMainQV::ImgEdit1() {
    return pageArea_->pageView();
}

bool frmMainQV::thumbnailViewOn() {
    return viewerCommands_->thumbnailView();
}

imaging::ThumbnailView& frmMainQV::ImgThumbnail1() {
    return pageArea_->thumbnailStrip();
}

imaging::FileView& frmMainQV::WebBrowser1() {
    return pageArea_->filePane();
}

imaging::ScanControl& frmMainQV::ImgScan1() {
    return pageArea_->scanControl();
}

void frmMainQV::showModalWindow(const QString& name) {
    main_.ShowModal(name);
}

} // namespace mirl::workspace
