/*
 * Turns a recordset's columns into FieldRow entries for entry forms, converts stored values to
 * display text and back, and saves edited folder fields. fieldRows runs one tbltype query per
 * column. A column with listed values gets those values and no length limit; a column without them
 * gets the entry length of its kind. updateFolderFields first reads and checks the row as stored,
 * then writes all the given columns in one update.
 */
#include "core/fields/FieldRows.h"

#include "core/Session.h"
#include "core/fields/FieldKinds.h"
#include "core/fields/FieldLists.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"

#include <QDateTime>

namespace mirl::core {

const FieldKindRule& FieldRow::kind() const {
    return fieldKind(type);
}

QList<FieldRow> fieldRows(db::Connection& conn, const db::Recordset& shape) {
    QList<FieldRow> rows;
    for (const db::FieldInfo& f : shape.fields()) {
        FieldRow row;
        row.name = f.name;
        row.type = f.type;
        row.definedSize = f.definedSize;
        const db::Recordset values = conn.query(
            QStringLiteral(
                "select fieldname, fieldvalue from tbltype where fieldname = ? order by fieldvalue"),
            {f.name});
        for (int r = 0; r < values.recordCount(); ++r)
            row.items << values.valueAt(r, 1).toString().trimmed();
        if (!row.items.isEmpty())
            row.items << QStringLiteral(" ");
        else
            row.maxLength = fieldKind(f.type).entryLength(f.definedSize);
        rows << row;
    }
    return rows;
}

QList<FieldRow> documentFieldRows(Link& link) {
    db::Connection& conn = link.sharedConn();
    const QString list = GetDocFieldList(link);
    const db::Recordset shape =
        conn.query(list.isEmpty() ? QStringLiteral("select * from tblDocuments where docid=0")
                                  : QStringLiteral("select ") + list +
                                        QStringLiteral(" from tblDocuments where docid=0"));
    return fieldRows(conn, shape);
}

QString fieldText(const QVariant& v, int type) {
    if (v.isNull()) return {};
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(QStringLiteral("MM/dd/yyyy"));
    if (v.typeId() == QMetaType::QDate) return v.toDate().toString(QStringLiteral("MM/dd/yyyy"));
    const QString text = v.toString();
    if (type == db::type::Date || type == db::type::DBTimeStamp) {
        // Date text that is not already a date value is tried first as an ISO date-time (its first
        // 19 characters), then as an ISO date (its first 10). Text that parses as neither is
        // returned unchanged.
        const QDateTime dt = QDateTime::fromString(text.left(19), Qt::ISODate);
        if (dt.isValid()) return dt.toString(QStringLiteral("MM/dd/yyyy"));
        const QDate d = QDate::fromString(text.left(10), Qt::ISODate);
        if (d.isValid()) return d.toString(QStringLiteral("MM/dd/yyyy"));
    }
    return text;
}

QVariant storedFieldValue(const db::Connection& conn, int type, const QString& text, const QString& source) {
    // Empty text becomes a null of string type, so bound, which needs non-empty text, is never
    // called with it.
    if (text.isEmpty()) return QVariant(QMetaType::fromType<QString>());
    return fieldKind(type).bound(conn, text, source);
}

namespace {

bool sameValue(const QVariant& a, const QVariant& b) {
    // Two nulls count as equal and a null never equals a value. Only when both hold a value does
    // QVariant's own comparison decide.
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
    return a == b;
}

} // namespace

void updateFolderFields(db::Connection& conn, qint32 mainID, const QStringList& names, const QVariantList& shown,
                        const QVariantList& values, const QString& source) {
    QStringList columns;
    for (const QString& name : names)
        columns << conn.dialect().quoteField(name);
    if (columns.isEmpty()) return;

    // The row as stored now, held until the save ends: gone, or changed by
    // another station since it was shown, nothing is written over it.
    const db::Recordset now =
        conn.query(QStringLiteral("select mainid,%1 from tblMain where mainid=?").arg(columns.join(QLatin1Char(','))) +
                       (conn.dialect().isPostgres() ? QStringLiteral(" for update") : QString()),
                   {mainID});
    if (now.recordCount() == 0)
        throw MirlError(db::err::RowDeleted, source, QStringLiteral("The folder row has been deleted."));
    for (int c = 0; c < columns.size(); ++c)
        if (!sameValue(now.valueAt(0, c + 1), shown.value(c)))
            throw MirlError(db::err::RowChanged, source, QStringLiteral("The folder row has been changed."));

    QStringList sets;
    for (const QString& column : columns)
        sets << column + QStringLiteral("=?");
    // The values are bound in the order of names, so there must be one per name, followed by
    // mainID for the where clause.
    QVariantList bound = values;
    bound << mainID;
    conn.exec(QStringLiteral("update tblMain set %1 where mainid=?").arg(sets.join(QLatin1Char(','))), bound);
}

} // namespace mirl::core
