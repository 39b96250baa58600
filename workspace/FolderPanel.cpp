#include "workspace/FolderPanel.h"

#include "archive/frmCalendar.h"
#include "core/Session.h"
#include "core/accounts/History.h"
#include "core/fields/FieldKinds.h"
#include "core/fields/FieldLists.h"
#include "core/fields/FieldRows.h"
#include "core/fields/Validators.h"
#include "core/pages/WorkingCopies.h"
#include "core/records/Cascades.h"
#include "core/records/DeletionRights.h"
#include "core/records/FolderCascade.h"
#include "core/records/FolderRecords.h"
#include "core/records/RecordNotices.h"
#include "core/settings/Edition.h"
#include "core/viewer/ViewerState.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/db/CommandLock.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/Recordset.h"
#include "platform/imaging/ImageControls.h"
#include "platform/imaging/PageDocument.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/Prompt.h"
#include "windowhost/LockedOutcome.h"
#include "windowhost/Outcomes.h"
#include "workspace/AccessDenied.h"
#include "workspace/CommandStates.h"
#include "workspace/CommandSurface.h"
#include "workspace/FolderSave.h"
#include "workspace/Log.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>

#include <optional>

namespace mirl::workspace {

namespace {

const QString kFolderPanelSource = QStringLiteral("frmMainQV");

MirlError folderPanelFailure() {
    return currentError(kFolderPanelSource, QStringLiteral("Unknown failure"));
}

void warn(const QString& text, const QString& title = QString()) {
    ui::MsgBox(text, ui::vbExclamation | ui::vbOKOnly, title);
}

// The first item equal to `value` without regard to case, or -1.
int itemOf(const QComboBox* box, const QString& value) {
    const QString up = value.toUpper();
    for (int i = 0; i < box->count(); ++i)
        if (box->itemText(i).toUpper() == up) return i;
    return -1;
}

// The user fields of the folder row: columns 1 up to the last row shown.
int lastColumn(const db::Recordset& row) {
    return qMin(row.isOpen() ? row.fieldCount() : 0, kFieldRows - 1) - 1;
}

bool onRow(const db::Recordset& rs) {
    return rs.isOpen() && rs.recordCount() > 0 && !rs.bof() && !rs.eof();
}

// A drop-down's choice; its blank last item is there to clear the field, so
// it counts as no choice.
QString choice(const QComboBox* box) {
    return box->currentText().trimmed();
}

} // namespace

bool FolderPanel::folderTypeShown() const {
    return !v_.folderTypeBox()->isHidden();
}

void FolderPanel::showFolderType(bool on) {
    v_.folderTypeLabel()->setVisible(on);
    v_.folderTypeBox()->setVisible(on);
}

// ---------------------------------------------------------------------------
// Showing and clearing

void FolderPanel::RetrieveMain() {
    ui::setBusy(true);
    try {
        core::Session& s = v_.session();
        db::Recordset& row = v_.model().folder();
        for (int c = 0; c <= lastColumn(row); ++c) {
            const int i = c + 1;
            const QVariant v = row.value(c);
            const QString text = v.isNull() ? QString() : core::fieldText(v, row.field(c).type);
            v_.Text1(i)->setText(text);
            v_.Combo1(i)->setCurrentIndex(text.isEmpty() ? -1 : itemOf(v_.Combo1(i), text));
        }
        s.handover.CurrentMainID = row.value(0).toInt();

        // The folder's own expiry row (DocID 0).
        db::Connection& conn = s.link.sharedConn();
        const core::FolderExpiry expiry = core::readFolderExpiry(conn, s.handover.CurrentMainID);
        v_.expiresBox()->setChecked(expiry.own);
        v_.expiresBox()->setEnabled(false);
        v_.expiryDate()->setText(expiry.own ? core::fieldText(expiry.date, db::type::Date) : QString());
        v_.calendarButton()->setEnabled(false);

        // Under retention rules a folder that the archive does not govern (no
        // expiry row) shows its type; the row follows the folder shown.
        if (v_.folderTypeBox()->count() > 0) showFolderType(!expiry.governed);
        if (folderTypeShown()) {
            const QVariant type = core::folderRetentionType(conn, s.handover.CurrentMainID);
            v_.folderTypeBox()->setCurrentIndex(
                type.isNull() ? -1 : v_.folderTypeBox()->findText(type.toString()));
            setBoxLocked(v_.folderTypeBox(), true);
        }

        c().setEnabled(QStringLiteral("cmdAdd"), core::permitted(s.rights, s.rights.PermAdd));
        c().setEnabled(QStringLiteral("cmdDelete"), core::permitted(s.rights, s.rights.PermDel));
        c().setEnabled(QStringLiteral("cmdUpdate"), core::permitted(s.rights, s.rights.PermEdit));
        ws().DisableViewer2();
    } catch (...) {
        ui::MsgBox(sourceNumberDescription(folderPanelFailure()), ui::vbOKOnly);
    }
    ui::setBusy(false);
}

void FolderPanel::ClearMain() {
    const auto step = [](auto&& f) {
        try {
            f();
        } catch (...) {
            ui::MsgBox(numberDescription(folderPanelFailure(), QStringLiteral(" ")), ui::vbOKOnly);
        }
    };
    const int last = lastColumn(v_.model().folder()) + 1;
    for (int i = 0; i <= last; ++i)
        step([this, i] {
            v_.Text1(i)->clear();
            v_.Combo1(i)->setCurrentIndex(-1);
        });
    bool retention = false;
    step([this, &retention] { retention = windowhost::settle(core::UseRet(v_.session().link)); });
    if (retention) return;
    step([this] {
        v_.expiresBox()->setEnabled(true);
        v_.expiresBox()->setChecked(false);
        v_.expiryDate()->clear();
    });
}

// ---------------------------------------------------------------------------
// Add and cancel

void FolderPanel::AddClick() {
    if (v_.model().folderMode() == FolderMode::Viewing)
        startAdd();
    else
        cancel();
}

void FolderPanel::startAdd() {
    core::Session& s = v_.session();
    // The toolbar and the menu row reach here whatever the rights.
    if (!core::permitted(s.rights, s.rights.PermAdd)) return AccessDenied(QStringLiteral("Add Folder"));
    ui::setBusy(true);
    try {
        v_.CheckAnnotationBox();
        // A new folder has no expiry row: under retention rules it is asked
        // for its type, and nothing of the folder shown before is kept.
        if (v_.folderTypeBox()->count() > 0) showFolderType(true);
        v_.folderTypeBox()->setCurrentIndex(-1);
        EnableControls();
        // The rows need the folder row's columns, also before any folder
        // was loaded.
        if (!v_.model().folder().isOpen()) v_.model().setFolder(core::readFolderRow(s.link, 0));
        ClearMain();
        // No expiry date until the user gives one (retention rules leave the
        // check box off).
        v_.expiresBox()->setChecked(false);
        v_.expiryDate()->clear();

        v_.model().readNoDocuments(false);
        v_.model().clearFileRows();
        ws().RenameColumns();

        ws().pageDocument().close();
        ws().WebBrowser1().setViewVisible(false);
        windowhost::settle(core::GetImageVariables(s, ws()));
        v_.DisableButtons();

        // The first field takes the focus: the folder type when it is asked
        // for, else the first row's box.
        if (folderTypeShown())
            v_.folderTypeBox()->setFocus();
        else if (!v_.Text1(2)->isHidden())
            v_.Text1(2)->setFocus();
        else
            v_.Combo1(2)->setFocus();

        v_.DisableAdd();
    } catch (...) {
        ui::MsgBox(sourceNumberDescription(folderPanelFailure()), ui::vbOKOnly);
    }
    ui::setBusy(false);
}

void FolderPanel::cancel() {
    core::Session& s = v_.session();
    ui::setBusy(true);
    try {
        ws().WebBrowser1().setViewVisible(false);
        if (folderTypeShown()) {
            v_.folderTypeBox()->setEnabled(false);
            setBoxLocked(v_.folderTypeBox(), true);
        }
        v_.EnableButtons();
        for (int i = 1; i < kFieldRows; ++i) {
            setBoxLocked(v_.Text1(i), true);
            setBoxLocked(v_.Combo1(i), true);
        }
        const db::Recordset& row = v_.model().folder();
        if (row.isOpen() && row.recordCount() > 0) {
            RetrieveMain();
            v_.EnableButtons();
            v_.ChangeCaption();
            // The documents as the folder shows them: latest versions only
            // (or the versions view the window was in); the document buttons
            // follow the rows.
            v_.GetAllDocs();
            // The menus add mode took come back first; what is shown then
            // decides the viewer's.
            v_.EnableAdd();
            windowhost::settle(core::GetImageVariables(s, ws()));
            v_.DisableExp();
        } else {
            ClearMain();
            v_.DisableButtons();
            ws().DisableDocButtons();
            v_.DisableAdd();
            commands::FolderButtonsAtRest(c(), v_.model(), false);
            v_.DisableExp();
        }
        commands::ApplyRights(c(), s.rights);
        ws().DisableViewer2();
    } catch (...) {
        ui::MsgBox(sourceNumberDescription(folderPanelFailure()), ui::vbOKOnly);
    }
    v_.model().setAddMode(false);
    ui::setBusy(false);
}

// ---------------------------------------------------------------------------
// Saving

bool FolderPanel::validRows() {
    if (folderTypeShown() && v_.folderTypeBox()->currentIndex() < 0) {
        warn(QStringLiteral("Retention Folder Type is a required field."));
        return false;
    }
    const db::Recordset& row = v_.model().folder();
    int filled = 0;
    for (int c = 1; c <= lastColumn(row); ++c) {
        const int i = c + 1;
        QLineEdit* box = v_.Text1(i);
        QComboBox* list = v_.Combo1(i);
        box->setText(box->text().trimmed());
        const QString text = box->text();
        const QString chosen = choice(list);
        if (!chosen.isEmpty() || !text.isEmpty()) ++filled;

        const db::FieldInfo& f = row.field(c);
        const core::FieldKind kind = core::fieldKind(f.type).kind;
        const auto refuseBox = [box](const QString& message) {
            warn(message);
            box->clear();
            box->setFocus();
            return false;
        };
        const auto refuseList = [list](const QString& message) {
            warn(message);
            list->setCurrentIndex(-1);
            list->setFocus();
            return false;
        };
        if (kind == core::FieldKind::Text) {
            if (f.definedSize > 0 && chosen.size() > f.definedSize)
                return refuseList(
                    QStringLiteral("Entered data exceeds maximum character size of %1.").arg(f.definedSize));
        } else if (kind == core::FieldKind::Integer) {
            QString t = text;
            if (!text.isEmpty() && !core::IsValidNumber(t))
                return refuseBox(QStringLiteral("Invalid number entered."));
            QString l = chosen;
            if (!chosen.isEmpty() && !core::IsValidNumber(l))
                return refuseList(QStringLiteral("Invalid number entered."));
            if (chosen.size() > f.definedSize) {
                ui::MsgBox(QStringLiteral("Exceeds max size."), ui::vbOKOnly);
                return false;
            }
        } else if (kind == core::FieldKind::Date) {
            QString t = text;
            if (!text.isEmpty() && !core::IsValidDate(t))
                return refuseBox(QStringLiteral("Invalid date entered. Please use format (MM/dd/yy)."));
            QString l = chosen;
            if (!chosen.isEmpty() && !core::IsValidDate(l))
                return refuseList(QStringLiteral("Invalid date entered."));
        }
    }
    if (filled == 0) {
        warn(QStringLiteral("Cannot update.  You must fill out at least one customized field."));
        return false;
    }
    if (v_.expiresBox()->isChecked() && !core::DateFromText(v_.expiryDate()->text().trimmed())) {
        warn(QStringLiteral("Please select an expiration date."), QStringLiteral("Expiration Date"));
        return false;
    }
    return true;
}

FolderEntry FolderPanel::entry(bool adding) {
    const db::Connection& conn = v_.session().link.sharedConn();
    const db::Recordset& row = v_.model().folder();
    FolderEntry e;
    for (int c = 1; c <= lastColumn(row); ++c) {
        const int i = c + 1;
        const QString chosen = choice(v_.Combo1(i));
        e.names << row.field(c).name;
        e.values << core::storedFieldValue(
            conn, row.field(c).type, chosen.isEmpty() ? v_.Text1(i)->text() : chosen, kFolderPanelSource);
        if (!adding) e.shown << row.value(c);
    }
    // The rows' checks passed: a ticked expiry holds a date.
    if (v_.expiresBox()->isChecked())
        e.expires = core::DateFromText(v_.expiryDate()->text().trimmed())->date();
    if (folderTypeShown()) e.retentionType = v_.folderTypeBox()->currentText();
    return e;
}

void FolderPanel::showFolder(qint32 mainID) {
    core::Session& s = v_.session();
    v_.model().setFolder(core::readFolderRow(s.link, mainID));
    RetrieveMain();
}

void FolderPanel::UpdateClick() {
    core::Session& s = v_.session();
    try {
        const bool adding = v_.model().addMode();
        if (!core::permitted(s.rights, adding ? s.rights.PermAdd : s.rights.PermEdit))
            return AccessDenied(adding ? QStringLiteral("Add Folder") : QStringLiteral("Update Folder"));
        // An edit saves through the row it was shown from; without one
        // there is nothing it could safely change.
        if (!adding && !onRow(v_.model().folder()))
            throw MirlError(db::err::NoCurrentRow, kFolderPanelSource,
                            QStringLiteral("No folder is shown; refresh the folder first."));
        v_.CheckAnnotationBox();
        if (!validRows()) {
            ui::setBusy(false);
            return;
        }
        // The folder row with its expiry, owner and retention rows: all of
        // them or none, written once another station's change of the folders
        // is over (the window shows the wait, which can be left).
        const FolderEntry rows = entry(adding);
        const qint32 shown = adding ? 0 : v_.model().folder().value(0).toInt();
        struct Saved {
            qint32 mainID = 0;
            std::optional<MirlError> failed;
        };
        db::runLocked(
            s.link.sharedConn(), core::folderSaveLock(&v_.formWidget()),
            [&s, adding, rows, shown] {
                try {
                    if (adding) return Saved{addFolder(s, rows), {}};
                    updateFolder(s, shown, rows);
                    return Saved{shown, {}};
                } catch (...) {
                    return Saved{0, folderPanelFailure()};
                }
            },
            [this, adding](const Saved& saved) {
                if (saved.failed)
                    saveFailed(*saved.failed);
                else
                    committed(saved.mainID, adding);
                ui::setBusy(false);
            },
            [this](const MirlError& e) {
                // Left by the user: the rows stay open as they were.
                if (e.number() != err::DialogCancelled) saveFailed(e);
                ui::setBusy(false);
            });
    } catch (...) {
        saveFailed(folderPanelFailure());
        ui::setBusy(false);
    }
}

void FolderPanel::committed(qint32 mainID, bool adding) {
    core::Session& s = v_.session();
    try {
        s.handover.CurrentMainID = mainID;
        core::RecordNotices::folderChanged(mainID);
        // Saved: whatever fails from here on, the panel leaves add mode, so a
        // second "&Update" never inserts the folder again.
        v_.model().setAddMode(false);
        try {
            afterCommit(mainID, adding);
        } catch (...) {
            saveFailed(folderPanelFailure());
            // The rows on show may not be the saved folder's: nothing is
            // edited through them until the folder is read again.
            if (!onRow(v_.model().folder()) || v_.model().folder().value(0).toInt() != mainID)
                v_.model().folder().close();
        }
        afterSave();
    } catch (...) {
        saveFailed(folderPanelFailure());
    }
}

void FolderPanel::afterCommit(qint32 mainID, bool adding) {
    core::Session& s = v_.session();
    // The row as stored, so that the next save compares with it.
    showFolder(mainID);
    if (adding) {
        v_.EnableAdmin(s.rights.PermAdmin);
        if (v_.edition() == windowhost::Edition::Full) c().setEnabled(QStringLiteral("cmdAddRec"), true);
        // Add mode is over: its menus come back, then follow the rights
        // (afterSave) and what is shown.
        commands::LeaveAddMode(c());
        windowhost::settle(core::GetImageVariables(s, ws()));
    }
    windowhost::settle(
        core::LogHistory(s, adding ? core::hist::AddFolder : core::hist::UpdateFolder, mainID, 0));
}

void FolderPanel::saveFailed(const MirlError& e) {
    if (e.number() == db::err::RowDeleted)
        ui::MsgBox(QStringLiteral("This row has already been deleted by another user!"), ui::vbInformation);
    else if (e.number() == db::err::RowChanged)
        ui::MsgBox(QStringLiteral("This row had already been deleted by another user!"), ui::vbInformation);
    else
        ui::MsgBox(sourceNumberDescription(e), ui::vbOKOnly);
}

void FolderPanel::afterSave() {
    core::Session& s = v_.session();
    v_.EnableButtons();
    DisableControls();
    commands::FolderButtonsAtRest(c(), v_.model(), true);
    if (ws().docRowCount() > 0) {
        ws().EnableDocButtons();
    } else {
        ws().DisableDocButtons();
        c().setEnabled(QStringLiteral("cmdAddRec"), true);
    }
    // What the steps above switched on whatever the rights.
    commands::ApplyRights(c(), s.rights);
    ws().DisableViewer2();
}

// ---------------------------------------------------------------------------
// Moving and deleting

void FolderPanel::DeleteClick() {
    core::Session& s = v_.session();
    try {
        v_.CheckAnnotationBox();
        const QString number = v_.Text1(1)->text().trimmed();
        if (number.isEmpty()) {
            ui::MsgBox(QStringLiteral("There is no folder to delete."), ui::vbInformation);
            return;
        }
        ui::setBusy(true);
        bool ok = false;
        s.handover.CurrentMainID = number.toInt(&ok);
        if (!ok) throw MirlError(err::TypeMismatch, kFolderPanelSource, QStringLiteral("Type mismatch"));
        // Asked before the question; the deletion itself asks again.
        if (windowhost::settle(core::mayDelete(s, core::Deletion::Folder, s.handover.CurrentMainID)) ==
            core::Outcome::Kind::Done) {
            // Deleted after the Yes once another station's change of the
            // folders is over: the workspace shows the wait, which can be left.
            windowhost::settleLocked(
                s.link.sharedConn(), core::folderRemovalLock(&v_.formWidget()), core::DelFldr(s, &ws()),
                [](const MirlError& e) { return core::Outcome::failed(QStringLiteral("DelFldr"), e); },
                [](core::Outcome::Kind) { ui::setBusy(false); });
            return;
        }
    } catch (...) {
        const MirlError e = folderPanelFailure();
        if (e.number() == db::err::RowDeleted)
            ui::MsgBox(QStringLiteral("This row has been deleted by another user."), ui::vbInformation);
        else if (e.number() == db::err::RowChanged)
            ui::MsgBox(QStringLiteral("This row had already been deleted by another user!"),
                       ui::vbInformation);
        else if (e.number() != 0 && e.number() != err::PermissionDenied)
            ui::MsgBox(QStringLiteral("DelClk: %1 %2").arg(e.number()).arg(e.description()), ui::vbOKOnly);
        else // passed over without a message, as ever: the log keeps it
            qCInfo(lcWorkspace) << "DelClk:" << e.number() << e.description();
    }
    ui::setBusy(false);
}

// ---------------------------------------------------------------------------
// Edit mode and the rows' look

void FolderPanel::cmdUpdateClick() {
    core::Session& s = v_.session();
    if (v_.model().updateAction() == UpdateAction::Edit) {
        if (!core::permitted(s.rights, s.rights.PermEdit))
            return AccessDenied(QStringLiteral("Update Folder"));
        EditFolder();
    } else {
        UpdateClick();
    }
}

void FolderPanel::EditFolder() {
    WorkspaceModel& m = v_.model();
    if (m.updateAction() != UpdateAction::Edit) return;
    EnableControls();
    v_.DisableButtons();
    ws().DisableDocButtons();
    c().setEnabled(QStringLiteral("cmdAddRec"), false);
    // A new row opened again (a window showed a folder read-only while one
    // was being added) is still saved as a new row.
    m.setFolderMode(m.addMode() ? FolderMode::Adding : FolderMode::Editing, UpdateAction::Save);
    c().setEnabled(QStringLiteral("cmdUpdate"), true);
    if (!windowhost::settle(core::UseRet(v_.session().link))) {
        v_.expiresBox()->setEnabled(true);
        v_.calendarButton()->setEnabled(v_.expiresBox()->isChecked());
    }
}

void FolderPanel::EnableControls() {
    for (int i = 0; i < kFieldRows; ++i) {
        setBoxLocked(v_.Text1(i), false);
        setBoxLocked(v_.Combo1(i), false);
    }
    if (folderTypeShown()) {
        v_.folderTypeBox()->setEnabled(true);
        setBoxLocked(v_.folderTypeBox(), false);
    }
}

void FolderPanel::DisableControls() {
    // The rows keep the places the layout gives them.
    for (int i = 1; i < kFieldRows; ++i) {
        setBoxLocked(v_.Text1(i), true);
        setBoxLocked(v_.Combo1(i), true);
    }
    v_.DisableExp();
    if (folderTypeShown()) setBoxLocked(v_.folderTypeBox(), true);
}

// ---------------------------------------------------------------------------
// Expiry controls and focus

void FolderPanel::chkExpiresClick() {
    const bool on = v_.expiresBox()->isChecked();
    if (!on) v_.expiryDate()->clear();
    v_.expiryDate()->setEnabled(on);
    v_.calendarButton()->setEnabled(on);
}

void FolderPanel::cmdCalendarClick() {
    core::Session& s = v_.session();
    s.handover.DialogMode = QStringLiteral("FOLDER");
    archive::frmCalendar calendar(s, v_.expiryDate(), nullptr, &v_.formWidget());
    // Below the date, its right edge near the calendar button; kept on the
    // screen.
    const QPoint at = v_.expiryDate()->mapToGlobal(QPoint(0, 0));
    QPoint pos(at.x() + v_.expiryDate()->width() - v_.calendarButton()->width() + v_.px(450),
               at.y() + v_.px(500));
    if (const QScreen* screen = v_.formWidget().screen()) {
        const QRect room = screen->availableGeometry();
        pos.setX(qBound(room.left(), pos.x(), qMax(room.left(), room.right() - calendar.width())));
        pos.setY(qBound(room.top(), pos.y(), qMax(room.top(), room.bottom() - calendar.height())));
    }
    calendar.move(pos);
    ui::execModal(calendar);
}

void FolderPanel::Combo1GotFocus(int index) {
    // The value saved for the row is then the drop-down's.
    if (index >= 2 && index < kFieldRows) v_.Text1(index)->clear();
}

} // namespace mirl::workspace
