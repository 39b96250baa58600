/*
 * Reads the local tree's folders and documents through the module's SPConn, turning each row into
 * a number and the text of its user fields. conn() throws ObjectClosed when no connection is set,
 * so the row readers throw to their callers, while the field-list getters catch that error and
 * return "" with its box.
 */
#include "sharepoint/LocalTree.h"

#include "core/fields/FieldLists.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Recordset.h"
#include "platform/ui/BoxStyle.h"
#include "sharepoint/SPModule.h"

namespace mirl::sharepoint {

namespace {

db::Connection& conn() {
    SPModule& m = module();
    if (!m.SPConn)
        throw MirlError(db::err::ObjectClosed, QStringLiteral("Connection"),
                        QStringLiteral("Operation is not allowed when the object is closed."));
    return *m.SPConn;
}

// `list` is one of the core field-list readers; a thrown MirlError becomes "" and an OK box of
// source, number and description.
core::Result<QString> toldList(QString (*list)(db::Connection&)) {
    try {
        return {list(conn()), {}};
    } catch (const MirlError& e) {
        return {{}, core::Outcome::failed(e, {sourceNumberDescription(e), ui::vbOKOnly})};
    }
}

QList<LocalRow> rowsOf(const db::Recordset& rs, int firstText) {
    QList<LocalRow> rows;
    rows.reserve(rs.recordCount());
    for (int r = 0; r < rs.recordCount(); ++r)
        rows << LocalRow{rs.valueAt(r, 0).toInt(), core::fieldsText(rs, r, firstText)};
    return rows;
}

} // namespace

core::Result<QString> GetFolderFieldList() {
    return toldList(&core::GetFolderFieldList);
}

core::Result<QString> GetDocFieldList() {
    return toldList(&core::GetDocFieldList);
}

QList<LocalRow> localFolders(const QString& list) {
    const QString sql = list.isEmpty()
                            ? QStringLiteral("select * from tblmain order by mainid")
                            : QStringLiteral("select ") + list + QStringLiteral(" from tblmain order by mainid");
    return rowsOf(conn().query(sql), 1);
}

QList<LocalRow> localDocuments(qint32 mainID, const QString& list) {
    // Every row of the folder, older versions included.
    const QString sql = QStringLiteral("select ") + (list.isEmpty() ? QStringLiteral("*") : list) +
                        QStringLiteral(" from tbldocuments where mainid=?");
    // mainID is bound as a parameter rather than written into the SQL.
    return rowsOf(conn().query(sql, {mainID}), 2);
}

QString folderKey(qint32 mainID) {
    return QStringLiteral("F%1").arg(mainID);
}

QString documentKey(qint32 docID) {
    return QStringLiteral("D%1").arg(docID);
}

qint32 keyNumber(const QString& key) {
    // A key with no number after its first letter gives 0: "Root" gives 0, "F27" gives 27.
    return key.mid(1).toInt();
}

} // namespace mirl::sharepoint
