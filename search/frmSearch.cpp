/*
 * Builds the search window's controls, keeps their enabled state in step, and hands all database
 * work to a Searcher, settling each outcome through windowhost::settle. Rows 0 to 3 hold criteria
 * joined by operator buttons; row kFolderRow appears only for document searches and narrows the
 * documents to named folders. Editing or clearing a row enables or resets the rows after it.
 * Search1 builds the statement on the window's thread and runs it on worker_ through Searcher::run
 * with a separate connection; finishSearch receives the hits back on the window's thread through a
 * queued call. Double-clicking a hit makes its folder current and opens a read-only workspace
 * window.
 */
#include "search/frmSearch.h"

#include "core/Session.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/base/MirlError.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/SelectOnFocus.h"
#include "platform/ui/StoredGeometry.h"
#include "platform/ui/Twips.h"
#include "platform/ui/WindowKeys.h"
#include "search/ResultModel.h"
#include "search/SearchRun.h"
#include "windowhost/Artwork.h"
#include "windowhost/ChildHost.h"
#include "windowhost/MainCommands.h"
#include "windowhost/Outcomes.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <functional>

namespace mirl::search {

namespace {

// Least width and height of the window in twips; both the minimum size and ResizeForm convert it
// to pixels.
constexpr int kMinTwips = 2000;

// A pick list: filled afresh each time it drops down.
class PickList : public QComboBox {
public:
    using QComboBox::QComboBox;
    // buildRow sets this so the list is refilled just before its popup opens, using whichever
    // field is chosen at that moment.
    std::function<void()> onDropDown;
    void showPopup() override {
        if (onDropDown) onDropDown();
        QComboBox::showPopup();
    }
};

// The grid of search rows: the value box takes the most room, then the field chooser.
QGridLayout* rowGrid(QWidget* owner = nullptr) {
    auto* grid = new QGridLayout(owner);
    // Columns, as placeRow fills them: 0 holds the operator or label, 1 the field chooser, 2 the
    // "=", 3 the value box and 4 the pick list. Only columns 1 and 3 stretch, in a 2:3 ratio.
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(3, 3);
    return grid;
}

// A button showing the picture of a toolbar command.
QPushButton* pictureButton(QWidget* parent, const char* name, const QString& key, const QString& tip) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(windowhost::toolbarIcon(key));
    b->setToolTip(tip);
    return b;
}

// Parses a stored setting and truncates it to int; text that is not a number gives `fallback`.
// Example: " 6435.7 " gives 6435, and "" gives the fallback.
int number(const QString& text, int fallback) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? int(v) : fallback;
}

} // namespace

frmSearch::frmSearch(core::Session& s, windowhost::MainCommands& main, QWidget* parent)
    : QWidget(parent), s_(s), searcher_(s), main_(main), model_(new ResultModel(this)) {
    setObjectName(QStringLiteral("frmSearch"));
    setWindowTitle(QStringLiteral("Search..."));
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    buildControls();
    FormLoad();
}

frmSearch::~frmSearch() {
    // A std::thread that is still joinable when destroyed ends the program, and the worker refers
    // to this until it posts its result, so the destructor waits for it.
    joinWorker();
}

void frmSearch::joinWorker() {
    if (worker_.joinable()) worker_.join();
}

// ---------------------------------------------------------------------------
// Controls

void frmSearch::buildControls() {
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(buildKindChoice());
    Label1 = new QLabel(QStringLiteral("Search for:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    outer->addWidget(Label1);
    outer->addLayout(buildSearchRows());
    outer->addWidget(buildFolderRow());
    chkArch = new QCheckBox(QStringLiteral("Include archived folders."), this);
    chkArch->setObjectName(QStringLiteral("chkArch"));
    outer->addWidget(chkArch);
    outer->addLayout(buildButtons());
    outer->addWidget(buildResultList(), 1);
    // Both sides get the same floor that ResizeForm enforces.
    setMinimumSize(ui::twipsToPixels(kMinTwips), ui::twipsToPixels(kMinTwips));
}

QGroupBox* frmSearch::buildKindChoice() {
    Frame2 = new QGroupBox(QStringLiteral("Search by:"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    auto* kinds = new QHBoxLayout(Frame2);
    option1_[0] = new QRadioButton(QStringLiteral("Folders"), Frame2);
    option1_[1] = new QRadioButton(QStringLiteral("Documents"), Frame2);
    // clicked fires only for user clicks and not for the setChecked below, so the initial check
    // loads nothing; FormLoad does the first load.
    for (int i = 0; i < 2; ++i) {
        option1_[size_t(i)]->setObjectName(QStringLiteral("Option1_%1").arg(i));
        kinds->addWidget(option1_[size_t(i)]);
        connect(option1_[size_t(i)], &QRadioButton::clicked, this, [this] { Option1Click(); });
    }
    kinds->addStretch();
    option1_[0]->setChecked(true);
    return Frame2;
}

QGridLayout* frmSearch::buildSearchRows() {
    QGridLayout* rows = rowGrid();
    // Row i gets operator i-1 in column 0, so operator k joins row k to row k+1, and row 0 has no
    // operator.
    for (int i = 0; i < 4; ++i) {
        buildRow(i, this);
        if (i > 0) rows->addWidget(buildOperator(i - 1), i, 0);
        placeRow(rows, i, i);
    }
    return rows;
}

QGroupBox* frmSearch::buildFolderRow() {
    Frame3 = new QGroupBox(QStringLiteral("Search documents only in this folder:"), this);
    Frame3->setObjectName(QStringLiteral("Frame3"));
    QGridLayout* folderRow = rowGrid(Frame3);
    Label4 = new QLabel(QStringLiteral("From Folder:"), Frame3);
    Label4->setObjectName(QStringLiteral("Label4"));
    // The folder row's widgets are children of Frame3, so hiding the frame hides them. Its label
    // takes column 0, where the other rows have their operators.
    buildRow(kFolderRow, Frame3);
    folderRow->addWidget(Label4, 0, 0);
    placeRow(folderRow, 0, kFolderRow);
    return Frame3;
}

void frmSearch::buildRow(int i, QWidget* parent) {
    auto* chooser = new QComboBox(parent);
    chooser->setObjectName(QStringLiteral("cboSearch_%1").arg(i));
    chooser->setMinimumContentsLength(8);
    chooser->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cboSearch_[size_t(i)] = chooser;
    // setCurrentIndex from code also fires this signal, which is why setNoField and the loaders
    // block signals and call cboSearchClick themselves when they want it.
    connect(chooser, &QComboBox::currentIndexChanged, this, [this, i] { cboSearchClick(i); });

    auto* equals = new QLabel(QStringLiteral("="), parent);
    equals->setObjectName(QStringLiteral("Label2_%1").arg(i));
    label2_[size_t(i)] = equals;

    auto* box = new QLineEdit(parent);
    box->setObjectName(QStringLiteral("txtSearch_%1").arg(i));
    box->setMaxLength(50);
    box->setMinimumWidth(box->fontMetrics().averageCharWidth() * 10);
    ui::selectAllOnFocus(box);
    // The filter lets eventFilter see focus-out, which trims the value and may drop row 3's field.
    box->installEventFilter(this);
    txtSearch_[size_t(i)] = box;
    connect(box, &QLineEdit::textChanged, this, [this, i] { txtSearchChange(i); });

    auto* pick = new PickList(parent);
    pick->setObjectName(QStringLiteral("cboList_%1").arg(i));
    pick->setToolTip(QStringLiteral("Pick from a list."));
    // The box is only wide enough for its drop arrow; the popup is widened to 200 pixels so the
    // values stay readable.
    pick->setFixedWidth(pick->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 12);
    pick->view()->setMinimumWidth(200);
    pick->onDropDown = [this, i] {
        if (i == kFolderRow)
            PopulateFolderList();
        else
            PopulateDropdown(qint16(i));
    };
    cboList_[size_t(i)] = pick;
    // activated fires only when the user picks an entry, so refilling the list never overwrites
    // the value box.
    connect(pick, &QComboBox::activated, this, [this, i](int entry) { cboListClick(i, entry); });
}

void frmSearch::placeRow(QGridLayout* grid, int at, int i) const {
    grid->addWidget(cboSearch(i), at, 1);
    grid->addWidget(Label2(i), at, 2);
    grid->addWidget(txtSearch(i), at, 3);
    grid->addWidget(cboList(i), at, 4);
}

QPushButton* frmSearch::buildOperator(int i) {
    auto* op = new QPushButton(QStringLiteral("AND"), this);
    op->setObjectName(QStringLiteral("cmdOperator_%1").arg(i));
    op->setToolTip(QStringLiteral("Click to change logical operator"));
    const QFontMetrics fm(op->font());
    op->setMinimumWidth(fm.horizontalAdvance(QStringLiteral("AND NOT")) + 16);
    cmdOperator_[size_t(i)] = op;
    connect(op, &QPushButton::clicked, this, [this, i] { cmdOperatorClick(i); });
    return op;
}

QHBoxLayout* frmSearch::buildButtons() {
    auto* buttons = new QHBoxLayout;
    cmdSearch = new QPushButton(QStringLiteral("&Search"), this);
    cmdSearch->setObjectName(QStringLiteral("cmdSearch"));
    cmdSearch->setDefault(true);
    ui::useWindowKeys(this);
    // Search stays off until row 0 has both a field and a non-blank value; txtSearchChange turns
    // it on.
    cmdSearch->setEnabled(false);
    connect(cmdSearch, &QPushButton::clicked, this, [this] { Search1(); });
    cmdClear = new QPushButton(QStringLiteral("&Clear"), this);
    cmdClear->setObjectName(QStringLiteral("cmdClear"));
    connect(cmdClear, &QPushButton::clicked, this, [this] { cmdClearClick(); });
    cmdSelect =
        pictureButton(this, "cmdSelect", QStringLiteral("Select"), QStringLiteral("Select Documents"));
    connect(cmdSelect, &QPushButton::clicked, this, [this] { main_.SelectDocs(); });
    cmdAddFolder =
        pictureButton(this, "cmdAddFolder", QStringLiteral("AddFolder"), QStringLiteral("Add Folder"));
    cmdAddFolder->setEnabled(false);
    connect(cmdAddFolder, &QPushButton::clicked, this, [this] { main_.AddFolder(); });
    Label3 = new QLabel(QStringLiteral("Hits(0)"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    for (QWidget* w : {static_cast<QWidget*>(cmdSearch), static_cast<QWidget*>(cmdClear),
                       static_cast<QWidget*>(cmdSelect), static_cast<QWidget*>(cmdAddFolder)})
        buttons->addWidget(w);
    buttons->addStretch();
    buttons->addWidget(Label3);
    return buttons;
}

QGroupBox* frmSearch::buildResultList() {
    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    auto* listBox = new QVBoxLayout(Frame1);
    ListView1 = new QTreeView(Frame1);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setModel(model_);
    ListView1->setMinimumHeight(ListView1->fontMetrics().height() * 6);
    connect(ListView1, &QTreeView::doubleClicked, this, [this] { ListView1DblClick(); });
    listBox->addWidget(ListView1);
    return Frame1;
}

// ---------------------------------------------------------------------------
// Load, geometry and close

void frmSearch::FormLoad() {
    ui::setBusy(true);
    try {
        Label3->setText(QString());
        LoadSearchFields();
        LoadFolFields();
        DisableSearch();
        DisableFromFol();
        // Add Folder is enabled only with PermAdd; buildButtons creates it disabled.
        if (s_.rights.PermAdd) cmdAddFolder->setEnabled(true);
    } catch (...) {
        ui::MsgBox(sourceNumberDescription(
            currentError(QStringLiteral("frmSearch"), QStringLiteral("Unknown failure"))));
    }
    ui::setBusy(false);
}

// The window as the user sees it: the MDI sub-window around it when there is one, else the widget
// itself. Geometry is read and written on this outer widget.
QWidget* frmSearch::frame() const {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) return sub;
    return const_cast<frmSearch*>(this);
}

void frmSearch::applyStoredGeometry() {
    QWidget* outer = frame();
    if (outer != this)
        // A frame with a close box only: no minimize, no maximize.
        outer->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Settings hold twips as text; missing or unreadable ones fall back to 100, 100 and 6435 x
    // 6555 twips.
    const QRect stored(ui::twipsToPixels(number(s_.settings.SrchLeft, 100)),
                       ui::twipsToPixels(number(s_.settings.SrchTop, 100)),
                       ui::twipsToPixels(number(s_.settings.SrchWidth, 6435)),
                       ui::twipsToPixels(number(s_.settings.SrchHeight, 6555)));
    // Never smaller than the controls need at the desktop's font, never
    // past the main window's edges.
    ui::applyStoredGeometry(*outer, stored, outer->minimumSizeHint(),
                            QSize(ui::twipsToPixels(6435), ui::twipsToPixels(6555)));
}

void frmSearch::recordGeometry() {
    const QRect r = frame()->geometry();
    s_.settings.SrchLeft = QString::number(ui::pixelsToTwips(r.left()));
    s_.settings.SrchTop = QString::number(ui::pixelsToTwips(r.top()));
    s_.settings.SrchWidth = QString::number(ui::pixelsToTwips(r.width()));
    s_.settings.SrchHeight = QString::number(ui::pixelsToTwips(r.height()));
}

void frmSearch::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Applied only on the first show, so showing the window again does not move it back to the
    // stored place.
    if (!geometryApplied_) {
        geometryApplied_ = true;
        applyStoredGeometry();
    }
}

void frmSearch::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ResizeForm();
}

void frmSearch::ResizeForm() {
    // The resize below re-enters through resizeEvent; without the flag it would recurse.
    if (resizing_) return;
    resizing_ = true;
    QWidget* outer = frame();
    if (outer->isMinimized()) outer->showNormal();
    const int least = ui::twipsToPixels(kMinTwips);
    QSize size = outer->size();
    // Each side is raised on its own: a frame of 1500 x 3000 twips becomes 2000 x 3000.
    if (size.height() < least || size.width() < least) {
        size = size.expandedTo(QSize(least, least));
        outer->resize(size);
    }
    // The list takes whatever height the rows above leave (the layout).
    resizing_ = false;
}

void frmSearch::closeEvent(QCloseEvent* event) {
    // Closing is never refused; the main window clears its marks when the
    // window goes.
    recordGeometry();
    event->accept();
}

// ---------------------------------------------------------------------------
// Fields, columns and the enabling chain

bool frmSearch::folderSearch() const {
    return Option1(0)->isChecked();
}

bool frmSearch::hasField(int row) const {
    // A row has a field only when an entry is chosen and its text is not empty;
    // setCurrentIndex(-1) clears both.
    return cboSearch(row)->currentIndex() >= 0 && !cboSearch(row)->currentText().isEmpty();
}

void frmSearch::setNoField(int row) {
    {
        const QSignalBlocker block(cboSearch(row));
        cboSearch(row)->setCurrentIndex(-1);
    }
    // The signal is blocked and the handler called directly, so it runs exactly once even if the
    // index was already -1 and no signal would have fired.
    cboSearchClick(row);
}

void frmSearch::setValue(int row, const QString& text) {
    {
        const QSignalBlocker block(txtSearch(row));
        txtSearch(row)->setText(text);
    }
    // setText emits nothing when the text is unchanged, so the handler is called directly to make
    // the enabling chain run every time.
    txtSearchChange(row);
}

// Every criteria row and the hits are cleared before the fields are asked for, so a failure leaves
// an empty window. On success all four choosers get the same choices with nothing chosen, and the
// list gets the columns for this kind of search.
void frmSearch::LoadSearchFields() {
    ui::BusyScope busy;
    Label3->setText(QStringLiteral("Hits(0)"));
    for (int k = 0; k < 4; ++k) {
        {
            const QSignalBlocker block(cboSearch(k));
            cboSearch(k)->clear();
        }
        setValue(k, QString());
    }
    DisableSearch();
    model_->clearAll();
    const core::Result<Searcher::Fields> fields = searcher_.LoadSearchFields(folderSearch());
    if (windowhost::settle(fields.outcome) != core::Outcome::Kind::Done) return;
    for (int k = 0; k < 4; ++k) {
        const QSignalBlocker block(cboSearch(k));
        cboSearch(k)->addItems(fields.value.choices);
        cboSearch(k)->setCurrentIndex(-1);
    }
    model_->setColumns(fields.value.columns);
}

void frmSearch::LoadFolFields() {
    const QSignalBlocker block(cboSearch(kFolderRow));
    cboSearch(kFolderRow)->clear();
    cboSearch(kFolderRow)->addItems(windowhost::settle(searcher_.LoadFolFields()));
    cboSearch(kFolderRow)->setCurrentIndex(-1);
}

void frmSearch::DisableSearch() {
    for (int k = 0; k < 4; ++k) {
        cboSearch(k)->setEnabled(false);
        txtSearch(k)->setEnabled(false);
    }
    for (QPushButton* op : cmdOperator_)
        op->setEnabled(false);
    // Only row 0's chooser stays usable; typing a value there starts the enabling chain in
    // txtSearchChange.
    cboSearch(0)->setEnabled(true);
}

void frmSearch::DisableFromFol() {
    // A folder search has no folder row: its field, value and pick list are cleared and the frame
    // is hidden.
    if (folderSearch()) {
        Label4->setEnabled(false);
        {
            const QSignalBlocker block(cboSearch(kFolderRow));
            cboSearch(kFolderRow)->setCurrentIndex(-1);
        }
        cboSearch(kFolderRow)->setEnabled(false);
        setValue(kFolderRow, QString());
        cboList(kFolderRow)->clear();
        Frame3->setEnabled(false);
        Frame3->setVisible(false);
    } else {
        Frame3->setEnabled(true);
        Label4->setEnabled(true);
        Frame3->setVisible(true);
        txtSearch(kFolderRow)->setEnabled(true);
        // The folder row takes height: the window grows so that the list
        // keeps its rows rather than being cut at the bottom.
        growToContents();
    }
}

void frmSearch::growToContents() {
    QLayout* l = layout();
    if (!l) return;
    l->invalidate();
    l->activate();
    // What the controls need, plus what the frame around this window takes.
    QWidget* outer = frame();
    // The gap between the frame's size and this widget's size is the sub-window's border and
    // title, or zero when the window is its own frame. Example: if the controls need 400 x 500 and
    // the border adds 8 x 30, the frame needs 408 x 530.
    const QSize need = l->totalMinimumSize() + (outer->size() - size());
    if (outer->width() >= need.width() && outer->height() >= need.height()) return;
    outer->resize(outer->size().expandedTo(need));
    // Kept inside the main window's client area where it can be.
    if (QWidget* area = outer == this ? nullptr : outer->parentWidget()) {
        QPoint at = outer->pos();
        // qMax(0, ...) keeps the upper bound from going negative; a window wider than the area is
        // pinned to its left edge.
        at.setX(qBound(0, at.x(), qMax(0, area->width() - outer->width())));
        at.setY(qBound(0, at.y(), qMax(0, area->height() - outer->height())));
        outer->move(at);
    }
}

void frmSearch::ChgCaption() {
    chkArch->setText(folderSearch() ? QStringLiteral("Include archived folders.")
                                    : QStringLiteral("Include archive documents."));
}

void frmSearch::cboSearchClick(int r) {
    // A row without a field loses its value and its value box. Row 0 also disables operator 0 and
    // Search; rows 1 and 2 disable their own operator. Row 3 and the folder row have no operator
    // after them.
    if (!hasField(r)) {
        setValue(r, QString());
        txtSearch(r)->setEnabled(false);
        if (r == 1 || r == 2) cmdOperator(r)->setEnabled(false);
        if (r == 0) {
            cmdOperator(0)->setEnabled(false);
            cmdSearch->setEnabled(false);
        }
    } else {
        txtSearch(r)->setEnabled(true);
    }
    // This runs for a change in any row: whenever the folder row has a field, column 0 takes its
    // name and the shown hits are dropped.
    if (hasField(kFolderRow)) {
        model_->setColumnTitle(0, cboSearch(kFolderRow)->currentText());
        model_->clearRows();
        Label3->setText(QStringLiteral("Hits(0)"));
    }
}

void frmSearch::txtSearchChange(int r) {
    const bool blank = txtSearch(r)->text().trimmed().isEmpty();
    // A blank value cascades. setNoField(r+1) runs cboSearchClick(r+1), which empties that row's
    // value, and setValue then runs txtSearchChange(r+1). Example: blanking row 1 clears rows 2
    // and 3, and blanking row 0 also clears rows 1 to 3 and the folder row.
    switch (r) {
    case 0:
        if (!blank) {
            // Search stays off while a run is in progress; finishSearch turns it back on.
            cmdSearch->setEnabled(hasField(0) && !running_);
            cmdOperator(0)->setEnabled(true);
            cboSearch(1)->setEnabled(true);
            if (!folderSearch()) {
                Frame3->setEnabled(true);
                cboSearch(kFolderRow)->setEnabled(true);
            }
        } else {
            cmdOperator(0)->setEnabled(false);
            setNoField(1);
            cboSearch(1)->setEnabled(false);
            cmdSearch->setEnabled(false);
            setNoField(kFolderRow);
            setValue(kFolderRow, QString());
            Frame3->setEnabled(false);
        }
        break;
    case 1:
    case 2:
        if (!blank) {
            cmdOperator(r)->setEnabled(true);
            cboSearch(r + 1)->setEnabled(true);
        } else {
            cmdOperator(r)->setEnabled(false);
            setNoField(r + 1);
            cboSearch(r + 1)->setEnabled(false);
            setValue(r + 1, QString());
            txtSearch(r + 1)->setEnabled(false);
        }
        break;
    case kFolderRow:
        if (hasField(kFolderRow)) {
            txtSearch(kFolderRow)->setEnabled(true);
        } else {
            if (!txtSearch(kFolderRow)->text().isEmpty()) {
                // With no folder field the value is cleared with signals blocked, so this case
                // does not re-enter itself.
                const QSignalBlocker block(txtSearch(kFolderRow));
                txtSearch(kFolderRow)->clear();
            }
            txtSearch(kFolderRow)->setEnabled(false);
        }
        break;
    default:
        break;
    }
}

void frmSearch::txtSearchLostFocus(int r) {
    // Row 3 has no operator after it, so leaving it blank drops its field and disables its
    // chooser.
    if (r == 3 && txtSearch(3)->text().trimmed().isEmpty()) {
        setNoField(3);
        cboSearch(3)->setEnabled(false);
    }
    const QString trimmed = txtSearch(r)->text().trimmed();
    // This setText does emit textChanged, so the enabling chain runs again on the trimmed text.
    if (trimmed != txtSearch(r)->text()) txtSearch(r)->setText(trimmed);
}

bool frmSearch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut)
        for (int r = 0; r <= kFolderRow; ++r)
            if (watched == txtSearch(r)) txtSearchLostFocus(r);
    return QWidget::eventFilter(watched, event);
}

void frmSearch::cmdOperatorClick(int k) {
    // ops_ holds each operator's state, and request() sends it as it stands; nextOp moves to the
    // next state and the caption follows it.
    ops_[size_t(k)] = nextOp(ops_[size_t(k)]);
    cmdOperator(k)->setText(opCaption(ops_[size_t(k)]));
}

void frmSearch::cmdClearClick() {
    for (int r = 0; r <= kFolderRow; ++r) {
        // Each call runs the enabling chain, so the later rows end with their choosers disabled.
        setNoField(r);
        setValue(r, QString());
    }
    chkArch->setChecked(false);
    model_->clearRows();
    Label3->setText(QStringLiteral("Hits(0)"));
}

void frmSearch::Option1Click() {
    // The order matters: the caption first, then the fields for the new kind, then the folder row
    // shown or hidden. Each step reads the same radio state.
    ChgCaption();
    LoadSearchFields();
    DisableFromFol();
}

// ---------------------------------------------------------------------------
// Pick lists

void frmSearch::PopulateDropdown(qint16 myIndex) {
    const int k = myIndex;
    // Only rows 0 to 3 have criteria pick lists.
    if (k < 0 || k > 3) return;
    ui::BusyScope busy;
    QComboBox* list = cboList(k);
    list->clear();
    // With no field chosen, the list stays empty and nothing is queried.
    if (cboSearch(k)->currentText().isEmpty()) return;
    list->addItems(windowhost::settle(searcher_.PopulateDropdown(cboSearch(k)->currentText(), folderSearch())));
}

void frmSearch::PopulateFolderList() {
    QComboBox* list = cboList(kFolderRow);
    list->clear();
    if (cboSearch(kFolderRow)->currentText().isEmpty()) return;
    // There is no busy cursor and no box here; a failure just leaves the list empty.
    list->addItems(searcher_.PopulateFolderList(cboSearch(kFolderRow)->currentText()));
}

void frmSearch::cboListClick(int row, int entry) {
    // activated can report -1, and out-of-range entries are ignored. Setting the text emits
    // textChanged, so picking a value runs the enabling chain just as typing does.
    if (entry < 0 || entry >= cboList(row)->count()) return;
    txtSearch(row)->setText(cboList(row)->itemText(entry));
}

// ---------------------------------------------------------------------------
// Statements and the run

SearchRequest frmSearch::request() const {
    SearchRequest r;
    r.folders = folderSearch();
    for (int k = 0; k < 4; ++k)
        r.rows[size_t(k)] = {hasField(k) ? cboSearch(k)->currentText() : QString(), txtSearch(k)->text()};
    r.ops = ops_;
    r.columns = model_->columns();
    // The folder row is sent only for document searches.
    if (!r.folders)
        r.folderRow = {hasField(kFolderRow) ? cboSearch(kFolderRow)->currentText() : QString(),
                       txtSearch(kFolderRow)->text()};
    r.includeArchived = chkArch->isChecked();
    // The current date is taken here on each call, not once for the window.
    r.today = QDate::currentDate();
    return r;
}

void frmSearch::trimValues() {
    // Only enabled value boxes in rows 0 to 3 are trimmed, with signals blocked so the enabling
    // chain does not run.
    for (int k = 0; k < 4; ++k)
        if (txtSearch(k)->isEnabled()) {
            const QString trimmed = txtSearch(k)->text().trimmed();
            if (trimmed != txtSearch(k)->text()) {
                const QSignalBlocker block(txtSearch(k));
                txtSearch(k)->setText(trimmed);
            }
        }
}

// Trims first so the statement sees the same values the boxes will show; an empty statement after
// settle means it could not be built.
Statement frmSearch::BuildSQL() {
    trimValues();
    return windowhost::settle(searcher_.BuildSQL(request()));
}

Statement frmSearch::BuildSQLFol() {
    trimValues();
    return windowhost::settle(searcher_.BuildSQLFol(request()));
}

void frmSearch::Search1() {
    if (running_) return;
    ui::setBusy(true);
    model_->clearRows();
    trimValues();
    const Statement st = windowhost::settle(searcher_.statement(request()));
    // Building failed and settle has dealt with the outcome; searchFinished is still emitted on
    // this path.
    if (st.sql.isEmpty()) {
        ui::setBusy(false);
        emit searchFinished();
        return;
    }
    const bool folders = folderSearch();
    const int columns = int(model_->columns().size());
    // The connection string is read here, on the window's thread; the worker receives only copies
    // of the statement, kind, column count and string, and never touches session state.
    const QString connection = searcher_.connectionString();
    // Assigning a new thread to a joinable std::thread ends the program, so any earlier worker is
    // joined first.
    joinWorker();
    running_ = true;
    cmdSearch->setEnabled(false);
    worker_ = std::thread([this, st, folders, columns, connection] {
        core::Result<QList<Hit>> found = Searcher::run(connection, st, folders, columns);
        // The window waits for this thread before it goes; a result that
        // arrives after it went is dropped with its posted event.
        QMetaObject::invokeMethod(
            this, [this, found = std::move(found)]() mutable { finishSearch(std::move(found)); },
            Qt::QueuedConnection);
    });
}

void frmSearch::finishSearch(core::Result<QList<Hit>> found) {
    // Runs on the window's thread from the queued call. By then the worker has posted its result
    // and is ending, so the join is short.
    joinWorker();
    running_ = false;
    if (windowhost::settle(std::move(found.outcome)) == core::Outcome::Kind::Done) {
        model_->setHits(std::move(found.value));
        Label3->setText(QStringLiteral("Hits(%1)").arg(model_->rowCount()));
        // Columns are sized to the new contents only after a successful run.
        for (int c = 0; c < model_->columnCount(); ++c)
            ListView1->resizeColumnToContents(c);
    }
    // Search is re-enabled from row 0 as it is now, since it may have changed during the run.
    cmdSearch->setEnabled(hasField(0) && !txtSearch(0)->text().trimmed().isEmpty());
    ui::setBusy(false);
    emit searchFinished();
}

// ---------------------------------------------------------------------------
// Opening a hit

void frmSearch::ListView1DblClick() {
    const QModelIndex current = ListView1->currentIndex();
    // Acts only when the current row is also the selected one.
    if (!current.isValid() || !ListView1->selectionModel()->isRowSelected(current.row(), QModelIndex()))
        return;
    const QModelIndex first = model_->index(current.row(), 0);
    const QString tag = first.data(ResultModel::TagRole).toString();
    if (tag != QLatin1String("Folder") && tag != QLatin1String("Doc") && tag != QLatin1String("ArchFol"))
        return;
    const core::Result<std::optional<qint32>> opened = searcher_.open(first.data(ResultModel::KeyRole).toString());
    windowhost::settle(opened.outcome);
    // Nothing opens for a bad key or a failure. A folder hit yields 0, which is still a value, so
    // the workspace opens for it too.
    if (!opened.value) return;
    try {
        QWidget* w = main_.LoadWindow(QStringLiteral("frmMainQV"));
        auto* ws = dynamic_cast<core::WorkspaceView*>(w);
        // If the loaded window is not a workspace view, nothing is shown.
        if (!ws) return;
        // Read-only mode is set before LoadData loads the document, which is 0 for a folder hit.
        ws->showFolderReadOnly();
        ws->LoadData(*opened.value);
        main_.childHost().showChild(w);
    } catch (...) {
        ui::showError(QStringLiteral("ListView1_DblClick"),
                      currentError(QStringLiteral("frmSearch"), QStringLiteral("Unknown failure")),
                      ui::ErrorForm::SourceNumberDescription);
    }
}

} // namespace mirl::search
