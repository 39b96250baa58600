/*
 * Implements the archive window: an archive root path, a choice of which expired folders to list
 * (all, one expiry date, or a from/to range picked through frmCalendar), a checkable folder tree,
 * and commands that archive the ticked folders or extend their dates. RetrieveData fills the tree
 * from listExpiredFolders and tags each node with folderKey(mainID). archiveTicked hands every
 * listed folder, with its tick, to ArchiveRun and drops the rows reported archived or gone.
 * checking_ mutes the tree's itemChanged handler while code sets check states, and running_ locks
 * the controls during a run. The window's place and size persist as twips, and closing saves a
 * valid archive path.
 */
#include "archive/frmArchive.h"

#include "archive/ArchiveRun.h"
#include "core/Session.h"
#include "core/fields/Validators.h"
#include "core/settings/AppSettings.h"
#include "core/store/ArchiveRoots.h"
#include "platform/base/MirlError.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/SelectOnFocus.h"
#include "platform/ui/Twips.h"
#include "windowhost/Outcomes.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mirl::archive {

namespace {

// Smallest window size, in twips, converted to pixels in the constructor.
constexpr int kMinWidthTwips = 6000;
constexpr int kMinHeightTwips = 4000;

// Gives the date shown on a date label, or nullopt when the label is empty or its text does not
// parse.
std::optional<QDate> captionDate(const QLabel* label) {
    const std::optional<QDateTime> d = core::DateFromText(label->text().trimmed());
    if (!d) return std::nullopt;
    return d->date();
}

QToolButton* calendarButton(QWidget* parent, const char* name) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(QStringLiteral("Click to display calendar"));
    b->setIcon(parent->style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    // Starts disabled; the radio button for its mode enables it.
    b->setEnabled(false);
    return b;
}

QLabel* dateLabel(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    // Room for "MM/dd/yyyy".
    l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QStringLiteral("00/00/00000")) + 8);
    return l;
}

void showNumberDescription(const MirlError& e) {
    ui::MsgBox(QString::number(e.number()) + QStringLiteral(" - ") + e.description());
}

} // namespace

frmArchive::frmArchive(core::Session& s, QWidget* parent) : QDialog(parent), s_(s) {
    setObjectName(QStringLiteral("frmArchive"));
    setWindowTitle(QStringLiteral("Archive"));
    buildMenus();
    buildPathFrame();
    buildShowFrame();
    buildListAndButtons();
    setMinimumSize(ui::twipsToPixels(kMinWidthTwips), ui::twipsToPixels(kMinHeightTwips));
    connectControls();
    // Runs last, when every control exists and is connected, so the path's textChanged reaches
    // txtArchPathChange.
    LoadForm();
}

// The File and Edit menus.
void frmArchive::buildMenus() {
    menuBar = new QMenuBar(this);
    mnuFile = menuBar->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuClose = mnuFile->addAction(QStringLiteral("&Close Archive"));
    mnuClose->setObjectName(QStringLiteral("mnuClose"));
    mnuEdit = menuBar->addMenu(QStringLiteral("&Edit"));
    mnuEdit->setObjectName(QStringLiteral("mnuEdit"));
    mnuExtendAll = mnuEdit->addAction(QStringLiteral("Extend Dates..."));
    mnuExtendAll->setObjectName(QStringLiteral("mnuExtendAll"));
    mnuEdit->addSeparator();
    mnuCheckAll = mnuEdit->addAction(QStringLiteral("Check All"));
    mnuCheckAll->setObjectName(QStringLiteral("mnuCheckAll"));
    mnuUncheck = mnuEdit->addAction(QStringLiteral("Uncheck All"));
    mnuUncheck->setObjectName(QStringLiteral("mnuUncheck"));
}

// The archive path with its browse button.
void frmArchive::buildPathFrame() {
    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Label1 = new QLabel(QStringLiteral("Archive Path:"), Frame1);
    Label1->setObjectName(QStringLiteral("Label1"));
    txtArchPath = new QLineEdit(Frame1);
    txtArchPath->setObjectName(QStringLiteral("txtArchPath"));
    Label1->setBuddy(txtArchPath);
    cmdBrowse = new QPushButton(QStringLiteral(". . ."), Frame1);
    cmdBrowse->setObjectName(QStringLiteral("cmdBrowse"));
    cmdBrowse->setToolTip(QStringLiteral("Browse Archive Path"));
    cmdBrowse->setAutoDefault(false);
    auto* pathRow = new QHBoxLayout(Frame1);
    pathRow->addWidget(Label1);
    pathRow->addWidget(txtArchPath, 1);
    pathRow->addWidget(cmdBrowse);
}

// Which expired files the list shows, with their dates and the run's bar.
void frmArchive::buildShowFrame() {
    Frame2 = new QGroupBox(QStringLiteral("Show"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    optAll = new QRadioButton(QStringLiteral("All expired files"), Frame2);
    optAll->setObjectName(QStringLiteral("optAll"));
    optSelect = new QRadioButton(QStringLiteral("Show files by expired date"), Frame2);
    optSelect->setObjectName(QStringLiteral("optSelect"));
    lblExpires = dateLabel(Frame2, "lblExpires");
    cmdCalendar = calendarButton(Frame2, "cmdCalendar");
    optFromTo = new QRadioButton(QStringLiteral("Show expired files from "), Frame2);
    optFromTo->setObjectName(QStringLiteral("optFromTo"));
    lblFrom = dateLabel(Frame2, "lblFrom");
    cmdFromCal = calendarButton(Frame2, "cmdFromCal");
    Label2 = new QLabel(QStringLiteral("to:"), Frame2);
    Label2->setObjectName(QStringLiteral("Label2"));
    lblTo = dateLabel(Frame2, "lblTo");
    cmdToCal = calendarButton(Frame2, "cmdToCal");
    ProgressBar1 = new QProgressBar(Frame2);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->hide();
    auto* grid = new QGridLayout(Frame2);
    grid->addWidget(optAll, 0, 0, 1, 2);
    grid->addWidget(optSelect, 1, 0);
    auto* oneDate = new QHBoxLayout;
    oneDate->addWidget(lblExpires);
    oneDate->addWidget(cmdCalendar);
    oneDate->addStretch(1);
    grid->addLayout(oneDate, 1, 1);
    grid->addWidget(optFromTo, 2, 0);
    auto* range = new QHBoxLayout;
    range->addWidget(lblFrom);
    range->addWidget(cmdFromCal);
    range->addWidget(Label2);
    range->addWidget(lblTo);
    range->addWidget(cmdToCal);
    range->addStretch(1);
    grid->addLayout(range, 2, 1);
    grid->addWidget(ProgressBar1, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
}

// The folder list and the command buttons below it, and the window's layout.
void frmArchive::buildListAndButtons() {
    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setColumnCount(1);
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    TreeView1->setUniformRowHeights(true);
    // Long folder texts scroll sideways rather than being cut.
    TreeView1->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    TreeView1->header()->setStretchLastSection(false);

    cmdArchive = new QPushButton(QStringLiteral("&Archive"), this);
    cmdArchive->setObjectName(QStringLiteral("cmdArchive"));
    cmdArchive->setEnabled(false);
    cmdExtend = new QPushButton(QStringLiteral("&Extend Dates"), this);
    cmdExtend->setObjectName(QStringLiteral("cmdExtend"));
    cmdExtend->setEnabled(false);
    cmdRefresh = new QPushButton(QStringLiteral("&Refresh"), this);
    cmdRefresh->setObjectName(QStringLiteral("cmdRefresh"));
    cmdExit = new QPushButton(QStringLiteral("E&xit"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {cmdArchive, cmdExtend, cmdRefresh, cmdExit}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    layout->addWidget(Frame1);
    layout->addWidget(Frame2);
    layout->addWidget(TreeView1, 1);
    layout->addLayout(buttons);
}

void frmArchive::connectControls() {
    connect(mnuClose, &QAction::triggered, this, &QWidget::close);
    connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);
    connect(mnuExtendAll, &QAction::triggered, this, &frmArchive::ExtendDates);
    connect(cmdExtend, &QPushButton::clicked, this, &frmArchive::ExtendDates);
    connect(mnuCheckAll, &QAction::triggered, this, &frmArchive::mnuCheckAllClick);
    connect(mnuUncheck, &QAction::triggered, this, &frmArchive::mnuUncheckClick);
    connect(optAll, &QRadioButton::clicked, this, &frmArchive::optAllClick);
    connect(optSelect, &QRadioButton::clicked, this, &frmArchive::optSelectClick);
    connect(optFromTo, &QRadioButton::clicked, this, &frmArchive::optFromToClick);
    connect(cmdCalendar, &QToolButton::clicked, this, &frmArchive::cmdCalendarClick);
    connect(cmdFromCal, &QToolButton::clicked, this, &frmArchive::cmdFromCalClick);
    connect(cmdToCal, &QToolButton::clicked, this, &frmArchive::cmdToCalClick);
    connect(cmdRefresh, &QPushButton::clicked, this, &frmArchive::RefreshList);
    connect(cmdBrowse, &QPushButton::clicked, this, &frmArchive::cmdBrowseClick);
    connect(cmdArchive, &QPushButton::clicked, this, &frmArchive::cmdArchiveClick);
    connect(txtArchPath, &QLineEdit::textChanged, this, &frmArchive::txtArchPathChange);
    ui::selectAllOnFocus(txtArchPath);
    txtArchPath->installEventFilter(this);
    connect(TreeView1, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) { nodeChecked(item); });
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this] { TreeView1Click(); });
    connect(TreeView1, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { mnuEdit->popup(TreeView1->viewport()->mapToGlobal(at)); });
    connect(TreeView1, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        TreeView1->setCurrentItem(item);
        item->setIcon(0, style()->standardIcon(QStyle::SP_DirClosedIcon));
    });
    connect(TreeView1, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        TreeView1->setCurrentItem(item);
        item->setIcon(0, style()->standardIcon(QStyle::SP_DirOpenIcon));
    });
}

void frmArchive::LoadForm() {
    ui::BusyScope busy;
    try {
        // Reads a stored twips value, dropping any fraction; text that does not parse as a number
        // gives the fallback.
        const auto twips = [](const QString& text, int fallback) {
            bool ok = false;
            const int v = int(text.trimmed().toDouble(&ok));
            return ok ? v : fallback;
        };
        QSize size(ui::twipsToPixels(twips(s_.settings.ArchWidth, 7000)), ui::twipsToPixels(twips(s_.settings.ArchHeight, 6500)));
        // The stored size never makes the window smaller than its layout hint or its minimum.
        size = size.expandedTo(sizeHint()).expandedTo(minimumSize());
        QPoint at(ui::twipsToPixels(twips(s_.settings.ArchLeft, 100)), ui::twipsToPixels(twips(s_.settings.ArchTop, 0)));
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect avail = screen->availableGeometry();
            size = size.boundedTo(avail.size());
            // Keeps the whole window on the available area; for example, with a 1920-pixel-wide
            // area at 0 and an 800-pixel window, x is held between 0 and 1120.
            at.setX(qBound(avail.left(), at.x(), avail.right() - size.width() + 1));
            at.setY(qBound(avail.top(), at.y(), avail.bottom() - size.height() + 1));
        }
        resize(size);
        move(at);
        // An empty stored path would not change the empty box, so no textChanged would fire;
        // txtArchPathChange is then called directly to disable the Show frame.
        if (!s_.settings.ArchiveLocation.isEmpty())
            txtArchPath->setText(s_.settings.ArchiveLocation);
        else
            txtArchPathChange();
    } catch (const std::exception& e) {
        const MirlError m = currentError(QStringLiteral("frmArchive"), QString::fromLocal8Bit(e.what()));
        ui::MsgBox(QStringLiteral("LoadForm: ") + sourceNumberDescription(m));
    }
}

void frmArchive::selectAllExpired() {
    optAll->setChecked(true);
    optAllClick();
}

QString frmArchive::filterDate() const {
    return lblExpires->text();
}

QList<qint32> frmArchive::tickedFolders() const {
    QList<qint32> folders;
    for (QTreeWidgetItem* n : nodes())
        if (n->checkState(0) == Qt::Checked) folders << folderOfKey(n->data(0, Qt::UserRole).toString());
    return folders;
}

QList<QTreeWidgetItem*> frmArchive::nodes() const {
    QList<QTreeWidgetItem*> all;
    // Walks every item in the tree, children included, in display order.
    for (QTreeWidgetItemIterator it(TreeView1); *it; ++it)
        all << *it;
    return all;
}

void frmArchive::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A one-shot request, cleared first so later shows do not fetch the list again.
    if (ShowExpired) {
        ShowExpired = false;
        RetrieveData(true);
    }
}

void frmArchive::optAllClick() {
    // Clears all dates and disables all calendar buttons, since this mode lists every expired
    // file.
    lblExpires->clear();
    lblFrom->clear();
    lblTo->clear();
    for (QToolButton* b : {cmdCalendar, cmdFromCal, cmdToCal})
        b->setEnabled(false);
    TreeView1->clear();
    optSel_ = AllExpired;
    RetrieveData(true);
}

void frmArchive::optSelectClick() {
    optSel_ = OneDate;
    lblFrom->clear();
    lblTo->clear();
    cmdFromCal->setEnabled(false);
    cmdToCal->setEnabled(false);
    cmdCalendar->setEnabled(true);
    TreeView1->clear();
    // The list stays empty until a date is picked, so the menus are re-checked against the empty
    // tree.
    DisableMnus();
}

void frmArchive::optFromToClick() {
    optSel_ = DateRange;
    cmdCalendar->setEnabled(false);
    lblExpires->clear();
    cmdFromCal->setEnabled(true);
    cmdToCal->setEnabled(true);
    TreeView1->clear();
    DisableMnus();
}

void frmArchive::pickDate(const QString& mode, QLabel* label, QWidget* button) {
    s_.handover.DialogMode = mode;
    // The calendar writes the picked date into the label it is given; DialogMode tells it which
    // kind of date it is picking.
    frmCalendar cal(s_, label, nullptr, this);
    // Just below the label's row, its right edge near the button.
    const QPoint corner = button->mapToGlobal(QPoint(button->width(), button->height()));
    // Centres the calendar on the button's bottom-right corner, sixty twips below it.
    cal.move(corner.x() - cal.width() / 2, corner.y() + ui::twipsToPixels(60));
    ui::execModal(cal);
}

void frmArchive::cmdCalendarClick() {
    pickDate(QStringLiteral("ARCHIVE"), lblExpires, cmdCalendar);
    // Lists by the new date; RetrieveData does nothing if the label has no valid date.
    RetrieveData(false);
}

void frmArchive::cmdFromCalClick() {
    const QString before = lblFrom->text();
    pickDate(QStringLiteral("FROMCAL"), lblFrom, cmdFromCal);
    // The list is fetched only when the picked date differs from the one shown before.
    if (lblFrom->text() != before) lblDatesChange();
}

void frmArchive::cmdToCalClick() {
    const QString before = lblTo->text();
    pickDate(QStringLiteral("TOCAL"), lblTo, cmdToCal);
    if (lblTo->text() != before) lblDatesChange();
}

void frmArchive::lblDatesChange() {
    // A range is listed only when both ends hold valid dates; otherwise nothing can be archived or
    // extended.
    if (captionDate(lblFrom) && captionDate(lblTo)) {
        RetrieveData(false);
        return;
    }
    cmdArchive->setEnabled(false);
    mnuExtendAll->setEnabled(false);
    cmdExtend->setEnabled(false);
}

void frmArchive::RetrieveData(bool ShowAll) {
    // One-date mode with no date picked fetches nothing and keeps the tree as it is.
    if (optSelect->isChecked() && lblExpires->text().isEmpty()) return;
    ui::BusyScope busy;
    try {
        // Muted so that clearing the tree does not run nodeChecked.
        checking_ = true;
        TreeView1->clear();
        checking_ = false;
        Filter filter = AllExpired;
        QDate day, from, to;
        // ShowAll ignores the dates; otherwise the mode's dates must parse, or the call returns
        // with the tree already cleared.
        if (!ShowAll) {
            if (optFromTo->isChecked()) {
                const auto f = captionDate(lblFrom), t = captionDate(lblTo);
                if (!f || !t) return;
                filter = DateRange;
                from = *f;
                to = *t;
            } else {
                const auto d = captionDate(lblExpires);
                if (!d) return;
                filter = OneDate;
                day = *d;
            }
        }
        int total = 0;
        const QList<ExpiredFolder> folders = listExpiredFolders(s_.link, filter, day, from, to, [&](int done, int n) {
            // The first report fixes the total; the bar shows only for more than one folder, and
            // the range floor of 1 avoids an empty 0..0 range.
            if (total == 0) {
                total = n;
                ProgressBar1->setRange(0, qMax(1, n));
                ProgressBar1->setVisible(n > 1);
            }
            ProgressBar1->setValue(done);
        });
        // Setting the check states of the new nodes must not run nodeChecked.
        checking_ = true;
        const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
        for (const ExpiredFolder& f : folders) {
            auto* node = new QTreeWidgetItem(TreeView1, {f.text});
            // The key on each node maps back to its folder number through folderOfKey.
            node->setData(0, Qt::UserRole, folderKey(f.mainID));
            node->setIcon(0, closed);
            node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
            node->setCheckState(0, Qt::Unchecked);
        }
        checking_ = false;
        // The tree is enabled only when the progress callback reported a nonzero total.
        TreeView1->setEnabled(total > 0);
        cmdArchive->setEnabled(false);
        DisableMnus();
        ProgressBar1->hide();
    } catch (const std::exception& e) {
        checking_ = false;
        ui::MsgBox(sourceNumberDescription(currentError(QStringLiteral("frmArchive"),
                                                         QString::fromLocal8Bit(e.what()))));
    }
}

void frmArchive::RefreshList() {
    if (optAll->isChecked()) {
        RetrieveData(true);
    } else if (optSelect->isChecked()) {
        if (captionDate(lblExpires)) RetrieveData(false);
    } else if (captionDate(lblFrom) && captionDate(lblTo)) {
        RetrieveData(false);
    }
}

bool frmArchive::IsChecked() const {
    for (QTreeWidgetItem* n : nodes())
        if (n->checkState(0) == Qt::Checked) return true;
    return false;
}

void frmArchive::DisableMnus() {
    // The check-all menus need rows; Extend needs at least one tick.
    const bool any = TreeView1->topLevelItemCount() > 0;
    mnuCheckAll->setEnabled(any);
    mnuUncheck->setEnabled(any);
    const bool ticked = IsChecked();
    mnuExtendAll->setEnabled(ticked);
    cmdExtend->setEnabled(ticked);
}

void frmArchive::TreeView1Click() {
    // Ignored during an archive run, which keeps its own control states.
    if (running_) return;
    const bool any = TreeView1->topLevelItemCount() > 0;
    const bool ticked = any && IsChecked();
    // Archiving needs both a path and at least one tick.
    cmdArchive->setEnabled(!txtArchPath->text().isEmpty() && ticked);
    mnuExtendAll->setEnabled(ticked);
    cmdExtend->setEnabled(ticked);
}

void frmArchive::nodeChecked(QTreeWidgetItem* node) {
    if (checking_) return;
    // setCheckState inside CheckChildNodes emits itemChanged again; the flag stops those signals
    // from coming back here.
    checking_ = true;
    CheckChildNodes(node, node->checkState(0) == Qt::Checked, true);
    checking_ = false;
    TreeView1Click();
}

void frmArchive::CheckChildNodes(QTreeWidgetItem* node, bool checked, bool top) {
    const Qt::CheckState state = checked ? Qt::Checked : Qt::Unchecked;
    // A top call on a leaf only sets the leaf.
    if (node->childCount() == 0 && top) {
        node->setCheckState(0, state);
        return;
    }
    // A top call: the node and its subtree; an inner call: the node, its
    // following siblings and their subtrees.
    QTreeWidgetItem* parent = node->parent();
    // The index lets the loop step to the next sibling under the same parent, or at top level.
    int index = parent ? parent->indexOfChild(node) : TreeView1->indexOfTopLevelItem(node);
    for (QTreeWidgetItem* x = node; x;) {
        x->setCheckState(0, state);
        if (x->childCount() > 0) {
            CheckChildNodes(x->child(0), checked, false);
            // A top call stops after its own subtree and never touches its siblings.
            if (top) break;
        } else if (top) {
            break;
        }
        ++index;
        x = parent ? parent->child(index) : TreeView1->topLevelItem(index);
    }
}

void frmArchive::CheckUncheckNodes(bool checked) {
    ui::BusyScope busy;
    // nodeChecked is muted for the whole sweep, so TreeView1Click does not run; the callers set
    // the buttons themselves.
    checking_ = true;
    for (int i = 0; i < TreeView1->topLevelItemCount(); ++i)
        CheckChildNodes(TreeView1->topLevelItem(i), checked, true);
    checking_ = false;
}

void frmArchive::mnuCheckAllClick() {
    CheckUncheckNodes(true);
    // Enables Archive and Extend directly, because the muted sweep left them unchanged.
    for (QWidget* w : {static_cast<QWidget*>(cmdArchive), static_cast<QWidget*>(cmdExtend)})
        w->setEnabled(true);
    mnuExtendAll->setEnabled(true);
}

void frmArchive::mnuUncheckClick() {
    CheckUncheckNodes(false);
    cmdArchive->setEnabled(false);
    cmdExtend->setEnabled(false);
    mnuExtendAll->setEnabled(false);
}

void frmArchive::EnableAll() {
    Frame1->setEnabled(true);
    Frame2->setEnabled(true);
    // An empty list leaves nothing to archive.
    cmdArchive->setEnabled(TreeView1->topLevelItemCount() > 0);
}

void frmArchive::txtArchPathChange() {
    const bool any = !txtArchPath->text().isEmpty();
    Frame2->setEnabled(any);
    // Text in the path box enables the tree; clearing the box disables the Show frame and leaves
    // the tree as it is.
    if (any) TreeView1->setEnabled(true);
    TreeView1Click();
}

void frmArchive::txtArchPathLostFocus() {
    // Normalises the typed path on leaving the box; the comparison avoids a textChanged when
    // nothing changes.
    const QString root = archiveRootText(txtArchPath->text());
    if (root != txtArchPath->text()) txtArchPath->setText(root);
}

bool frmArchive::eventFilter(QObject* watched, QEvent* e) {
    // Watches focus-out and does not consume the event.
    if (watched == txtArchPath && e->type() == QEvent::FocusOut) txtArchPathLostFocus();
    return QDialog::eventFilter(watched, e);
}

QString frmArchive::fBrowseForFolder(const QString& prompt) {
    // The picker opens at the path now in the box.
    return ui::prompts().browseForFolder(prompt, txtArchPath->text());
}

void frmArchive::cmdBrowseClick() {
    const QString path = fBrowseForFolder(QStringLiteral("Archive Folder"));
    if (path.isEmpty()) return;
    txtArchPath->setText(archiveRootText(path));
}

void frmArchive::cmdArchiveClick() {
    try {
        Archive3();
    } catch (const MirlError& e) {
        // Unlocks the controls before the error box.
        setRunning(false);
        showNumberDescription(e);
    } catch (const std::exception& e) {
        setRunning(false);
        showNumberDescription(currentError(QString(), QString::fromLocal8Bit(e.what())));
    }
}

void frmArchive::setRunning(bool on) {
    running_ = on;
    // Locks every input during a run, so the tree and the ticks cannot change under ArchiveRun.
    for (QWidget* w : std::initializer_list<QWidget*>{Frame1, Frame2, TreeView1, cmdArchive, cmdExtend, cmdRefresh,
                                                      cmdExit})
        w->setEnabled(!on);
    for (QAction* a : {mnuClose, mnuExtendAll, mnuCheckAll, mnuUncheck})
        a->setEnabled(!on);
    if (on) return;
    // Back to what the window's own rules give.
    mnuClose->setEnabled(true);
    txtArchPathChange();
    DisableMnus();
    TreeView1Click();
}

void frmArchive::Archive3() {
    try {
        archiveTicked();
    } catch (const std::exception& e) {
        // What was committed stays; the run ends with the window usable again.
        ProgressBar1->hide();
        // Unlocks the controls only if the error came after the run locked them.
        if (running_) setRunning(false);
        const auto* m = dynamic_cast<const MirlError*>(&e);
        if (m && m->number() == err::PathNotFound) {
            ui::MsgBox(QStringLiteral("Path not found."), ui::vbOKOnly);
            ui::setBusy(false);
        } else {
            ui::showError(QStringLiteral("Archive3"), e);
        }
    }
}

void frmArchive::archiveTicked() {
    const QString root = txtArchPath->text();
    if (root.isEmpty()) {
        ui::MsgBox(QStringLiteral("Please select an Archive Path."), ui::vbInformation, QStringLiteral("Archive Path"));
        cmdArchive->setEnabled(false);
        txtArchPath->setFocus();
        return;
    }
    // The root must be ready before any folder is touched; any outcome other than Done returns
    // focus to the path box.
    if (windowhost::settle(ArchiveRun::prepareRoot(s_.link, root)) != core::Outcome::Kind::Done) {
        txtArchPath->setFocus();
        txtArchPath->selectAll();
        return;
    }
    // Nothing to archive: the root was prepared but no run starts.
    if (TreeView1->topLevelItemCount() == 0) return;

    ui::BusyScope busy;
    setRunning(true);
    ArchiveRun run(s_, root);
    const auto progress = [this](int done, int total) {
        // A report with done 0 only sets up the bar; later reports move it and let the window
        // repaint.
        if (done == 0) {
            ProgressBar1->setRange(0, qMax(1, total));
            ProgressBar1->setValue(0);
            ProgressBar1->setVisible(total > 0);
            return;
        }
        ProgressBar1->setValue(done);
        QCoreApplication::processEvents();
    };
    const auto folderDone = [this](int index, FolderEnd end) {
        // Archived and vanished folders leave the tree; other outcomes keep their row.
        if (end == FolderEnd::Archived || end == FolderEnd::Gone) delete TreeView1->takeTopLevelItem(index);
        QCoreApplication::processEvents();
    };
    // Only a run that ends Done refreshes the list and reports completion; otherwise the window is
    // just unlocked.
    const bool completed = windowhost::settle(run.archiveFolders(listedFolders(), progress, folderDone)) ==
                           core::Outcome::Kind::Done;
    ProgressBar1->hide();
    setRunning(false);
    if (!completed) return;
    RefreshList();
    EnableAll();
    windowhost::settle(run.completed());
}

QList<ListedFolder> frmArchive::listedFolders() const {
    QList<ListedFolder> folders;
    for (int i = 0; i < TreeView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* node = TreeView1->topLevelItem(i);
        folders.append(
            {folderOfKey(node->data(0, Qt::UserRole).toString()), node->checkState(0) == Qt::Checked});
    }
    return folders;
}

void frmArchive::ExtendDates() {
    if (running_) return;
    try {
        if (TreeView1->topLevelItemCount() == 0) return;
        // With nothing ticked there is nothing to extend, so the commands are switched off.
        if (!IsChecked()) {
            mnuExtendAll->setEnabled(false);
            cmdExtend->setEnabled(false);
            return;
        }
        s_.handover.DialogMode = QStringLiteral("EXTENDALL");
        // EXTENDALL mode gives the calendar the window itself instead of a date label.
        frmCalendar cal(s_, nullptr, this, this);
        const QRect frame = frameGeometry();
        cal.move(frame.left() + frame.width() / 2, frame.top() + ui::twipsToPixels(1500));
        ui::execModal(cal);
        // Extended dates can move folders out of the current filter, so the list is fetched again.
        RefreshList();
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("ExtendDates"), e);
    }
}

void frmArchive::saveWindowPlace() {
    // The place is the frame's, as move() takes it at the next opening; the
    // size is the inside's, as resize() takes it.
    const QRect g = geometry();
    const QPoint at = frameGeometry().topLeft();
    s_.settings.ArchLeft = QString::number(ui::pixelsToTwips(at.x()));
    s_.settings.ArchTop = QString::number(ui::pixelsToTwips(at.y()));
    s_.settings.ArchWidth = QString::number(ui::pixelsToTwips(g.width()));
    s_.settings.ArchHeight = QString::number(ui::pixelsToTwips(g.height()));
}

void frmArchive::closeEvent(QCloseEvent* e) {
    // Closing is refused during an archive run.
    if (running_) {
        e->ignore();
        return;
    }
    saveWindowPlace();
    // Lists every expired file, so the question below is asked about all of them.
    optAll->setChecked(true);
    optAllClick();
    bool stay = false;
    if (TreeView1->topLevelItemCount() > 0 &&
        ui::MsgBox(QStringLiteral("Do you want to extend expired document dates?"), ui::vbYesNo | ui::vbQuestion,
                   QStringLiteral("Archive")) == ui::vbYes) {
        // Choosing to extend keeps the window open afterwards.
        stay = true;
        ExtendDates();
    }
    const QString path = txtArchPath->text();
    // Only a path that names an existing directory is stored; a failed save is shown, and the
    // location is still recorded in the session.
    if (!path.isEmpty() && QFileInfo(path).isDir()) {
        s_.settings.ArchiveLocation = path;
        try {
            core::SaveSettings(s_.settings);
        } catch (const std::exception& ex) {
            ui::showError(QStringLiteral("SaveSettings"), ex);
        }
        core::recordArchiveLocation(s_);
    }
    if (stay) {
        e->ignore();
        return;
    }
    e->accept();
    // Ends the dialog's exec loop with Rejected if it is still shown.
    if (isVisible()) QDialog::done(Rejected);
}

void frmArchive::reject() {
    // Escape goes through close(), so closeEvent's run check, questions and saving still happen.
    close();
}

} // namespace mirl::archive
