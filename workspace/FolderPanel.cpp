#include "workspace/FolderPanel.h"

#include "core/History.h"
#include "core/Session.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/FieldTypes.h"
#include "platform/ui/Busy.h"
#include "platform/ui/Prompt.h"
#include "workspace/CommandStates.h"
#include "workspace/Log.h"
#include "workspace/frmMainQV.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace mirl::workspace {

namespace {

// A stored value as the panel shows it; dates as month/day/year.
QString shown(const QVariant& v, int type) {
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(QStringLiteral("MM/dd/yyyy"));
    if (v.typeId() == QMetaType::QDate) return v.toDate().toString(QStringLiteral("MM/dd/yyyy"));
    const QString text = v.toString();
    if (type == db::type::Date || type == db::type::DBTimeStamp) {
        const QDateTime dt = QDateTime::fromString(text.left(19), Qt::ISODate);
        if (dt.isValid()) return dt.toString(QStringLiteral("MM/dd/yyyy"));
        const QDate d = QDate::fromString(text.left(10), Qt::ISODate);
        if (d.isValid()) return d.toString(QStringLiteral("MM/dd/yyyy"));
    }
    return text;
}

// The first item equal to `value` without regard to case, or -1.
int itemOf(const QComboBox* box, const QString& value) {
    const QString up = value.toUpper();
    for (int i = 0; i < box->count(); ++i)
        if (box->itemText(i).toUpper() == up) return i;
    return -1;
}

} // namespace

void FolderPanel::RetrieveMain() {
    ui::BusyScope busy;
    core::Session& s = w_.session();
    db::Recordset& row = w_.folderRows();
    const int columns = qMin(row.fieldCount(), kFieldRows - 1);
    for (int c = 0; c < columns; ++c) {
        const int i = c + 1;
        const QVariant v = row.value(c);
        const QString text = v.isNull() ? QString() : shown(v, row.field(c).type);
        w_.Text1(i)->setText(text);
        w_.Combo1(i)->setCurrentIndex(text.isEmpty() ? -1 : itemOf(w_.Combo1(i), text));
    }
    s.CurrentMainID = row.value(0).toInt();

    db::Connection& conn = s.sharedConn();
    const db::Recordset arch = conn.query(
        QStringLiteral("select mainid,docid, expdate from tblarch where mainid=?"), {s.CurrentMainID});
    QString expiry;
    bool own = false;
    for (int r = 0; r < arch.recordCount() && !own; ++r) {
        if (arch.valueAt(r, 1).toInt() == 0 && arch.valueAt(r, 0).toInt() > 0) {
            own = true;
            expiry = shown(arch.valueAt(r, 2), db::type::Date);
        }
    }
    w_.chkExpires->setChecked(own);
    w_.chkExpires->setEnabled(false);
    w_.lblExpires->setText(expiry);
    w_.cmdCalendar->setEnabled(false);

    if (!w_.cboFolType->isHidden()) {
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
}

void FolderPanel::ClearMain() {
    const auto step = [](auto&& f) {
        try {
            f();
        } catch (...) {
            const MirlError e = currentError(QStringLiteral("frmMainQV"), QStringLiteral("Unknown failure"));
            ui::MsgBox(numberDescription(e, QStringLiteral(" ")), ui::vbOKOnly);
        }
    };
    const db::Recordset& row = w_.folderRows();
    const int last = qMin(row.isOpen() ? row.fieldCount() : 0, kFieldRows - 1);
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

void FolderPanel::AddClick() {
    notBuilt("AddClick");
}

void FolderPanel::UpdateClick() {
    notBuilt("UpdateClick");
}

void FolderPanel::PrevClick() {
    notBuilt("PrevClick");
}

void FolderPanel::DeleteClick() {
    notBuilt("DeleteClick");
}

void FolderPanel::EditFolder() {
    notBuilt("EditFolder");
}

void FolderPanel::EnableControls() {
    notBuilt("EnableControls");
}

void FolderPanel::DisableControls() {
    notBuilt("DisableControls");
}

void FolderPanel::cmdUpdateClick() {
    notBuilt("cmdUpdateClick");
}

void FolderPanel::chkExpiresClick() {
    notBuilt("chkExpiresClick");
}

void FolderPanel::cmdCalendarClick() {
    notBuilt("cmdCalendarClick");
}

void FolderPanel::Combo1GotFocus(int) {
    notBuilt("Combo1GotFocus");
}

} // namespace mirl::workspace
