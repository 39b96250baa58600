#pragma once
// What the transfer window's local tree lists, read through the connector's
// own connection: every folder of tblMain in MainID order, and every
// document row of one folder (older versions too), each with the text of its
// user fields ("CASENO:=1042 ^ YEAR:=2003").

#include "core/Outcome.h"

#include <QList>
#include <QString>
#include <QtGlobal>

namespace mirl::sharepoint {

struct LocalRow {
    qint32 number = 0; // MainID or DocID
    QString text;
};

// The column lists of the user folder and document fields on the
// connector's connection ("" when none is defined). A failure gives "" and
// its box ("source - number - description"); the window goes on.
core::Result<QString> GetFolderFieldList();
core::Result<QString> GetDocFieldList();

// The rows with the columns of `list` (the field list above; "" for every
// column). Errors are thrown.
QList<LocalRow> localFolders(const QString& list);
QList<LocalRow> localDocuments(qint32 mainID, const QString& list);

// Node keys: "F27" for folder 27, "D1043" for document 1043; the number of
// a key ("F27" -> 27), 0 when it has none.
QString folderKey(qint32 mainID);
QString documentKey(qint32 docID);
qint32 keyNumber(const QString& key);

} // namespace mirl::sharepoint
