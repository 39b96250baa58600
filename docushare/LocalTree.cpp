/*
 * Reads the folders and the latest document versions through the link's shared connection, and
 * flattens each row into a number and a "NAME:=value" text. folderRows and documentRows both put
 * the chosen column list in SharedSQL before they query. Both take the first column as the row's
 * number and build the text from later columns with fieldListText, which formats each value
 * through valueText.
 */
#include "docushare/LocalTree.h"

#include "core/Session.h"
#include "core/fields/FieldLists.h"
#include "core/store/Bates.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

#include <QDateTime>
#include <QLocale>

namespace mirl::docushare {

QString valueText(const QVariant& v) {
    if (v.isNull() || !v.isValid()) return QString();
    const QLocale loc = QLocale::system();
    switch (v.typeId()) {
    case QMetaType::QDate:
        return loc.toString(v.toDate(), QLocale::ShortFormat);
    case QMetaType::QDateTime: {
        const QDateTime t = v.toDateTime();
        // A date-time at exactly midnight shows as the date alone; any other time goes through
        // batesDateTime.
        if (t.time() == QTime(0, 0)) return loc.toString(t.date(), QLocale::ShortFormat);
        return core::batesDateTime(t);
    }
    case QMetaType::Double:
        // Fifteen significant digits, so 0.1 shows as "0.1" and not as a long expansion.
        return QString::number(v.toDouble(), 'g', 15);
    default:
        return v.toString();
    }
}

QString fieldListText(const db::Recordset& rs, int first) {
    QStringList items;
    for (int c = first; c < rs.fieldCount(); ++c)
        items << rs.field(c).name + QStringLiteral(":=") + valueText(rs.value(c));
    return items.join(QStringLiteral(" ^ "));
}

QList<TreeRow> folderRows(core::Link& link) {
    const QString list = core::GetFolderFieldList(link);
    link.SharedSQL = list;
    const QString sql =
        list.isEmpty() ? QStringLiteral("select * from tblmain order by mainid")
                       : QStringLiteral("select ") + list + QStringLiteral(" from tblmain order by mainid");
    db::Recordset rs = link.sharedConn().query(sql);
    QList<TreeRow> rows;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext())
        rows << TreeRow{rs.value(0).toInt(), fieldListText(rs, 1)};
    return rows;
}

QList<TreeRow> documentRows(core::Link& link, qint32 mainID) {
    QString list = core::GetDocFieldListAliased(link);
    link.SharedSQL = list;
    const bool fields = !list.isEmpty();
    // Without document fields only the two id columns are read, so the text falls back to the
    // number; with fields, the text starts at column 2 and leaves the first two columns of the
    // aliased list out.
    if (!fields) list = QStringLiteral("d.DocID,d.MainID");
    db::Recordset rs = link.sharedConn().query(QStringLiteral("select ") + list +
                                                QStringLiteral(" from tbldocuments d, tblverlatest v "
                                                               "where d.docid=v.docid and d.mainid=?"),
                                            {mainID});
    QList<TreeRow> rows;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        const qint32 doc = rs.value(0).toInt();
        rows << TreeRow{doc, fields ? fieldListText(rs, 2) : QStringLiteral("DocID:=%1").arg(doc)};
    }
    return rows;
}

} // namespace mirl::docushare
