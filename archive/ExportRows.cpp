/*
 * Reads folder rows from tblMain and the column names of folder and document rows, using a select
 * over the given field list or every column when the list is empty. exportFolderRows treats each
 * row's first column as its text key and the remaining columns as its values. The two column
 * readers return no rows; they are used only for the column shapes.
 */
#include "archive/ExportRows.h"

#include "core/Session.h"
#include "core/fields/FieldLists.h"
#include "core/records/FolderRecords.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

namespace mirl::archive {

namespace {

QString folderSelect(const QString& list) {
    return list.isEmpty() ? QStringLiteral("select * from tblMain")
                          : QStringLiteral("select ") + list + QStringLiteral(" from tblMain");
}

QStringList columnsOf(const db::Recordset& rs) {
    QStringList out;
    for (int i = 0; i < rs.fieldCount(); ++i)
        out << rs.field(i).name;
    return out;
}

} // namespace

ExportFolderRows exportFolderRows(core::Link& link, const QString& list, std::optional<qint32> mainID) {
    // With a mainID, only that folder's row is read through readFolderRow; otherwise every row is
    // read, ordered by MainID.
    const db::Recordset rows =
        mainID ? core::readFolderRow(link, *mainID, list)
               : link.sharedConn().query(folderSelect(list) + QStringLiteral(" order by MainID"));
    ExportFolderRows out;
    // Dropping the first name keeps names aligned with the values collected from column 1 on; for
    // example, columns MainID, A, B give names A, B.
    out.names = columnsOf(rows).mid(1);
    for (int r = 0; r < rows.recordCount(); ++r) {
        QVariantList fields;
        for (int i = 1; i < rows.fieldCount(); ++i)
            fields << rows.valueAt(r, i);
        out.keys << rows.valueAt(r, 0).toString();
        out.values << fields;
    }
    return out;
}

QStringList exportFolderColumns(core::Link& link, const QString& list) {
    return columnsOf(core::noFolders(link.sharedConn(), list));
}

QStringList exportDocumentColumns(core::Link& link) {
    const QString list = core::GetDocFieldList(link);
    // The condition 1 = 0 matches no row, so only the columns come back, whatever the table holds.
    return columnsOf(link.sharedConn().query(
        (list.isEmpty() ? QStringLiteral("select *") : QStringLiteral("select ") + list) +
        QStringLiteral(" from tblDocuments where DocID = 0 and 1 = 0")));
}

} // namespace mirl::archive
