#include "workspace/FolderPanel.h"

#include "archive/frmCalendar.h"
#include "core/Cascades.h"
#include "core/FieldLists.h"
#include "core/FieldRows.h"
#include "core/History.h"
#include "core/RecordNotices.h"
#include "core/Session.h"
#include "core/Validators.h"
#include "core/ViewerState.h"
#include "core/WorkingCopies.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/imaging/ImageControls.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/Prompt.h"
#include "workspace/AccessDenied.h"
#include "workspace/CommandStates.h"
#include "workspace/DocumentGridModel.h"
#include "workspace/frmMainQV.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>

namespace mirl::workspace {

namespace {

const QString kSource = QStringLiteral("frmMainQV");

MirlError failure() {
    return currentError(kSource, QStringLiteral("Unknown failure"));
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
    return !w_.cboFolType->isHidden();
}

void FolderPanel::showFolderType(bool on) {
    w_.lblFolType->setVisible(on);
    w_.cboFolType->setVisible(on);
}

// ---------------------------------------------------------------------------
// Showing and clearing

void FolderPanel::RetrieveMain() {
    ui::setBusy(true);
    try {
        core::Session& s = w_.session();
        db::Recordset& row = w_.folderRows();
        for (int c = 0; c <= lastColumn(row); ++c) {
            const int i = c + 1;
            const QVariant v = row.value(c);
            const QString text = v.isNull() ? QString() : core::fieldText(v, row.field(c).type);
            w_.Text1(i)->setText(text);
            w_.Combo1(i)->setCurrentIndex(text.isEmpty() ? -1 : itemOf(w_.Combo1(i), text));
        }
        s.CurrentMainID = row.value(0).toInt();

        // The folder's own expiry row (DocID 0), wherever it comes among its
        // documents' rows.
        db::Connection& conn = s.sharedConn();
        const db::Recordset arch = conn.query(
            QStringLiteral("select mainid,docid, expdate from tblarch where mainid=?"), {s.CurrentMainID});
        QString expiry;
        bool own = false;
        for (int r = 0; r < arch.recordCount() && !own; ++r) {
            if (arch.valueAt(r, 1).toInt() == 0 && arch.valueAt(r, 0).toInt() > 0) {
                own = true;
                expiry = core::fieldText(arch.valueAt(r, 2), db::type::Date);
            }
        }
        w_.chkExpires->setChecked(own);
        w_.chkExpires->setEnabled(false);
        w_.lblExpires->setText(expiry);
        w_.cmdCalendar->setEnabled(false);

        // Under retention rules a folder that the archive does not govern (no
        // expiry row) shows its type; the row follows the folder shown.
        if (w_.cboFolType->count() > 0) showFolderType(arch.recordCount() == 0);
        if (folderTypeShown()) {
            const QVariant type = conn.scalar(QStringLiteral("select l.foltype from tblretlookup as l, tblret as r "
                                                             "where l.foltypeid=r.foltypeid and r.mainid=?"),
                                              {s.CurrentMainID});
            w_.cboFolType->setCurrentIndex(type.isNull() ? -1 : w_.cboFolType->findText(type.toString()));
            frmMainQV::setLocked(w_.cboFolType, true);
        }

        w_.cmdAdd->setEnabled(commands::permitted(s, s.PermAdd));
        w_.cmdDelete->setEnabled(commands::permitted(s, s.PermDel));
        w_.cmdUpdate->setEnabled(commands::permitted(s, s.PermEdit));
        w_.DisableViewer2();
    } catch (...) {
        ui::MsgBox(sourceNumberDescription(failure()), ui::vbOKOnly);
    }
    ui::setBusy(false);
}

void FolderPanel::ClearMain() {
    const auto step = [](auto&& f) {
        try {
            f();
        } catch (...) {
            ui::MsgBox(numberDescription(failure(), QStringLiteral(" ")), ui::vbOKOnly);
        }
    };
    const int last = lastColumn(w_.folderRows()) + 1;
    for (int i = 0; i <= last; ++i)
        step([this, i] {
            w_.Text1(i)->clear();
            w_.Combo1(i)->setCurrentIndex(-1);
        });
    bool retention = false;
    step([this, &retention] { retention = core::UseRet(w_.session()); });
    if (retention) return;
    step([this] {
        w_.chkExpires->setEnabled(true);
        w_.chkExpires->setChecked(false);
        w_.lblExpires->clear();
    });
}

// ---------------------------------------------------------------------------
// Add and cancel

void FolderPanel::AddClick() {
    const QString caption = w_.cmdAdd->text();
    if (caption == QLatin1String("&Add"))
        startAdd();
    else if (caption == QLatin1String("Cancel"))
        cancel();
}

void FolderPanel::startAdd() {
    core::Session& s = w_.session();
    // The toolbar and the menu row reach here whatever the rights.
    if (!commands::permitted(s, s.PermAdd)) return AccessDenied(QStringLiteral("Add Folder"));
    ui::setBusy(true);
    try {
        db::Connection& conn = s.sharedConn();
        w_.CheckAnnotationBox();
        // A new folder has no expiry row: under retention rules it is asked
        // for its type, and nothing of the folder shown before is kept.
        if (w_.cboFolType->count() > 0) showFolderType(true);
        w_.cboFolType->setCurrentIndex(-1);
        EnableControls();
        // The rows need the folder row's columns, also before any folder
        // was loaded.
        if (!w_.folderRows().isOpen()) w_.folderRows() = conn.query(core::folderRowQuery(s), {0});
        ClearMain();
        // No expiry date until the user gives one (retention rules leave the
        // check box off).
        w_.chkExpires->setChecked(false);
        w_.lblExpires->clear();

        s.SharedSQL = core::GetDocFieldList(s);
        w_.docs().setRows(conn.query(s.SharedSQL.isEmpty()
                                         ? QStringLiteral("select * from tblDocuments where docid=0")
                                         : QStringLiteral("select ") + s.SharedSQL +
                                               QStringLiteral(" from tbldocuments where docid=0")));
        w_.docPathRows() = conn.query(QStringLiteral("select docid from tbldocpath where docid=0"));
        w_.RenameColumns();

        w_.ImgEdit1().clearDisplay();
        w_.WebBrowser1().setViewVisible(false);
        core::GetImageVariables(s, w_);
        w_.DisableButtons();

        // The first field takes the focus: the folder type when it is asked
        // for, else the first row's box.
        if (folderTypeShown())
            w_.cboFolType->setFocus();
        else if (!w_.Text1(2)->isHidden())
            w_.Text1(2)->setFocus();
        else
            w_.Combo1(2)->setFocus();

        w_.DisableAdd();
    } catch (...) {
        ui::MsgBox(sourceNumberDescription(failure()), ui::vbOKOnly);
    }
    ui::setBusy(false);
}

void FolderPanel::cancel() {
    core::Session& s = w_.session();
    ui::setBusy(true);
    try {
        w_.WebBrowser1().setViewVisible(false);
        if (folderTypeShown()) {
            w_.cboFolType->setEnabled(false);
            frmMainQV::setLocked(w_.cboFolType, true);
        }
        w_.EnableButtons();
        for (int i = 1; i < kFieldRows; ++i) {
            frmMainQV::setLocked(w_.Text1(i), true);
            frmMainQV::setLocked(w_.Combo1(i), true);
        }
        const db::Recordset& row = w_.folderRows();
        if (row.isOpen() && row.recordCount() > 0) {
            RetrieveMain();
            w_.EnableButtons();
            w_.ChangeCaption();
            // The documents as the folder shows them: latest versions only
            // (or the versions view the window was in); the document buttons
            // follow the rows.
            w_.GetAllDocs();
            // The menus add mode took come back first; what is shown then
            // decides the viewer's.
            w_.EnableAdd();
            core::GetImageVariables(s, w_);
            w_.DisableExp();
        } else {
            ClearMain();
            w_.DisableButtons();
            w_.DisableDocButtons();
            w_.DisableAdd();
            w_.cmdAdd->setEnabled(true);
            w_.cmdAdd->setText(QStringLiteral("&Add"));
            w_.setDefaultButton(QStringLiteral("cmdUpdate"), false);
            w_.setDefaultButton(QStringLiteral("cmdAdd"), true);
            w_.cmdUpdate->setEnabled(false);
            w_.cmdUpdate->setText(QStringLiteral("Edit"));
            w_.DisableExp();
        }
        commands::ApplyRights(w_, s);
        w_.DisableViewer2();
    } catch (...) {
        ui::MsgBox(sourceNumberDescription(failure()), ui::vbOKOnly);
    }
    w_.AddNew = false;
    ui::setBusy(false);
}

// ---------------------------------------------------------------------------
// Saving

bool FolderPanel::validRows() {
    if (folderTypeShown() && w_.cboFolType->currentIndex() < 0) {
        warn(QStringLiteral("Retention Folder Type is a required field."));
        return false;
    }
    const db::Recordset& row = w_.folderRows();
    int filled = 0;
    for (int c = 1; c <= lastColumn(row); ++c) {
        const int i = c + 1;
        QLineEdit* box = w_.Text1(i);
        QComboBox* list = w_.Combo1(i);
        box->setText(box->text().trimmed());
        const QString text = box->text();
        const QString chosen = choice(list);
        if (!chosen.isEmpty() || !text.isEmpty()) ++filled;

        const db::FieldInfo& f = row.field(c);
        const QString type = core::GetFieldTypeName(f.type);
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
        if (type == QLatin1String("Text")) {
            if (f.definedSize > 0 && chosen.size() > f.definedSize)
                return refuseList(QStringLiteral("Entered data exceeds maximum character size of %1.")
                                      .arg(f.definedSize));
        } else if (type == QLatin1String("Integer")) {
            QString t = text;
            if (!text.isEmpty() && !core::IsValidNumber(t)) return refuseBox(QStringLiteral("Invalid number entered."));
            QString l = chosen;
            if (!chosen.isEmpty() && !core::IsValidNumber(l))
                return refuseList(QStringLiteral("Invalid number entered."));
            if (chosen.size() > f.definedSize) {
                ui::MsgBox(QStringLiteral("Exceeds max size."), ui::vbOKOnly);
                return false;
            }
        } else if (type == QLatin1String("Date/Time")) {
            QString t = text;
            if (!text.isEmpty() && !core::IsValidDate(t))
                return refuseBox(QStringLiteral("Invalid date entered. Please use format (MM/dd/yy)."));
            QString l = chosen;
            if (!chosen.isEmpty() && !core::IsValidDate(l)) return refuseList(QStringLiteral("Invalid date entered."));
        }
    }
    if (filled == 0) {
        warn(QStringLiteral("Cannot update.  You must fill out at least one customized field."));
        return false;
    }
    if (w_.chkExpires->isChecked() && !core::DateFromText(w_.lblExpires->text().trimmed())) {
        warn(QStringLiteral("Please select an expiration date."), QStringLiteral("Expiration Date"));
        return false;
    }
    return true;
}

QVariantList FolderPanel::rowValues() {
    const db::Connection& conn = w_.session().sharedConn();
    const db::Recordset& row = w_.folderRows();
    QVariantList values;
    for (int c = 1; c <= lastColumn(row); ++c) {
        const int i = c + 1;
        const QString chosen = choice(w_.Combo1(i));
        values << core::storedFieldValue(conn, row.field(c).type, chosen.isEmpty() ? w_.Text1(i)->text() : chosen,
                                         kSource);
    }
    return values;
}

qint32 FolderPanel::insertFolder(const QVariantList& values) {
    db::Connection& conn = w_.session().sharedConn();
    const db::Recordset& row = w_.folderRows();
    QStringList columns, marks;
    QVariantList bound;
    for (int c = 1; c <= lastColumn(row); ++c) {
        const QVariant& v = values.at(c - 1);
        if (v.isNull()) continue; // empty fields stay null
        columns << conn.dialect().quoteField(row.field(c).name);
        marks << QStringLiteral("?");
        bound << v;
    }
    return qint32(conn.insertReturningId(QStringLiteral("insert into tblMain (%1) values (%2)")
                                             .arg(columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                                         bound, QStringLiteral("MainID")));
}

void FolderPanel::updateFolder(qint32 mainID, const QVariantList& values) {
    const db::Recordset& shownRow = w_.folderRows();
    QStringList names;
    QVariantList shown;
    for (int c = 1; c <= lastColumn(shownRow); ++c) {
        names << shownRow.field(c).name;
        shown << shownRow.value(c);
    }
    core::updateFolderFields(w_.session().sharedConn(), mainID, names, shown, values, kSource);
}

void FolderPanel::writeExpiry(qint32 mainID, bool adding) {
    db::Connection& conn = w_.session().sharedConn();
    if (w_.chkExpires->isChecked()) {
        // The folder's own date governs its documents: it replaces their rows.
        const std::optional<QDateTime> day = core::DateFromText(w_.lblExpires->text().trimmed());
        conn.exec(QStringLiteral("delete from tblarch where mainid=?"), {mainID});
        conn.exec(QStringLiteral("insert into tblarch (mainid,docid,expdate,arch) values(?,0,?,0)"),
                  {mainID, conn.dialect().dateValue(day->date())});
    } else if (!adding) {
        conn.exec(QStringLiteral("delete from tblarch where mainid=? and DocID=0"), {mainID});
    }
}

void FolderPanel::writeRetention(qint32 mainID) {
    if (!folderTypeShown()) return;
    db::Connection& conn = w_.session().sharedConn();
    const QVariant type = conn.scalar(QStringLiteral("select foltypeid from tblretlookup where foltype=?"),
                                      {w_.cboFolType->currentText()});
    if (type.isNull()) return;
    // Every save starts the retention period again.
    conn.exec(QStringLiteral("delete from tblret where mainid=?"), {mainID});
    conn.exec(QStringLiteral("insert into tblret (mainid,foltypeid,datecreated) values(?,?,?)"),
              {mainID, type, conn.dialect().dateValue(QDateTime::currentDateTime())});
}

void FolderPanel::showFolder(qint32 mainID) {
    core::Session& s = w_.session();
    w_.folderRows() = s.sharedConn().query(core::folderRowQuery(s), {mainID});
    RetrieveMain();
}

void FolderPanel::UpdateClick() {
    core::Session& s = w_.session();
    try {
        const bool adding = w_.AddNew;
        if (!commands::permitted(s, adding ? s.PermAdd : s.PermEdit))
            return AccessDenied(adding ? QStringLiteral("Add Folder") : QStringLiteral("Update Folder"));
        // An edit saves through the row it was shown from; without one
        // there is nothing it could safely change.
        if (!adding && !onRow(w_.folderRows()))
            throw MirlError(db::err::NoCurrentRow, kSource,
                            QStringLiteral("No folder is shown; refresh the folder first."));
        w_.CheckAnnotationBox();
        if (!validRows()) {
            ui::setBusy(false);
            return;
        }
        const QVariantList values = rowValues();

        // The folder row with its expiry, owner and retention rows: all of
        // them or none.
        db::Connection& conn = s.sharedConn();
        qint32 mainID = 0;
        {
            db::Transaction t(conn);
            if (adding) {
                mainID = insertFolder(values);
                writeExpiry(mainID, true);
                conn.exec(QStringLiteral("insert into tblowner (grpid,mainid) values(?,?)"), {s.UserGrpID, mainID});
            } else {
                mainID = w_.folderRows().value(0).toInt();
                updateFolder(mainID, values);
                writeExpiry(mainID, false);
            }
            writeRetention(mainID);
            t.commit();
        }
        s.CurrentMainID = mainID;
        core::RecordNotices::folderChanged(mainID);
        // Saved: whatever fails from here on, the panel leaves add mode, so a
        // second "&Update" never inserts the folder again.
        w_.AddNew = false;
        try {
            afterCommit(mainID, adding);
        } catch (...) {
            saveFailed(failure());
            // The rows on show may not be the saved folder's: nothing is
            // edited through them until the folder is read again.
            if (!onRow(w_.folderRows()) || w_.folderRows().value(0).toInt() != mainID)
                w_.folderRows().close();
        }
        afterSave();
    } catch (...) {
        saveFailed(failure());
    }
    ui::setBusy(false);
}

void FolderPanel::afterCommit(qint32 mainID, bool adding) {
    core::Session& s = w_.session();
    // The row as stored, so that the next save compares with it.
    showFolder(mainID);
    if (adding) {
        w_.EnableAdmin(s.PermAdmin);
        if (w_.edition() == shell::Edition::Full) w_.cmdAddRec->setEnabled(true);
        // Add mode is over: its menus come back, then follow the rights
        // (afterSave) and what is shown.
        commands::LeaveAddMode(w_);
        core::GetImageVariables(s, w_);
    }
    core::LogHistory(s, adding ? core::hist::AddFolder : core::hist::UpdateFolder, mainID, 0);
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
    core::Session& s = w_.session();
    w_.EnableButtons();
    DisableControls();
    w_.cmdAdd->setEnabled(true);
    w_.cmdAdd->setText(QStringLiteral("&Add"));
    w_.setDefaultButton(QStringLiteral("cmdUpdate"), false);
    w_.setDefaultButton(QStringLiteral("cmdAdd"), true);
    w_.cmdUpdate->setEnabled(true);
    w_.cmdUpdate->setText(QStringLiteral("Edit"));
    if (w_.docs().count() > 0) {
        w_.EnableDocButtons();
    } else {
        w_.DisableDocButtons();
        w_.cmdAddRec->setEnabled(true);
    }
    // What the steps above switched on whatever the rights.
    commands::ApplyRights(w_, s);
    w_.DisableViewer2();
}

// ---------------------------------------------------------------------------
// Moving and deleting

void FolderPanel::PrevClick() {
    core::Session& s = w_.session();
    w_.CheckAnnotationBox();
    core::PromptSaveAnnotations(s, w_);
    db::Recordset& row = w_.folderRows();
    const bool full = w_.edition() == shell::Edition::Full;
    if (row.isOpen() && row.recordCount() > 0 && row.bof()) row.moveFirst();
    if (row.isOpen() && row.recordCount() > 0 && row.absolutePosition() > 1) {
        w_.DisableButtons();
        w_.cmdAdd->setEnabled(false);
        w_.grdDocuments->setEnabled(false);
        row.movePrevious();
        RetrieveMain();
        w_.GetAllDocs();
        if (w_.docs().count() > 0) {
            w_.EnableDocButtons();
        } else {
            w_.ImgEdit1().clearDisplay();
            w_.ImgEdit1().setViewVisible(false);
            w_.WebBrowser1().setViewVisible(false);
            w_.DisableDocButtons();
        }
        w_.grdDocuments->setEnabled(true);
        core::GetImageVariables(s, w_);
    }
    if (full && commands::permitted(s, s.PermAdd)) {
        w_.cmdAdd->setEnabled(true);
        w_.setMainEnabled(QStringLiteral("mnuNew"), true);
    }
}

void FolderPanel::DeleteClick() {
    core::Session& s = w_.session();
    try {
        w_.CheckAnnotationBox();
        const QString number = w_.Text1(1)->text().trimmed();
        if (number.isEmpty()) {
            ui::MsgBox(QStringLiteral("There is no folder to delete."), ui::vbInformation);
            return;
        }
        if (!commands::permitted(s, s.PermDel)) return AccessDenied(QStringLiteral("Delete Folder"));
        ui::setBusy(true);
        bool ok = false;
        s.CurrentMainID = number.toInt(&ok);
        if (!ok) throw MirlError(13, kSource, QStringLiteral("Type mismatch"));
        const bool owner = core::ChkOwner(s, s.CurrentMainID);
        if (owner || s.PermAdmin)
            core::DelFldr(s, &w_);
        else
            core::ADenied(s);
    } catch (...) {
        const MirlError e = failure();
        if (e.number() == db::err::RowDeleted)
            ui::MsgBox(QStringLiteral("This row has been deleted by another user."), ui::vbInformation);
        else if (e.number() == db::err::RowChanged)
            ui::MsgBox(QStringLiteral("This row had already been deleted by another user!"), ui::vbInformation);
        else if (e.number() != 0 && e.number() != 70)
            ui::MsgBox(QStringLiteral("DelClk: %1 %2").arg(e.number()).arg(e.description()), ui::vbOKOnly);
    }
    ui::setBusy(false);
}

// ---------------------------------------------------------------------------
// Edit mode and the rows' look

void FolderPanel::cmdUpdateClick() {
    core::Session& s = w_.session();
    const QString caption = w_.cmdUpdate->text();
    if (caption == QLatin1String("Edit")) {
        if (!commands::permitted(s, s.PermEdit)) return AccessDenied(QStringLiteral("Update Folder"));
        EditFolder();
    } else if (caption == QLatin1String("&Update")) {
        UpdateClick();
    }
}

void FolderPanel::EditFolder() {
    if (w_.cmdUpdate->text() != QLatin1String("Edit")) return;
    EnableControls();
    w_.DisableButtons();
    w_.DisableDocButtons();
    w_.cmdAddRec->setEnabled(false);
    w_.cmdUpdate->setText(QStringLiteral("&Update"));
    w_.cmdAdd->setText(QStringLiteral("Cancel"));
    w_.cmdUpdate->setEnabled(true);
    if (!core::UseRet(w_.session())) {
        w_.chkExpires->setEnabled(true);
        w_.cmdCalendar->setEnabled(w_.chkExpires->isChecked());
    }
}

void FolderPanel::EnableControls() {
    for (int i = 0; i < kFieldRows; ++i) {
        frmMainQV::setLocked(w_.Text1(i), false);
        frmMainQV::setLocked(w_.Combo1(i), false);
    }
    if (folderTypeShown()) {
        w_.cboFolType->setEnabled(true);
        frmMainQV::setLocked(w_.cboFolType, false);
    }
}

void FolderPanel::DisableControls() {
    // The rows keep the places the layout gives them.
    for (int i = 1; i < kFieldRows; ++i) {
        frmMainQV::setLocked(w_.Text1(i), true);
        frmMainQV::setLocked(w_.Combo1(i), true);
    }
    w_.DisableExp();
    if (folderTypeShown()) frmMainQV::setLocked(w_.cboFolType, true);
}

// ---------------------------------------------------------------------------
// Expiry controls and focus

void FolderPanel::chkExpiresClick() {
    const bool on = w_.chkExpires->isChecked();
    if (!on) w_.lblExpires->clear();
    w_.lblExpires->setEnabled(on);
    w_.cmdCalendar->setEnabled(on);
}

void FolderPanel::cmdCalendarClick() {
    core::Session& s = w_.session();
    s.DialogMode = QStringLiteral("FOLDER");
    archive::frmCalendar calendar(s, w_.lblExpires, nullptr, &w_);
    // Below the date, its right edge near the calendar button; kept on the
    // screen.
    const QPoint at = w_.lblExpires->mapToGlobal(QPoint(0, 0));
    QPoint pos(at.x() + w_.lblExpires->width() - w_.cmdCalendar->width() + w_.px(450), at.y() + w_.px(500));
    if (const QScreen* screen = w_.screen()) {
        const QRect room = screen->availableGeometry();
        pos.setX(qBound(room.left(), pos.x(), qMax(room.left(), room.right() - calendar.width())));
        pos.setY(qBound(room.top(), pos.y(), qMax(room.top(), room.bottom() - calendar.height())));
    }
    calendar.move(pos);
    ui::execModal(calendar);
}

void FolderPanel::Combo1GotFocus(int index) {
    // The value saved for the row is then the drop-down's.
    if (index >= 2 && index < kFieldRows) w_.Text1(index)->clear();
}

} // namespace mirl::workspace
