#pragma once
// What the local tree of the DocuShare window lists: every folder of
// tblMain, and the latest version of each document of one folder, each with
// the text of its user fields ("Name:=Smith ^ Company:=Acme").

#include <QList>
#include <QString>
#include <QVariant>
#include <QtGlobal>

namespace mirl::db {
class Recordset;
}
namespace mirl::core {
class Link;
}

namespace mirl::docushare {

struct TreeRow {
    qint32 number = 0; // MainID or DocID
    QString text;
};

// A value as the tree shows it: "" for Null, numbers in plain decimal, a
// day alone in the short date form of the system's settings, a moment with
// its time after it.
QString valueText(const QVariant& v);
// Columns `first` to the last of the current row as "NAME:=value", joined
// by " ^ ".
QString fieldListText(const db::Recordset& rs, int first);

// Every folder, in MainID order (archived ones too), with the text of its
// fields; SharedSQL keeps the column list. Errors are thrown.
QList<TreeRow> folderRows(core::Link& link);
// The latest version of each document of folder `mainID`, in the order the
// database returns them. With no document field defined the text is the
// document's number ("DocID:=12"). Errors are thrown.
QList<TreeRow> documentRows(core::Link& link, qint32 mainID);

} // namespace mirl::docushare
