/*
 * Lists the folders whose retention period has run out. RetFolderFields builds the column list
 * from tblFolderDefinitions, and listDueFolders adds the rule's columns in front, filters each row
 * with core::retentionRunOut, and fills one DueFolder per row that is due.
 */
#include "archive/RetentionPurge.h"

#include "core/Session.h"
#include "core/records/ExpiryRules.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"

namespace mirl::archive::retention {

QString RetFolderFields(core::Link& link, QStringList* fieldNames) {
    db::Connection& conn = link.sharedConn();
    // Definition order fixes both the column order and the order of the names, so each value lines
    // up with its field name.
    const db::Recordset defs = conn.query(QStringLiteral(
        "select fieldname, fieldtype, fieldsize from tblFolderDefinitions order by FolderDefinitionsID"));
    // The folder number always leads, so that a site without folder fields
    // still lists its due folders.
    QString columns = QStringLiteral("f.MainID");
    for (int row = 0; row < defs.recordCount(); ++row) {
        const QString name = defs.valueAt(row, 0).toString().trimmed();
        // Each field name is quoted by the dialect, so names that are reserved words or contain
        // spaces still work.
        columns += QStringLiteral(", f.") + conn.dialect().quoteField(name);
        if (fieldNames) *fieldNames << name;
    }
    return columns;
}

DueFolders listDueFolders(core::Link& link, const QDate& today) {
    DueFolders out;
    const QString columns = RetFolderFields(link, &out.fields);
    // Column layout: 0 datecreated, 1 foltype, 2 retperiod, 3 eventid, 4 MainID, then the folder
    // fields from index 5.
    const db::Recordset rs =
        link.sharedConn().query(QStringLiteral("select r.datecreated, l.foltype, l.retperiod, l.eventid, ") +
                             columns + core::retentionRulesFrom());
    for (int row = 0; row < rs.recordCount(); ++row) {
        if (!core::retentionRunOut(rs.valueAt(row, 0), rs.valueAt(row, 2), today)) continue;
        DueFolder f;
        f.folType = rs.valueAt(row, 1).toString();
        // An event id of 2 marks a timed rule.
        f.timed = rs.valueAt(row, 3).toInt() == 2;
        f.mainID = rs.valueAt(row, 4).toInt();
        for (int i = 0; i < out.fields.size(); ++i) {
            // For example, with fields Name and Ref, Name is read at column 5 and Ref at column 6.
            const QVariant v = rs.valueAt(row, 5 + i);
            f.values << (v.isNull() ? QString() : v.toString());
        }
        out.rows << f;
    }
    return out;
}

} // namespace mirl::archive::retention
