#pragma once
// The entry rows of the forms that edit a folder or document record: one row
// per column of the record's query, either a drop-down of the field's values
// from tblType or a text box with a length limit; and the conversions between
// what such a row shows and what its column stores.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace mirl::db {
class Connection;
class Recordset;
} // namespace mirl::db

namespace mirl::core {

class Link;
struct FieldKindRule;

struct FieldRow {
    QString name;
    int type = 0;        // the column's type number (platform/db/FieldTypes.h)
    int definedSize = 0; // the column's defined size
    // Drop-down values, trimmed, with a last item of one blank; empty for a
    // free-text field.
    QStringList items;
    // Characters a free-text field takes: the defined size, 2 more for a
    // date, 9 for a whole number.
    int maxLength = 0;
    bool dropDown() const { return !items.isEmpty(); }
    // Its kind: text, whole number, date or another (FieldKinds.h).
    const FieldKindRule& kind() const;
};

// One row per column of `shape` (a query's columns; its rows are not read),
// with the drop-down values tblType holds for the column's name, in value
// order. Failures are thrown (MirlError).
QList<FieldRow> fieldRows(db::Connection& conn, const db::Recordset& shape);

// The rows of a document record as the document grid lists its columns:
// DocID, MainID, then the document fields in definition order (every column
// of tblDocuments when no field is defined).
QList<FieldRow> documentFieldRows(Link& link);

// A stored value as an entry row shows it: dates as month/day/year, anything
// else as its text; "" for null.
QString fieldText(const QVariant& value, int type);

// Text the entry checks accepted, as a column of `type` stores it: a whole
// number (rounded half to even) for an Integer field, a date for a Date/Time
// field (month first), the text itself otherwise; null for "". Throws
// MirlError 13 "Type mismatch" for text that is no number or date, 6
// "Overflow" for a number outside 32 bits, with `source`.
QVariant storedFieldValue(const db::Connection& conn, int type, const QString& text, const QString& source);

// Writes `values` into the fields `names` of folder `mainID`, when the row
// still holds `shown` (the values the form read): a row gone throws
// db::err::RowDeleted, a row another station changed meanwhile
// db::err::RowChanged, both with `source` and writing nothing. Field names
// are quoted by the dialect; the caller holds the transaction.
void updateFolderFields(db::Connection& conn, qint32 mainID, const QStringList& names, const QVariantList& shown,
                        const QVariantList& values, const QString& source);

} // namespace mirl::core
