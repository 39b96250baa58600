/*
 * Runs the "Job Setup" dialog: it lists the jobs from JobSetup and switches between browsing,
 * adding and editing by turning the boxes' lock and the two buttons' captions on and off. A save
 * or a delete runs under the jobs' lock through db::runLocked. The checks and the write run inside
 * the lock, and their outcome (a question, a refusal, a failure) is carried out in a Written value
 * or optional error and shown only after the lock is released. The list's columns are sized from
 * their texts, first when the window is fitted at construction and again once it is shown and the
 * viewport has its real width.
 */
#include "batch/frmJobSetup.h"

#include "core/Session.h"
#include "core/store/Bates.h"
#include "platform/base/MirlError.h"
#include "platform/db/CommandLock.h"
#include "platform/ui/Busy.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/SelectOnFocus.h"
#include "platform/ui/Twips.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <optional>

namespace mirl::batch {

namespace {

using ui::px;

// The captions are shared by setAddAction and setEditAction, so a button's text and the action
// stored for it always change together.
const QString kAdd = QStringLiteral("&Add");
const QString kCancel = QStringLiteral("&Cancel");
const QString kEdit = QStringLiteral("&Edit");
const QString kUpdate = QStringLiteral("&Update");

// Clears the busy state after the box, so the pointer stops showing a wait once the user has read
// the error.
void showJobSetupFailure(const MirlError& e) {
    ui::MsgBox(sourceNumberDescription(e));
    ui::setBusy(false);
}

// Used from catch (...) blocks, where no exception object is named; the error comes from
// currentError.
void showJobSetupFailure() {
    showJobSetupFailure(currentError(QString(), QStringLiteral("Unknown error.")));
}

} // namespace

// The window flags give a title bar and a close button only, and ask Windows for a fixed-size
// dialog; fitToJobs later fixes the size anyway.
frmJobSetup::frmJobSetup(core::Session& session, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      s_(session), setup_(session) {
    setObjectName(QStringLiteral("frmJobSetup"));
    setWindowTitle(QStringLiteral("Job Setup"));
    buildControls();
    layOut();
    connectControls();

    // Loading.
    DisableControls();
    cmdAdd->setEnabled(true);
    cmdAdd->setDefault(true);
    cmdEdit->setEnabled(false);
    cmdDelete->setEnabled(false);
    // Eight columns; the indexes used elsewhere follow this order (1 the description, 2 the
    // folder, 3 the threshold, 4 the user, 5 the station, 6 the date, 7 the separation flag).
    ListView1->setHeaderLabels({QStringLiteral("Job Name"), QStringLiteral("Description"),
                                QStringLiteral("Job Folder"), QStringLiteral("Threshold"),
                                QStringLiteral("User ID"), QStringLiteral("Station ID"),
                                QStringLiteral("Created Date"), QStringLiteral("Doc Separation")});
    // Long texts are shortened in the middle; LoadListView sets each cell's tool tip to its full
    // text.
    ListView1->setTextElideMode(Qt::ElideMiddle);
    LoadListView();
    fitToJobs(parent);
}

void frmJobSetup::buildControls() {
    auto label = [this](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto box = [this](const char* name, int maxLength) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(maxLength);
        ui::selectAllOnFocus(e);
        // Every box goes through eventFilter, which tidies it when it loses the focus and screens
        // the threshold's keys.
        e->installEventFilter(this);
        return e;
    };
    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // With auto-default off, only the button made default explicitly (Add or Edit) reacts to
        // Enter.
        b->setAutoDefault(false);
        return b;
    };

    lblJobName = label("lblJobName", "Job Name:*");
    txtJobName = box("txtJobName", 50);
    lblJobDesc = label("lblJobDesc", "Job Description:");
    txtJobDesc = box("txtJobDesc", 100);
    lblJobFolder = label("lblJobFolder", "Job Folder:*");
    txtJobFolder = box("txtJobFolder", 254);
    cmdBrowse = button("cmdBrowse", QStringLiteral(". . . "));
    lblThreshold = label("lblThreshold", "Document Separation Threshold:*");
    txtThreshold = box("txtThreshold", 5);
    // Typed or pasted, only digits get in.
    txtThreshold->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), txtThreshold));
    lblBytes = label("lblBytes", "(Bytes)");
    lblNote = label("lblNote", "(Note: 1 KB = 1024 Bytes)");
    chkDocSep = new QCheckBox(QStringLiteral("Do not separate documents"), this);
    chkDocSep->setObjectName(QStringLiteral("chkDocSep"));
    cmdAdd = button("cmdAdd", kAdd);
    cmdEdit = button("cmdEdit", kEdit);
    cmdDelete = button("cmdDelete", QStringLiteral("&Delete"));
    cmdClose = button("cmdClose", QStringLiteral("Close"));

    Frame1 = new QGroupBox(QStringLiteral("Available Jobs:"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    ListView1 = new QTreeWidget(Frame1);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setAllColumnsShowFocus(true);
    (new QVBoxLayout(Frame1))->addWidget(ListView1);
}

// The entries above, the buttons under them, the list below.
void frmJobSetup::layOut() {
    auto* entries = new QGridLayout;
    entries->addWidget(lblJobName, 0, 0);
    entries->addWidget(txtJobName, 0, 1, 1, 3);
    entries->addWidget(lblJobDesc, 1, 0);
    entries->addWidget(txtJobDesc, 1, 1, 1, 3);
    entries->addWidget(lblJobFolder, 2, 0);
    entries->addWidget(txtJobFolder, 2, 1, 1, 2);
    entries->addWidget(cmdBrowse, 2, 3);
    entries->addWidget(lblThreshold, 3, 0);
    auto* threshold = new QHBoxLayout;
    // Wide enough for six digits plus a margin, one more than the five the box accepts.
    txtThreshold->setFixedWidth(txtThreshold->fontMetrics().horizontalAdvance(QStringLiteral("999999")) + 12);
    threshold->addWidget(txtThreshold);
    threshold->addWidget(lblBytes);
    threshold->addSpacing(px(300));
    threshold->addWidget(chkDocSep);
    threshold->addStretch();
    entries->addLayout(threshold, 3, 1, 1, 3);
    entries->addWidget(lblNote, 4, 1, 1, 3);
    entries->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {cmdAdd, cmdEdit, cmdDelete})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(cmdClose);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(entries);
    layout->addLayout(buttons);
    layout->addWidget(Frame1, 1);
}

void frmJobSetup::connectControls() {
    connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAdd_Click(); });
    connect(cmdEdit, &QPushButton::clicked, this, [this] { cmdEdit_Click(); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { DeleteJob(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { reject(); });
    connect(cmdBrowse, &QPushButton::clicked, this, [this] { cmdBrowse_Click(); });
    connect(ListView1, &QTreeWidget::itemClicked, this, [this] { ListView1_Click(); });
}

// As wide as the jobs' texts need, within the screen, never narrower than
// the entries above the list need.
void frmJobSetup::fitToJobs(const QWidget* parent) {
    // The layout is activated first so that totalMinimumSize reflects every widget, not a stale
    // value.
    QLayout* layout = this->layout();
    const QLayout* frameLayout = Frame1->layout();
    layout->activate();
    const int least = layout->totalMinimumSize().width();
    // The chrome is everything around the columns: the tree's frame on both sides plus the left
    // and right margins of the dialog layout, the group box and the group box's layout.
    int chrome = 2 * ListView1->frameWidth();
    for (const QMargins& m :
         {layout->contentsMargins(), Frame1->contentsMargins(), frameLayout->contentsMargins()})
        chrome += m.left() + m.right();
    int width = chrome;
    for (int w : columnWants())
        width += w;
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // Caps the width at nine tenths of the screen's usable width, for example 1728 pixels on a
    // 1920-wide screen; with no screen there is no cap.
    if (const int room = screen ? screen->availableGeometry().width() * 9 / 10 : 0; room > 0)
        width = qMin(width, room);
    // The height follows the size hint; the result is never narrower than the entries need and
    // never smaller than px(8000) by px(5200).
    setFixedSize(QSize(qMax(width, least), sizeHint().height()).expandedTo(QSize(px(8000), px(5200))));
}

QList<int> frmJobSetup::columnWants() const {
    QList<int> wants;
    // Each column wants the larger of its header's width and its widest cell plus the padding,
    // which is two focus-frame margins plus 12 pixels.
    const int pad =
        2 * ListView1->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ListView1) + 12;
    for (int c = 0; c < ListView1->columnCount(); ++c)
        wants << qMax(ListView1->header()->sectionSizeHint(c),
                      static_cast<const QAbstractItemView*>(ListView1)->sizeHintForColumn(c) + pad);
    return wants;
}

void frmJobSetup::fitColumns() {
    QList<int> widths = columnWants();
    // over is how many pixels the wanted widths exceed the viewport by; if it is negative, nothing
    // is taken and no column is widened.
    int over = -ListView1->viewport()->width();
    for (int w : widths)
        over += w;
    // What does not fit comes off the description (1) first, then off the
    // folder (2), which says more; on a small screen then off the date and
    // the station. No column goes below its header's width.
    for (int c : {1, 2, 6, 5, 4}) {
        // A column gives up at most what it holds above its header's width. For example, a
        // description wanting 400 with a header of 90 and over at 250 gives 250 and ends at 150,
        // and the later columns give nothing.
        const int floor = ListView1->header()->sectionSizeHint(c);
        const int given = qBound(0, over, qMax(0, widths[c] - floor));
        widths[c] -= given;
        over -= given;
    }
    for (int c = 0; c < widths.size(); ++c)
        ListView1->setColumnWidth(c, widths[c]);
}

void frmJobSetup::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Runs again here because the viewport's width is only final once the dialog is shown.
    fitColumns();
}

frmJobSetup::~frmJobSetup() = default;

QString frmJobSetup::itemKey(const QTreeWidgetItem* item) {
    // A null item gives an empty key.
    return item ? item->data(0, Qt::UserRole).toString() : QString();
}

qint32 frmJobSetup::selectedJobID() const {
    const QList<QTreeWidgetItem*> picked = ListView1->selectedItems();
    // mid(3) drops the "KEY" prefix; with nothing selected, or a key that is not a number after
    // the prefix, the result is 0.
    return picked.isEmpty() ? 0 : itemKey(picked.first()).mid(3).toInt();
}

void frmJobSetup::setLocked(QLineEdit* box, bool locked) {
    box->setReadOnly(locked);
    QPalette p = box->palette();
    // A locked box takes the window's background colour, so read-only boxes look disabled while
    // their text can still be selected.
    p.setColor(QPalette::Base, locked ? palette().color(QPalette::Window) : QColor(Qt::white));
    box->setPalette(p);
}

void frmJobSetup::DisableControls() {
    for (QLineEdit* box : {txtJobName, txtJobDesc, txtJobFolder, txtThreshold})
        setLocked(box, true);
    chkDocSep->setEnabled(false);
    cmdBrowse->setEnabled(false);
}

void frmJobSetup::EnableControls() {
    for (QLineEdit* box : {txtJobName, txtJobDesc, txtJobFolder, txtThreshold})
        setLocked(box, false);
    chkDocSep->setEnabled(true);
    cmdBrowse->setEnabled(true);
    txtJobName->setFocus();
}

void frmJobSetup::ClearJobFields() {
    for (QLineEdit* box : {txtJobName, txtJobDesc, txtJobFolder, txtThreshold})
        box->clear();
    chkDocSep->setChecked(false);
}

void frmJobSetup::LoadListView() {
    try {
        ui::BusyScope busy;
        // The jobs are fetched before the list is cleared, so if fetching throws, the list and the
        // boxes stay as they were.
        const QList<JobRow> jobs = setup_.jobs();
        ListView1->clear();
        ClearJobFields();
        for (const JobRow& j : jobs) {
            auto* item = new QTreeWidgetItem(
                ListView1,
                {j.name, j.description, j.folder, QString::number(j.threshold), j.userID, j.stationID,
                 j.createDate.isValid() ? core::batesDateTime(j.createDate) : QString(),
                 j.docSep ? QStringLiteral("Yes") : QStringLiteral("No")});
            // The JobID travels with the item in its user data, not in a visible column.
            item->setData(0, Qt::UserRole, QStringLiteral("KEY") + QString::number(j.jobID));
            for (int c = 0; c < ListView1->columnCount(); ++c)
                item->setToolTip(c, item->text(c));
        }
        // Columns are fitted again after each reload, since new texts change what each one wants.
        fitColumns();
    } catch (...) {
        showJobSetupFailure();
    }
}

void frmJobSetup::ListView1_Click() {
    const QList<QTreeWidgetItem*> picked = ListView1->selectedItems();
    if (picked.isEmpty()) return;
    const QTreeWidgetItem* item = picked.first();
    txtJobName->setText(item->text(0));
    txtJobDesc->setText(item->text(1));
    txtJobFolder->setText(item->text(2));
    txtThreshold->setText(item->text(3));
    // The box means "Do not separate", so it is checked when the column does not read "Yes".
    chkDocSep->setChecked(item->text(7) != QLatin1String("Yes"));
    cmdEdit->setEnabled(true);
    // Picking a job offers Edit and Delete; the boxes stay as they are until Edit opens them.
    setEditAction(EditAction::Edit);
    cmdDelete->setEnabled(true);
}

void frmJobSetup::setAddAction(AddAction action) {
    addAction_ = action;
    cmdAdd->setText(action == AddAction::Add ? kAdd : kCancel);
}

void frmJobSetup::setEditAction(EditAction action) {
    editAction_ = action;
    cmdEdit->setText(action == EditAction::Edit ? kEdit : kUpdate);
}

void frmJobSetup::cmdAdd_Click() {
    switch (addAction_) {
    case AddAction::Add:
        adding_ = true;
        EnableControls();
        ClearJobFields();
        cmdDelete->setEnabled(false);
        cmdEdit->setEnabled(true);
        // In the adding state, the Edit button becomes Update and the default, so Enter saves the
        // new job.
        setEditAction(EditAction::Update);
        cmdEdit->setDefault(true);
        cmdAdd->setEnabled(true);
        setAddAction(AddAction::Cancel);
        chkDocSep->setEnabled(true);
        break;
    case AddAction::Cancel:
        adding_ = false;
        setAddAction(AddAction::Add);
        cmdEdit->setEnabled(false);
        setEditAction(EditAction::Edit);
        cmdDelete->setEnabled(false);
        chkDocSep->setEnabled(false);
        ClearJobFields();
        DisableControls();
        break;
    }
}

void frmJobSetup::cmdEdit_Click() {
    switch (editAction_) {
    case EditAction::Update:
        // The same button saves in both states; adding_ decides whether a new job is made or the
        // picked one rewritten.
        AddUpdateJob(adding_ ? QStringLiteral("Add") : QStringLiteral("Update"));
        break;
    case EditAction::Edit:
        adding_ = false;
        // Editing opens the boxes with the picked job's values that ListView1_Click put there.
        EnableControls();
        setEditAction(EditAction::Update);
        setAddAction(AddAction::Cancel);
        cmdDelete->setEnabled(false);
        break;
    }
}

void frmJobSetup::cmdBrowse_Click() {
    const QString folder = ui::BrowseForFolder(QStringLiteral("Browse for a Job Folder"));
    if (!folder.isEmpty()) txtJobFolder->setText(folder);
}

void frmJobSetup::tidy(QLineEdit* box) {
    QString text = box->text().trimmed();
    // Only one trailing "/" is removed, so "C:/jobs//" becomes "C:/jobs/".
    if (box == txtJobFolder && text.endsWith(QLatin1Char('/'))) text.chop(1);
    // The text is set again only when tidying changed it, so an untouched box keeps its cursor and
    // undo history.
    if (text != box->text()) box->setText(text);
}

void frmJobSetup::refuse(const QString& text, QLineEdit* focus, bool select) {
    // The busy state is cleared before the warning so the box does not appear under a wait
    // pointer.
    ui::setBusy(false);
    ui::MsgBox(text, ui::vbExclamation);
    focus->setFocus();
    if (select) focus->selectAll();
}

JobEntry frmJobSetup::entry() const {
    // An empty threshold becomes 0 here; the raw text is passed to the checks separately. The
    // separation flag is the box inverted.
    return {txtJobName->text(), txtJobDesc->text(), txtJobFolder->text(), txtThreshold->text().toInt(),
            !chkDocSep->isChecked()};
}

bool frmJobSetup::accepted(const JobCheck& c) {
    if (c.accepted()) return true;
    // The refused field's number indexes this array: 1 the name, 2 the folder, 3 the threshold.
    QLineEdit* const boxes[] = {nullptr, txtJobName, txtJobFolder, txtThreshold};
    refuse(c.text, boxes[int(c.refused)], c.select);
    return false;
}

void frmJobSetup::AddUpdateJob(const QString& mode) {
    try {
        {
            const ui::BusyScope busy;
            // Enter presses the default button without leaving the box.
            for (QLineEdit* box : {txtJobName, txtJobDesc, txtJobFolder, txtThreshold})
                tidy(box);
        }
        const bool adding = mode == QLatin1String("Add");
        // An edit rewrites the job selected in the list; a new job has no ID yet.
        writeJob(adding, entry(), txtThreshold->text(), adding ? 0 : selectedJobID(), false);
    } catch (...) {
        showJobSetupFailure();
    }
}

void frmJobSetup::writeJob(bool adding, const JobEntry& job, const QString& thresholdText, qint32 jobID,
                           bool makeFolder) {
    // The checks read the jobs and the site's folders: they are made, and
    // the job written, once another station's change of the jobs is over;
    // the window shows the wait, which can be left. A question or a refusal
    // is told after the lock went.
    struct Written {
        // Written carries what happened inside the lock to the second function, which runs after
        // the lock is gone.
        JobCheck check;
        bool there = true;
        std::optional<MirlError> failed;
    };
    db::runLocked(
        s_.link.sharedConn(), jobsLock(this),
        [this, adding, job, thresholdText, jobID, makeFolder] {
            const ui::BusyScope busy;
            Written w;
            try {
                w.check = setup_.check(job, thresholdText, adding, makeFolder);
                // A question about the folder, or a refusal, stops before anything is written.
                if (!w.check.ask.isEmpty() || !w.check.accepted()) return w;
                if (adding)
                    setup_.add(job);
                else
                    w.there = setup_.update(jobID, job);
            } catch (...) {
                // Failures inside the lock are kept rather than thrown, so the message is shown
                // after the lock is released.
                w.failed = currentError(QString(), QStringLiteral("Unknown error."));
            }
            return w;
        },
        [this, adding, job, thresholdText, jobID](const Written& w) {
            if (w.failed) return showJobSetupFailure(*w.failed);
            if (!w.check.ask.isEmpty()) {
                if (ui::MsgBox(w.check.ask, ui::vbQuestion | ui::vbYesNo) == ui::vbYes)
                    return writeJob(adding, job, thresholdText, jobID, true);
                // After a no, nothing is written and the folder box is selected for correction.
                txtJobFolder->setFocus();
                txtJobFolder->selectAll();
                return;
            }
            if (accepted(w.check)) jobWritten(w.there);
        },
        [](const MirlError& e) {
            // Left by the user: the entries stay as they were, to save again.
            if (e.number() != err::DialogCancelled) showJobSetupFailure(e);
        });
}

void frmJobSetup::jobWritten(bool there) {
    try {
        if (!there) {
            ui::setBusy(false);
            // Said only when an update found its job gone; the list is reloaded either way.
            ui::MsgBox(QStringLiteral("This Job setup is no longer exists."), ui::vbExclamation);
        }
        // A successful save returns to browsing: the list is reloaded, the boxes are emptied and
        // locked, and Add is again the default button.
        LoadListView();
        adding_ = false;
        ClearJobFields();
        DisableControls();
        cmdDelete->setEnabled(false);
        setEditAction(EditAction::Edit);
        cmdEdit->setEnabled(false);
        cmdAdd->setEnabled(true);
        setAddAction(AddAction::Add);
        cmdAdd->setDefault(true);
    } catch (...) {
        showJobSetupFailure();
    }
}

void frmJobSetup::DeleteJob() {
    const QList<QTreeWidgetItem*> picked = ListView1->selectedItems();
    if (picked.isEmpty()) return;
    if (ui::MsgBox(QStringLiteral("Delete ") + picked.first()->text(0) + QStringLiteral("? Are you sure?"),
                   ui::vbCritical | ui::vbYesNo) != ui::vbYes)
        return;
    try {
        db::runLocked(
            s_.link.sharedConn(), jobsLock(this),
            [this, jobID = selectedJobID()]() -> std::optional<MirlError> {
                try {
                    setup_.remove(jobID);
                    return std::nullopt;
                } catch (...) {
                    return currentError(QString(), QStringLiteral("Unknown error."));
                }
            },
            [this](const std::optional<MirlError>& failed) {
                if (failed) return showJobSetupFailure(*failed);
                LoadListView();
            },
            [](const MirlError& e) {
                if (e.number() != err::DialogCancelled) showJobSetupFailure(e);
            });
    } catch (...) {
        // Catches anything db::runLocked itself throws before or outside its own handlers.
        showJobSetupFailure();
    }
}

bool frmJobSetup::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        // Only the four boxes had this filter installed, so this tidies each of them when it loses
        // the focus.
        if (auto* box = qobject_cast<QLineEdit*>(watched)) tidy(box);
    } else if (watched == txtThreshold && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shortcuts (Ctrl+V, Ctrl+A, ...) are no typed characters; the validator
        // checks what a paste brings.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return QDialog::eventFilter(watched, event);
        const QString text = key->text();
        // Digits and backspace pass; any other character is refused aloud.
        const char16_t c = text.isEmpty() ? 0 : text.at(0).unicode();
        // Control characters below 0x20 (backspace, tab, enter) and delete (0x7f) pass, as do keys
        // without text, such as the arrows, which give 0. Any other non-digit beeps and is
        // swallowed by returning true.
        if (c >= 0x20 && c != 0x7f && (c < u'0' || c > u'9')) {
            QApplication::beep();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace mirl::batch
