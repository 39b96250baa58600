/*
 * Shows one folder's stored fields read-only and lets a user with the edit right change and save
 * them. The folder number is taken from the handover once, at construction, and `update_` reads
 * and saves that folder; `shown_` keeps the record as last read and is handed back to the save. A
 * first Update click switches to editing through `setEditing`, and a second runs `UpdateRecords`,
 * which checks the rows and writes them under the folder lock. `settleSave` then closes the form,
 * re-reads it or leaves it open, depending on the save's result. Close either unloads the form or,
 * while editing, restores the stored values.
 */
#include "records/frmFolders.h"

#include "core/Session.h"
#include "core/accounts/History.h"
#include "core/fields/FieldLists.h"
#include "core/records/FolderRecords.h"
#include "platform/base/MirlError.h"
#include "platform/db/CommandLock.h"
#include "platform/ui/Busy.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/Twips.h"
#include "records/DocumentRows.h"
#include "records/FolderTree.h"
#include "records/frmSelect.h"
#include "windowhost/Edition.h"
#include "windowhost/MainCommands.h"
#include "windowhost/Outcomes.h"
#include "windowhost/WindowRegistry.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirl::records {

namespace {

const QString kFrmFoldersSource = QStringLiteral("frmFolders");
const QString kName = QStringLiteral("frmFolders");

// Builds the error from whatever failure is current, tagged with this form's name; it is only
// called inside catch blocks.
MirlError frmFoldersFailure() {
    return currentError(kFrmFoldersSource, QStringLiteral("Unknown failure"));
}

} // namespace

frmFolders::frmFolders(core::Session& s, windowhost::MainCommands& main, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      s_(s), main_(main), mainID_(s.handover.CurrentMainID), update_(s, mainID_) {
    setObjectName(kName);
    setWindowTitle(QStringLiteral("Add/Update Folders"));
    Frame1 = new DocumentRows(this);
    // Editing moves the default to Update.
    const ui::OkCancel pair = formButtons(
        this, QStringLiteral("Edit"), QStringLiteral("&Close"), ui::OkCancelOptions::Default::Cancel,
        [this] { cmdUpdateClick(); }, [this] { cmdCloseClick(); });
    cmdUpdate = pair.ok;
    cmdClose = pair.cancel;
    auto* lower = new QHBoxLayout;
    lower->addStretch(1);
    lower->addWidget(cmdUpdate);
    lower->addWidget(cmdClose);
    auto* all = new QVBoxLayout(this);
    all->addWidget(Frame1);
    all->addLayout(lower);
    all->setSizeConstraint(QLayout::SetFixedSize);

    // `readFolder` throws on failure, so the constructor throws too, and `load()` catches it.
    readFolder();
    // Edit is greyed without the edit right, judged with the viewer edition taken into account.
    cmdUpdate->setEnabled(mayEdit(rightsOf(s_.rights, windowhost::isViewer())));
}

QWidget* frmFolders::load(windowhost::WindowContext& ctx) {
    // The busy cursor covers building the form and ends on both the success and the failure path.
    ui::setBusy(true);
    QWidget* form = nullptr;
    try {
        form = new frmFolders(ctx.session, ctx.main);
    } catch (...) {
        const MirlError e = frmFoldersFailure();
        ui::setBusy(false);
        // The form was never built, so a folder that has gone gets its box from a fresh
        // FolderUpdate for the same number; any other failure shows its source, number and
        // description.
        if (FolderUpdate::gone(e))
            windowhost::settle(FolderUpdate(ctx.session, ctx.session.handover.CurrentMainID).goneBox());
        else
            ui::MsgBox(sourceNumberDescription(e), ui::vbOKOnly);
    }
    // Also reached after a failure, when `form` is still nullptr.
    ui::setBusy(false);
    return form;
}

void frmFolders::readFolder() {
    // `shown_` is replaced with the stored record as it is now, and the later save is handed this
    // copy.
    shown_ = update_.read();
    // Row numbers start at 1, so text c of the record goes into row c + 1.
    Frame1->layOut(shown_.columns, 1);
    for (int c = 0; c < shown_.texts.size(); ++c)
        Frame1->showValue(c + 1, shown_.texts.at(c));
    // Every read leaves the form read-only, including the re-read after Cancel or after a changed
    // save.
    setEditing(false);
}

void frmFolders::setEditing(bool on) {
    editing_ = on;
    // Rows 1 to kRows - 1 are switched, whether or not a row is laid out.
    for (int k = 1; k < DocumentRows::kRows; ++k) {
        QLineEdit* box = Frame1->txtFields(k);
        box->setReadOnly(!on);
        // A box that takes no entry looks like one.
        QPalette look = box->palette();
        // Read-only boxes take the form's window colour and editable ones its base colour.
        look.setColor(QPalette::Base, palette().color(on ? QPalette::Base : QPalette::Window));
        box->setPalette(look);
        Frame1->cboFields(k)->setEnabled(on);
    }
    cmdUpdate->setText(on ? QStringLiteral("&Update") : QStringLiteral("Edit"));
    cmdClose->setText(on ? QStringLiteral("Cancel") : QStringLiteral("&Close"));
    // The default moves to Update while editing and back to Close otherwise, so Enter does what
    // the labels show.
    cmdUpdate->setDefault(on);
    cmdClose->setDefault(!on);
    const QList<QWidget*> chain = Frame1->tabChain();
    // Focus moves to the first row only when editing starts.
    if (on && !chain.isEmpty()) chain.first()->setFocus();
}

void frmFolders::cmdUpdateClick() {
    // The right is checked again at the click, not only when the button was enabled at load.
    if (!editing_) {
        if (!mayEdit(rightsOf(s_.rights, windowhost::isViewer()))) {
            windowhost::settle(core::AccessDenied(QStringLiteral("Update Folder")));
            return;
        }
        return setEditing(true);
    }
    // While editing, the same button saves.
    UpdateRecords();
}

void frmFolders::cmdCloseClick() {
    // Read-only, Close unloads the form; while editing, it re-reads the stored values, which also
    // ends editing.
    if (!editing_) return unload();
    try {
        readFolder();
    } catch (...) {
        const MirlError e = frmFoldersFailure();
        // A folder deleted meanwhile gets its box and the form unloads; any other failure is shown
        // and the form stays as it was.
        if (FolderUpdate::gone(e)) {
            windowhost::settle(update_.goneBox());
            unload();
        } else {
            ui::MsgBox(sourceNumberDescription(e), ui::vbOKOnly);
        }
    }
}

void frmFolders::UpdateRecords() {
    // A drop-down's blank last item clears its field, as in the workspace:
    // no value to check or count.
    for (int k = 1; k <= Frame1->rowCount(); ++k) {
        QComboBox* list = Frame1->cboFields(k);
        // For example, a list whose chosen item is blank or only spaces is set to index -1, so the
        // row counts as empty.
        if (list->currentIndex() >= 0 && list->currentText().trimmed().isEmpty()) list->setCurrentIndex(-1);
    }
    int filled = 0;
    if (!Frame1->checkRows(QStringLiteral("Please enter a valid date in this format (mm/dd/yyyy)."), filled))
        return;
    if (filled == 0) {
        ui::MsgBox(QStringLiteral("Cannot update.  You must fill out at least one customized field."),
                   ui::vbExclamation | ui::vbOKOnly);
        return;
    }
    QList<FolderEntry> entries;
    // One entry per row, in row order, each holding the list text and the box text.
    for (int c = 0; c < Frame1->rowCount(); ++c)
        // Without a choice the box holds what the row keeps (emptied by choosing).
        entries.append({Frame1->listText(c), Frame1->boxText(c)});
    // Written once another station's change of the folders is over: the
    // form shows the wait, which can be left.
    db::runLocked(
        s_.link.sharedConn(), core::folderSaveLock(this),
        [this, entries] {
            // The busy cursor covers only the write itself, not the wait for the lock.
            const ui::BusyScope busy;
            return update_.save(shown_, entries);
        },
        [this](core::Result<FolderSave>&& saved) { settleSave(std::move(saved)); },
        [this](const MirlError& e) {
            // Left by the user: the rows stay open as they were, to save again.
            if (e.number() != err::DialogCancelled) settleSave(update_.failed(e));
        });
}

void frmFolders::settleSave(core::Result<FolderSave> saved) {
    // The outcome is settled first; the form then acts on the save's value.
    windowhost::settle(std::move(saved.outcome));
    switch (saved.value) {
    case FolderSave::Saved: {
        // The form goes and the tree lists the folder as it is now.
        windowhost::MainCommands& main = main_;
        unload();
        // The tree is rebuilt only when the window shown really is a `frmSelect`.
        if (auto* tree = qobject_cast<frmSelect*>(main.ShowWindow(QStringLiteral("frmSelect"))))
            tree->DisplayFolders();
        return;
    }
    case FolderSave::Gone:
        // A folder that has gone has had its message settled above; the form simply goes.
        unload();
        return;
    case FolderSave::Changed:
        try {
            // The stored values are shown again, read-only, so the user can start editing again
            // from them.
            readFolder();
        } catch (...) {
            ui::MsgBox(sourceNumberDescription(frmFoldersFailure()), ui::vbOKOnly);
        }
        return;
    case FolderSave::Failed:
        // A failed save leaves the rows open as they were.
        return;
    }
}

void frmFolders::unload() {
    // A form the main window loaded is unloaded through it, so its registry entry goes too;
    // otherwise the form only closes.
    if (main_.loadedWindow(kName) == this)
        main_.UnloadWindow(kName);
    else
        close();
}

} // namespace mirl::records
