/*
 * Builds the "Batch Information" dialog and walks the user through starting a batch. The
 * constructor fills the job and folder lists and leaves only the job box usable; choosing a job
 * enables the folder box and shows the job's description, choosing a folder proposes a batch name
 * and enables the name and description, and a non-empty name makes OK usable and the default. OK
 * runs InsertBatch, which refuses while a scanning station holds a batch, otherwise writes the
 * batch under a database lock and hands the result to batchStarted. batchStarted reports a
 * failure, a taken name or a vanished job, or closes the dialog and opens the station.
 */
#include "batch/frmBatchInfo.h"

#include "batch/BatchStart.h"
#include "batch/Jobs.h"
#include "core/Session.h"
#include "core/store/Bates.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/db/CommandLock.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/SelectOnFocus.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace mirl::batch {

namespace {

// Called only from catch handlers here, with an empty source and "Unknown error." as the fallback
// text.
MirlError frmBatchInfoFailure() {
    return currentError(QString(), QStringLiteral("Unknown error."));
}

// Shows source, number and description, optionally prefixed, and clears the busy state while the
// caller's BusyScope is still alive.
void showFailure(const QString& prefix = {}) {
    ui::MsgBox(prefix + sourceNumberDescription(frmBatchInfoFailure()));
    ui::setBusy(false);
}

} // namespace

// A fixed-size dialog whose title bar carries only the close button.
frmBatchInfo::frmBatchInfo(core::Session& session, std::function<void()> openStation,
                           std::function<QString()> heldBatch, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      s_(session), openStation_(std::move(openStation)), heldBatch_(std::move(heldBatch)) {
    setObjectName(QStringLiteral("frmBatchInfo"));
    setWindowTitle(QStringLiteral("Batch Information"));

    auto label = [this](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    lblJobs = label("lblJobs", "Select a Job:");
    cboJobs = new QComboBox(this);
    cboJobs->setObjectName(QStringLiteral("cboJobs"));
    Label2 = label("Label2", "");
    Label2->setWordWrap(true);
    lblFolders = label("lblFolders", "Select a Folder:");
    cboFolders = new QComboBox(this);
    cboFolders->setObjectName(QStringLiteral("cboFolders"));
    // Folder texts are long: the drop-down list is wider than the box.
    cboFolders->view()->setMinimumWidth(600);
    lblName = label("lblName", "Name:");
    txtBatchName = new QLineEdit(this);
    txtBatchName->setObjectName(QStringLiteral("txtBatchName"));
    txtBatchName->setMaxLength(50);
    lblDesc = label("lblDesc", "Description:");
    txtDesc = new QLineEdit(this);
    txtDesc->setObjectName(QStringLiteral("txtDesc"));
    txtDesc->setMaxLength(50);
    for (QLineEdit* e : {txtBatchName, txtDesc})
        ui::selectAllOnFocus(e);
    lblPriority = label("lblPriority", "Priority:");
    UpDown1 = new QSpinBox(this);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    UpDown1->setRange(1, 5);
    UpDown1->setValue(3);
    // The digit shows the priority; only the arrows change it.
    txtPriority = UpDown1->findChild<QLineEdit*>();
    txtPriority->setObjectName(QStringLiteral("txtPriority"));
    txtPriority->setReadOnly(true);
    // Fixed at its natural width so the grid column's stretch does not widen the spin box.
    UpDown1->setFixedWidth(UpDown1->sizeHint().width());
    // Enter cancels until the batch can be made (see txtBatchName_Change).
    const ui::OkCancel okCancel = ui::okCancelButtons(this, [this] { InsertBatch(); }, [this] { close(); },
                                                      {.okCaption = QStringLiteral("&OK"),
                                                       .cancelCaption = QStringLiteral("&Cancel"),
                                                       .defaultButton = ui::OkCancelOptions::Default::Cancel,
                                                       .autoDefault = false});
    cmdOK = okCancel.ok;
    cmdCancel = okCancel.cancel;

    auto* grid = new QGridLayout;
    grid->addWidget(lblJobs, 0, 0);
    grid->addWidget(cboJobs, 0, 1);
    grid->addWidget(Label2, 1, 1);
    grid->addWidget(lblFolders, 2, 0);
    grid->addWidget(cboFolders, 2, 1);
    grid->addWidget(lblName, 3, 0);
    grid->addWidget(txtBatchName, 3, 1);
    grid->addWidget(lblDesc, 4, 0);
    grid->addWidget(txtDesc, 4, 1);
    grid->addWidget(lblPriority, 5, 0);
    grid->addWidget(UpDown1, 5, 1, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(1, 320);
    // Reserves two lines, so a wrapped job description fits the dialog, whose size is fixed once
    // loading ends.
    Label2->setMinimumHeight(2 * Label2->fontMetrics().lineSpacing());
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(okCancel.row());

    // The first stage: only the job box can be used until a job is chosen.
    cboFolders->setEnabled(false);
    txtBatchName->setEnabled(false);
    txtDesc->setEnabled(false);
    cmdOK->setEnabled(false);

    // activated fires only on a user's choice, so the loaders' setCurrentIndex(-1) runs neither
    // handler.
    connect(cboJobs, &QComboBox::activated, this, [this] { cboJobs_Click(); });
    connect(cboFolders, &QComboBox::activated, this, [this] { cboFolders_Change(); });
    // textChanged also fires on the name cboFolders_Change proposes, so OK can come on without
    // typing.
    connect(txtBatchName, &QLineEdit::textChanged, this, [this] { txtBatchName_Change(); });

    // Loading.
    Label2->clear();
    // Both lists load before the size is fixed, so sizeHint reflects the filled combo boxes.
    LoadJobs();
    LoadFolders();
    setFixedSize(sizeHint());
}

frmBatchInfo::~frmBatchInfo() = default;

void frmBatchInfo::LoadJobs() {
    ui::BusyScope busy;
    cboJobs->clear();
    try {
        // Each item shows the trimmed job name and carries the JobID that cboJobs_Click and
        // InsertBatch read back.
        for (const JobRow& j : listJobs(s_.link.sharedConn()))
            cboJobs->addItem(j.name.trimmed(), j.jobID);
    } catch (...) {
        // Jobs added before the failure stay in the list.
        showFailure();
    }
    // A drop-down list starts with nothing chosen.
    cboJobs->setCurrentIndex(-1);
}

void frmBatchInfo::LoadFolders() {
    ui::BusyScope busy;
    cboFolders->clear();
    try {
        for (const FolderChoice& f : foldersForBatches(s_.link))
            cboFolders->addItem(f.text, f.mainID);
    } catch (...) {
        // Unlike showFailure, this message names the loader and leaves out the error's source.
        ui::MsgBox(QStringLiteral("LoadFolders: ") + numberDescription(frmBatchInfoFailure()));
        ui::setBusy(false);
    }
    cboFolders->setCurrentIndex(-1);
}

void frmBatchInfo::cboJobs_Click() {
    try {
        ui::BusyScope busy;
        if (cboJobs->currentIndex() >= 0) {
            cboFolders->setEnabled(true);
            // A job missing from the database (nullopt) leaves the description blank rather than
            // failing.
            const std::optional<JobRow> job = readJob(s_.link.sharedConn(), cboJobs->currentData().toInt());
            Label2->setText(job ? job->description : QString());
        } else {
            // Clearing the job also clears and locks the folder choice.
            cboFolders->setCurrentIndex(-1);
            cboFolders->setEnabled(false);
        }
    } catch (...) {
        showFailure();
    }
}

void frmBatchInfo::cboFolders_Change() {
    // A folder is chosen even when its text is empty (no folder fields yet).
    const bool chosen = cboFolders->currentIndex() >= 0;
    // A name is proposed from the current date and time only while the box is empty, so a typed
    // name survives a change of folder.
    if (chosen && txtBatchName->text().isEmpty())
        txtBatchName->setText(core::batesDateTime(QDateTime::currentDateTime()));
    txtBatchName->setEnabled(chosen);
    txtDesc->setEnabled(chosen);
}

void frmBatchInfo::txtBatchName_Change() {
    // The folder is not checked here: the name box can only be enabled once a folder is chosen.
    const bool ready = !txtBatchName->text().isEmpty() && cboJobs->currentIndex() >= 0;
    cmdOK->setEnabled(ready);
    // Swapping the default button makes Enter press OK only when a batch can be made, and Cancel
    // otherwise.
    cmdOK->setDefault(ready);
    cmdCancel->setDefault(!ready);
}

void frmBatchInfo::InsertBatch() {
    // One station, one batch: the open station comes forward and nothing starts.
    if (const QString held = heldBatch_ ? heldBatch_() : QString(); !held.isEmpty()) {
        ui::MsgBox(QStringLiteral("The scanning station is still open on the batch ") + held +
                       QStringLiteral(". Close that batch before you start another one."),
                   ui::vbOKOnly | ui::vbExclamation, QStringLiteral("Batch Information"));
        close();
        if (openStation_) openStation_();
        return;
    }
    // Written once another station's change of the batches is over: the
    // window shows the wait, which can be left with the entries as they are.
    const BatchEntries entries{cboJobs->currentData().toInt(), cboFolders->currentData().toInt(),
                               txtBatchName->text(), UpDown1->value(), txtDesc->text()};
    // Carries the locked work's result or its failure out to batchStarted; a failure makes result
    // meaningless.
    struct Started {
        StartResult result = StartResult::Started;
        std::optional<MirlError> failed;
    };
    db::runLocked(
        s_.link.sharedConn(), startLock(this),
        [this, entries] {
            const ui::BusyScope busy;
            try {
                return Started{startBatch(s_, entries), {}};
            } catch (...) {
                // The Started result is only a placeholder: batchStarted looks at failed first.
                return Started{StartResult::Started, frmBatchInfoFailure()};
            }
        },
        [this](const Started& started) { batchStarted(started.result, started.failed); },
        [this](const MirlError& e) {
            // Leaving the wait (DialogCancelled) ends the attempt silently; any other lock failure
            // is reported as a failed start.
            if (e.number() != mirl::err::DialogCancelled) batchStarted(StartResult::Started, e);
        });
}

void frmBatchInfo::batchStarted(StartResult result, const std::optional<MirlError>& failed) {
    if (failed) {
        ui::MsgBox(QStringLiteral("InsertBatch: ") + sourceNumberDescription(*failed));
        ui::setBusy(false);
        return;
    }
    switch (result) {
    // The dialog stays open with the name selected, so the user can type another and press OK
    // again.
    case StartResult::NameTaken:
        ui::setBusy(false);
        ui::MsgBox(QStringLiteral("Batch name already exists. Please enter a unique name."),
                   ui::vbExclamation);
        txtBatchName->setFocus();
        txtBatchName->selectAll();
        return;
    // The dialog stays open so another job can be chosen.
    case StartResult::JobGone:
        ui::setBusy(false);
        ui::MsgBox(QStringLiteral("This Job setup is no longer exists."), ui::vbExclamation);
        return;
    case StartResult::Started:
        break;
    }
    // Only a started batch reaches this point: the dialog closes first, then the station opens.
    close();
    if (openStation_) openStation_();
}

} // namespace mirl::batch
