/*
 * Moves document values between local columns and DocuShare's four text properties.
 * PropertyMap::load reads from tblDocuShare which property code each field name maps to.
 * assembleProps uses that map to gather a record's values into title, summary, keywords and
 * description. DownloadFields does the reverse: it turns those texts into typed values for each
 * defined document field that has a column in tblDocuments. localFileName and downloadName derive
 * a cleaned local name, and a letter with an extension, from a server file name.
 */
#include "docushare/Properties.h"

#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/Recordset.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

namespace mirl::docushare {

namespace {

// The error number every failed conversion below carries.
constexpr long kTypeMismatch = 13;

bool isTextType(int type) {
    switch (type) {
    case db::type::Char:
    case db::type::WChar:
    case db::type::VarChar:
    case db::type::VarWChar:
    case db::type::LongVarChar:
    case db::type::LongVarWChar:
        return true;
    default:
        return false;
    }
}

bool isDateType(int type) {
    return type == db::type::Date || type == db::type::DBTimeStamp;
}

[[noreturn]] void mismatch(const QString& field, const QString& text) {
    throw MirlError(kTypeMismatch, QStringLiteral("DocuShare"),
                    QStringLiteral("Type mismatch: \"%1\" does not fit the field %2").arg(text, field));
}

// Tries the system's short date form, then MM/dd/yyyy, then an ISO date-time, then an ISO date; a
// text that none of them reads throws.
QVariant dateOf(const QString& field, const QString& text) {
    const QLocale loc = QLocale::system();
    for (const QString& f : {loc.dateFormat(QLocale::ShortFormat), QStringLiteral("MM/dd/yyyy")}) {
        const QDate d = loc.toDate(text, f);
        if (d.isValid()) return d;
    }
    const QDateTime t = QDateTime::fromString(text, Qt::ISODate);
    if (t.isValid()) return t;
    const QDate d = QDate::fromString(text, Qt::ISODate);
    if (d.isValid()) return d;
    mismatch(field, text);
}

// The value a column of `type` gets from a property text.
QVariant typed(const QString& field, int type, const QString& text) {
    // Text columns take the property text untouched, blanks included; any other type needs a
    // non-blank text, so an empty property throws rather than storing Null.
    if (isTextType(type)) return text;
    const QString t = text.trimmed();
    if (t.isEmpty()) mismatch(field, text);
    if (isDateType(type)) return dateOf(field, t);
    bool ok = false;
    // Whole-number columns reject a fraction, so "12.5" throws here; any other type that is
    // neither text nor date is read as a double.
    if (type == db::type::Integer || type == db::type::SmallInt || type == db::type::TinyInt ||
        type == db::type::BigInt) {
        const qlonglong v = t.toLongLong(&ok);
        if (!ok) mismatch(field, text);
        return v;
    }
    const double v = t.toDouble(&ok);
    if (!ok) mismatch(field, text);
    return v;
}

} // namespace

// Codes are compared after trimming, so " 2" selects summary; any other code gives null, which
// callers treat as a field without a property.
QString* PropTexts::byCode(const QString& code) {
    const QString c = code.trimmed();
    if (c == QLatin1String("1")) return &title;
    if (c == QLatin1String("2")) return &summary;
    if (c == QLatin1String("3")) return &keywords;
    if (c == QLatin1String("4")) return &desc;
    return nullptr;
}

PropertyMap PropertyMap::load(db::Connection& conn) {
    PropertyMap m;
    // Ordered by DSID, so when a field name appears twice the first row wins; names are stored
    // upper-cased.
    db::Recordset rs = conn.query(QStringLiteral("select fieldname, dsprop from tblDocuShare order by DSID"));
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        const QString name = rs.value(0).toString().toUpper();
        if (!m.codes_.contains(name)) m.codes_.insert(name, rs.value(1).toString());
    }
    return m;
}

void assembleProps(const db::Recordset& rs, int first, const PropertyMap& map, PropTexts& props) {
    for (int c = first; c < rs.fieldCount(); ++c) {
        // A column with no mapping, or with a code other than 1 to 4, is skipped.
        QString* target = props.byCode(map.codeOf(rs.field(c).name));
        if (!target) continue;
        const QVariant v = rs.value(c);
        if (v.isNull()) continue;
        QString text;
        if (v.typeId() == QMetaType::QDate)
            text = QLocale::system().toString(v.toDate(), QLocale::ShortFormat);
        else if (v.typeId() == QMetaType::QDateTime)
            text = QLocale::system().toString(v.toDateTime(), QLocale::ShortFormat);
        else
            text = v.toString();
        // Null and empty values add nothing, so no stray separators appear; the rest join with ",
        // ", so "Smith" and then "Acme" mapped to the title give "Smith, Acme".
        if (text.isEmpty()) continue;
        *target = target->isEmpty() ? text : *target + QStringLiteral(", ") + text;
    }
}

// Keeps only the definitions whose column exists, with names matched regardless of case, in
// DocDefinitionsID order; the column's type and size drive values() later.
DownloadFields::DownloadFields(db::Connection& conn, PropertyMap map) : map_(std::move(map)) {
    QHash<QString, db::ColumnInfo> columns;
    for (const db::ColumnInfo& c : conn.columns(QStringLiteral("tblDocuments")))
        columns.insert(c.name.toUpper(), c);
    db::Recordset defs =
        conn.query(QStringLiteral("select FieldName from tblDocDefinitions order by DocDefinitionsID"));
    for (defs.moveFirst(); !defs.eof(); defs.moveNext()) {
        const QString name = defs.value(0).toString();
        const auto col = columns.constFind(name.toUpper());
        if (col != columns.cend()) fields_ << Field{name, col->type, col->size}; // a definition without its column is left out
    }
}

QList<core::DocumentField> DownloadFields::values(PropTexts& props) const {
    QList<core::DocumentField> out;
    for (const Field& f : fields_) {
        // A field without a property still appears, with a Null value, so the output has one entry
        // per kept field in definition order. The text is shortened in place, so the caller's
        // PropTexts changes.
        QString* text = props.byCode(map_.codeOf(f.name));
        if (!text) {
            out << core::DocumentField{f.name, QVariant()};
            continue;
        }
        // Only a text column has a length to cut to; the byte size of a
        // number or date would corrupt the text.
        if (isTextType(f.type) && f.size > 0 && text->size() > f.size) *text = text->left(f.size);
        // typed throws on a text that does not fit the column, and the whole list ends there.
        out << core::DocumentField{f.name, typed(f.name, f.type, *text)};
    }
    return out;
}

QString localFileName(const QString& serverName) {
    // Only the part after the last separator of either kind is kept, so "a/b\c.txt" gives "c.txt";
    // control characters are dropped, and "." or ".." become empty.
    QString name = serverName.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    QString clean;
    for (const QChar c : name)
        if (c.category() != QChar::Other_Control) clean += c;
    clean = clean.trimmed();
    if (clean == QLatin1String(".") || clean == QLatin1String("..")) return QString();
    return clean;
}

DownloadName downloadName(const QString& serverName) {
    const QString name = localFileName(serverName);
    // The extension is what follows the last dot. One with a character outside ASCII letters and
    // digits, or longer than 16, is dropped. TIF or TIFF in any case gives "i", anything else "f":
    // "Scan.Tiff" gives {"i", "Tiff"} and "notes" gives {"f", ""}.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString ext = dot < 0 ? QString() : name.mid(dot + 1);
    for (const QChar c : ext)
        if (!(c.isLetterOrNumber() && c.unicode() < 128)) {
            ext.clear();
            break;
        }
    if (ext.size() > 16) ext.clear();
    const QString upper = ext.toUpper();
    const bool tiff = upper == QLatin1String("TIF") || upper == QLatin1String("TIFF");
    return {tiff ? QStringLiteral("i") : QStringLiteral("f"), ext};
}

} // namespace mirl::docushare
