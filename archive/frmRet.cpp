/*
 * Implements the Retention window. The constructor builds the list, the progress bar and the Purge
 * Now and Close buttons, then fills the list through GetFolders. GetFolders shows one row per
 * folder that retention::listDueFolders reports as due at today(); each row keeps its folder
 * number and is pre-ticked when the folder is timed. cmdDelClick checks the purge right, collects
 * the ticked numbers, asks for confirmation, purges each folder through DelFolder, reports any
 * kept files once and then reloads the list. purging_ blocks the close box and Escape while the
 * loop runs.
 */
#include "archive/frmRet.h"

#include "archive/RetentionPurge.h"
#include "core/Outcome.h"
#include "core/Session.h"
#include "core/records/DeletionRights.h"
#include "core/records/FolderCascade.h"
#include "platform/base/MirlError.h"
#include "platform/ui/Busy.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/Prompt.h"
#include "windowhost/Outcomes.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

namespace mirl::archive {

namespace {

// Each row stores its folder number under this role on column 0, and cmdDelClick reads it back
// from there.
constexpr int kMainIDRole = Qt::UserRole;

// A MirlError passes through with its own number; any other exception becomes number -1 with the
// exception's text, so numberDescription can handle both.
MirlError escaped(const std::exception& e) {
    if (const auto* m = dynamic_cast<const MirlError*>(&e)) return *m;
    return MirlError(-1, QString(), QString::fromLocal8Bit(e.what()));
}

} // namespace

frmRet::frmRet(core::Session& s, QWidget* parent) : QDialog(parent), s_(s) {
    setObjectName(QStringLiteral("frmRet"));
    setWindowTitle(QStringLiteral("Retention"));
    setModal(true);

    lvw1 = new QTreeWidget(this);
    lvw1->setObjectName(QStringLiteral("lvw1"));
    lvw1->setRootIsDecorated(false);
    lvw1->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvw1->setAllColumnsShowFocus(true);
    lvw1->setUniformRowHeights(true);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setVisible(false);

    // No default button and no autoDefault, so pressing Enter never starts a purge.
    const ui::OkCancel purgeClose = ui::okCancelButtons(this, [this] { cmdDelClick(); }, [this] { close(); },
                                                        {.okCaption = QStringLiteral("&Purge Now"),
                                                         .cancelCaption = QStringLiteral("&Close"),
                                                         .okName = QStringLiteral("cmdDel"),
                                                         .cancelName = QStringLiteral("cmdClose"),
                                                         .defaultButton = ui::OkCancelOptions::Default::None,
                                                         .autoDefault = false});
    cmdDel = purgeClose.ok;
    cmdClose = purgeClose.cancel;

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdDel);
    buttons->addWidget(cmdClose);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lvw1, 1);
    layout->addWidget(ProgressBar1);
    layout->addLayout(buttons);


    const int line = fontMetrics().height();
    // Width is the larger of 48 average characters and 560 pixels; height is 20 text lines.
    resize(qMax(48 * fontMetrics().averageCharWidth(), 560), 20 * line);

    // Purge Now starts disabled when no folder is due.
    GetFolders();
    cmdDel->setEnabled(lvw1->topLevelItemCount() > 0);
}

void frmRet::GetFolders() {
    lvw1->clear();
    lvw1->setColumnCount(1);
    // Set before the query, so the single-column header remains if the query throws.
    lvw1->setHeaderLabels({QStringLiteral("-- Folder Type --")});
    try {
        const retention::DueFolders due = retention::listDueFolders(s_.link, today());
        // The query's field names follow the folder-type column, lining up with each row's values.
        lvw1->setHeaderLabels(QStringList{QStringLiteral("-- Folder Type --")} + due.fields);
        const QBrush blue(QColor(0, 0, 255));
        for (const retention::DueFolder& f : due.rows) {
            auto* item = new QTreeWidgetItem(lvw1, QStringList{f.folType} + f.values);
            item->setData(0, kMainIDRole, f.mainID);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // A row starts ticked only when its folder is timed; the user can change any tick.
            item->setCheckState(0, f.timed ? Qt::Checked : Qt::Unchecked);
            for (int c = 0; c < lvw1->columnCount(); ++c)
                item->setForeground(c, blue);
        }
        // Columns are sized once all the rows are in.
        for (int c = 0; c < lvw1->columnCount(); ++c)
            lvw1->resizeColumnToContents(c);
    } catch (const std::exception& e) {
        const MirlError m = escaped(e);
        // On failure a box reports the error, and whatever rows were added before it stay listed.
        ui::MsgBox(QStringLiteral("GetFolders: ") + numberDescription(m));
    }
}

void frmRet::DisableCtrls() {
    for (QWidget* w : {static_cast<QWidget*>(lvw1), static_cast<QWidget*>(cmdDel), static_cast<QWidget*>(cmdClose)})
        w->setEnabled(false);
}

void frmRet::EnableCtrls() {
    for (QWidget* w : {static_cast<QWidget*>(lvw1), static_cast<QWidget*>(cmdDel), static_cast<QWidget*>(cmdClose)})
        w->setEnabled(true);
}

bool frmRet::DelFolder(qint32& mainID) {
    // Keeps the busy state for the whole purge; the catch turns it off before showing the box so
    // the box is not shown while busy.
    ui::BusyScope busy;
    try {
        // Rows in one transaction, then the files (store and archive), every
        // batch of this folder, and the history row; administrators alone
        // may purge.
        windowhost::settle(core::purgeFolder(s_, mainID, &keptFiles_));
        return true;
    } catch (const std::exception& e) {
        ui::setBusy(false);
        ui::MsgBox(QStringLiteral("DeleteFolder:  - ") + numberDescription(escaped(e)));
        // cmdDelClick ignores this false and moves on to the next folder.
        return false;
    }
}

void frmRet::cmdDelClick() {
    try {
        // Told once, before the question; each folder's purge asks again.
        if (windowhost::settle(core::mayDelete(s_, core::Deletion::Purge, 0)) != core::Outcome::Kind::Done)
            return;
        // The folders the question counts are the ones purged, whatever the
        // list shows later.
        QList<qint32> ticked;
        // The ticked numbers are collected before the question, so the count asked about is the
        // set that gets purged.
        for (int i = 0; i < lvw1->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = lvw1->topLevelItem(i);
            if (item->checkState(0) == Qt::Checked) ticked << item->data(0, kMainIDRole).toInt();
        }
        const QString question =
            QStringLiteral("Purge all selected folders?\n\n") +
            (ticked.size() == 1 ? QStringLiteral("1 folder and all its documents will be destroyed.")
                                : QStringLiteral("%1 folders and all their documents will be destroyed.")
                                      .arg(ticked.size()));
        // For example, 3 ticked rows give "3 folders and all their documents"; with none ticked,
        // Yes purges nothing and only reloads the list.
        if (ui::MsgBox(question, ui::vbYesNo | ui::vbExclamation) == ui::vbYes) {
            DisableCtrls();
            purging_ = true;
            // The bar counts folders and moves one step after each purge, whether it succeeded or
            // failed; it stays hidden when nothing is ticked.
            ProgressBar1->setRange(0, int(ticked.size()));
            ProgressBar1->setValue(0);
            ProgressBar1->setVisible(!ticked.isEmpty());
            // Emptied so that only the files kept during this run are reported.
            keptFiles_.clear();
            // Each folder is whole on its own: a failed one is reported and
            // the others go on; the window keeps painting between folders.
            for (int i = 0; i < ticked.size(); ++i) {
                qint32 mainID = ticked[i];
                DelFolder(mainID);
                ProgressBar1->setValue(i + 1);
                // Repaints between folders while leaving clicks and keys unprocessed during the
                // purge.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            }
            purging_ = false;
            ProgressBar1->setVisible(false);
            // Told once for the whole purge.
            if (!keptFiles_.isEmpty()) {
                // std::exchange passes the list to keptFilesBox and leaves keptFiles_ empty.
                const core::Box kept = core::keptFilesBox(std::exchange(keptFiles_, {}));
                ui::MsgBox(kept.text, kept.style, kept.title);
            }
            // Reloads the list so purged folders drop out and the ticks are reset.
            GetFolders();
        }
    } catch (const std::exception& e) {
        // Also reached when the right check or the question throws, so the close guards are always
        // released.
        purging_ = false;
        ProgressBar1->setVisible(false);
        ui::MsgBox(numberDescription(escaped(e)));
    }
    // Reached after a purge, after a No answer, or after an error; the early return for a refused
    // right skips it, but the controls were never disabled on that path.
    EnableCtrls();
    if (lvw1->topLevelItemCount() == 0) cmdDel->setEnabled(false);
}

void frmRet::closeEvent(QCloseEvent* e) {
    // The close box does nothing while folders are being purged.
    if (purging_) return e->ignore();
    QDialog::closeEvent(e);
}

void frmRet::reject() {
    // Escape does nothing during a purge; otherwise it closes the window as usual.
    if (!purging_) QDialog::reject();
}

} // namespace mirl::archive
