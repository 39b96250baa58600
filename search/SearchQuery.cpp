/*
 * Turns a SearchRequest into one parameterised SQL statement with its bound values, builds the
 * pick-list statements, and formats fetched values the way the search compares them.
 * searchStatement chooses BuildSQL or BuildSQLFol. Both join the row conditions through criteria()
 * and take an ArchiveRule that adds the mark column and the hiding filter. Every field name passes
 * through fieldOf, which throws unless the name is defined for that table. Values are appended in
 * the order their placeholders appear in the SQL text, so the order in which the pieces are
 * assembled must follow the statement's layout.
 */
#include "search/SearchQuery.h"

#include "core/records/ExpiryRules.h"
#include "core/fields/FieldLists.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "search/Pattern.h"

#include <QDateTime>
#include <QRegularExpression>

namespace mirl::search {

QString opCaption(Op op) {
    switch (op) {
    case Op::And:
        return QStringLiteral("AND");
    case Op::Or:
        return QStringLiteral("OR");
    case Op::AndNot:
        return QStringLiteral("AND NOT");
    case Op::OrNot:
        return QStringLiteral("OR NOT");
    }
    // Reached only for a value outside the enum; the fallback keeps the function returning a
    // caption.
    return QStringLiteral("AND");
}

Op nextOp(Op op) {
    switch (op) {
    case Op::And:
        return Op::Or;
    case Op::Or:
        return Op::AndNot;
    case Op::AndNot:
        return Op::OrNot;
    case Op::OrNot:
        return Op::And;
    }
    return Op::And;
}

bool Criterion::used() const {
    // A value of only spaces counts as blank. A row with a value but no field is skipped rather
    // than refused.
    return !field.isEmpty() && !value.trimmed().isEmpty();
}

bool SearchRequest::folderRowInUse() const {
    // Unlike Criterion::used, a field alone, or any value even if blank, counts here. That sends a
    // document search to BuildSQLFol even when documentStatement then adds no folder condition.
    return !folderRow.field.isEmpty() || !folderRow.value.isEmpty();
}

FieldNames readFieldNames(db::Connection& conn) {
    const auto read = [&conn](const QString& definitions, const QString& order, const QString& table) {
        QStringList names;
        const db::Recordset rs =
            conn.query(QStringLiteral("select FieldName from %1 order by %2").arg(definitions, order));
        for (int row = 0; row < rs.recordCount(); ++row)
            names << rs.valueAt(row, 0).toString();
        // The fallback happens only when the definitions table has no rows. It then lists the
        // table's columns except MainID and DocID, compared without case.
        if (names.isEmpty())
            for (const db::ColumnInfo& c : conn.columns(table))
                if (c.name.compare(QLatin1String("MainID"), Qt::CaseInsensitive) != 0 &&
                    c.name.compare(QLatin1String("DocID"), Qt::CaseInsensitive) != 0)
                    names << c.name;
        return names;
    };
    // The folder list is built first and the document list second, matching the member order of
    // FieldNames.
    return {read(QStringLiteral("tblFolderDefinitions"), QStringLiteral("FolderDefinitionsID"),
                 QStringLiteral("tblMain")),
            read(QStringLiteral("tblDocDefinitions"), QStringLiteral("DocDefinitionsID"),
                 QStringLiteral("tblDocuments"))};
}

namespace {

[[noreturn]] void refuse(const QString& what) {
    throw MirlError(db::err::InvalidName, QStringLiteral("Search"), what);
}

// The field quoted, after checking that it belongs where it is used.
QString fieldOf(const db::SqlDialect& dialect, const QStringList& allowed, const QString& name) {
    // Returns the defined spelling, not the caller's: asking for "title" when "Title" is defined
    // emits the dialect's quoting of "Title".
    for (const QString& a : allowed)
        if (a.compare(name, Qt::CaseInsensitive) == 0) return dialect.quoteField(a);
    // refuse is [[noreturn]], so control never falls off the end of this function.
    refuse(QStringLiteral("The field %1 is not defined.").arg(name));
}

// The criteria of rows 0-3: "A OR B AND NOT C", without parentheses.
QString criteria(const db::SqlDialect& dialect, const QStringList& allowed, const QString& prefix,
                 const SearchRequest& r, QVariantList& values) {
    QString text;
    // The operator placed before a row is ops[k-1], the one in front of that row, and skipped rows
    // leave no gap. Example: rows 0 and 2 used with ops {Or, And} gives "c0 AND c2", because
    // ops[1] belongs to row 2 and ops[0] goes with the unused row 1.
    for (int k = 0; k < 4; ++k) {
        const Criterion& row = r.rows.at(size_t(k));
        if (!row.used()) continue;
        // fieldOf runs before containsCondition, so an undefined field throws before any value for
        // that row is appended.
        const QString condition = containsCondition(dialect, prefix + fieldOf(dialect, allowed, row.field),
                                                    row.value.trimmed(), values);
        if (text.isEmpty())
            text = condition;
        else
            text += QLatin1Char(' ') + opCaption(r.ops.at(size_t(k - 1))) + QLatin1Char(' ') + condition;
    }
    // An empty text is refused here, which keeps the callers from producing an empty "where ()".
    if (text.isEmpty()) refuse(QStringLiteral("No search criteria were entered."));
    return text;
}

// A folder the archive window lists as due: hidden unless archived folders
// are asked for. The archive's own rule, so that a folder is either listed
// there or found here.
QString duePending(const QString& mainIdColumn, const QDate& today, QVariantList& values,
                   const db::SqlDialect& dialect) {
    // Whatever dueExpiryCondition binds is appended to values, so the returned text must land
    // where those values fall in statement order.
    return QStringLiteral("EXISTS (SELECT 1 FROM tblArch WHERE tblArch.MainID = %1 AND %2)")
        .arg(mainIdColumn, core::dueExpiryCondition(dialect, today, values));
}

// Marked/hidden hits: the mark column for the select list and the filter
// for the where clause, with their values in statement order.
struct ArchiveRule {
    QString mark;
    QVariantList markValues;
    QString filter;
    QVariantList filterValues;
};

ArchiveRule folderRule(const db::SqlDialect& dialect, const SearchRequest& r, const QString& mainID) {
    ArchiveRule a;
    const QString archived = core::archivedFolderTest(mainID);
    // The due filter applies in both branches, so a folder with a due pending entry never appears
    // in a folder search, even when archived hits are included.
    a.filter = QStringLiteral(" AND NOT ") + duePending(mainID, r.today, a.filterValues, dialect);
    // archivedFolderTest takes no values list, so markValues stays empty in this rule.
    if (r.includeArchived)
        a.mark = QStringLiteral("CASE WHEN %1 THEN 1 ELSE 0 END").arg(archived);
    else {
        a.mark = QStringLiteral("0");
        a.filter += QStringLiteral(" AND NOT ") + archived;
    }
    return a;
}

ArchiveRule documentRule(const db::SqlDialect& dialect, const SearchRequest& r, bool withinFolders) {
    const QString mainID = QStringLiteral("d.MainID");
    ArchiveRule a;
    QVariantList values;
    // withinFolders chooses the test: archived folders for BuildSQLFol, due pending entries
    // otherwise. Its values follow whichever piece carries the test, the mark or the filter.
    const QString test =
        withinFolders ? core::archivedFolderTest(mainID) : duePending(mainID, r.today, values, dialect);
    if (r.includeArchived) {
        a.mark = QStringLiteral("CASE WHEN %1 THEN 1 ELSE 0 END").arg(test);
        a.markValues = values;
    } else {
        a.mark = QStringLiteral("0");
        a.filter = QStringLiteral(" AND NOT ") + test;
        a.filterValues = values;
    }
    return a;
}

void requireColumns(const SearchRequest& r) {
    if (r.columns.isEmpty()) refuse(QStringLiteral("The result list has no columns."));
}

// d.DocID, d.MainID, f."H1", d."H2", ...
QString documentColumns(const db::SqlDialect& dialect, const FieldNames& fields, const SearchRequest& r) {
    // The first column is read from the folder table f, so it is checked against the folder
    // fields, and the rest against the document fields.
    QString list =
        QStringLiteral("d.DocID, d.MainID, f.") + fieldOf(dialect, fields.folder, r.columns.first());
    for (int k = 1; k < r.columns.size(); ++k)
        list += QStringLiteral(", d.") + fieldOf(dialect, fields.doc, r.columns.at(k));
    return list;
}

Statement documentStatement(const db::SqlDialect& dialect, const FieldNames& fields, const SearchRequest& r,
                            bool withinFolders) {
    requireColumns(r);
    Statement s;
    const ArchiveRule a = documentRule(dialect, r, withinFolders);
    // The mark's values go first because the mark sits in the select list, before every
    // placeholder of the where clause.
    s.values << a.markValues;
    s.sql = QStringLiteral("select ") + documentColumns(dialect, fields, r) + QStringLiteral(", ") + a.mark +
            QStringLiteral(" AS ArchMark from tblDocuments d, tblMain f, tblVerLatest v "
                           "where d.MainID = f.MainID and d.DocID = v.DocID");
    // Both field and value are needed here, unlike folderRowInUse, and the value is not trimmed.
    // Its values fall between the mark's and the criteria's.
    if (withinFolders && !r.folderRow.field.isEmpty() && !r.folderRow.value.isEmpty())
        s.sql += QStringLiteral(" and ") +
                 containsCondition(dialect,
                                   QStringLiteral("f.") + fieldOf(dialect, fields.folder, r.folderRow.field),
                                   r.folderRow.value, s.values);
    // The parentheses make the trailing AND NOT filter apply to the whole chain of conditions, not
    // only to the last condition after an OR.
    s.sql += QStringLiteral(" and (") + criteria(dialect, fields.doc, QStringLiteral("d."), r, s.values) +
             QLatin1Char(')') + a.filter;
    // The filter's values go last, matching its place at the end of the text.
    s.values << a.filterValues;
    return s;
}

} // namespace

Statement BuildSQL(const db::SqlDialect& dialect, const FieldNames& fields, const SearchRequest& r) {
    // With folders false this is a plain document search.
    if (!r.folders) return documentStatement(dialect, fields, r, false);
    requireColumns(r);
    Statement s;
    QString list = QStringLiteral("MainID");
    for (const QString& h : r.columns)
        list += QStringLiteral(", ") + fieldOf(dialect, fields.folder, h);
    // The MainID is qualified because the due test is a subquery over tblArch, where a bare MainID
    // would name tblArch's own column.
    const ArchiveRule a = folderRule(dialect, r, QStringLiteral("tblMain.MainID"));
    s.values << a.markValues;
    s.sql = QStringLiteral("select ") + list + QStringLiteral(", ") + a.mark +
            QStringLiteral(" AS ArchMark from tblMain where (") +
            criteria(dialect, fields.folder, QString(), r, s.values) + QLatin1Char(')') + a.filter;
    s.values << a.filterValues;
    return s;
}

Statement BuildSQLFol(const db::SqlDialect& dialect, const FieldNames& fields, const SearchRequest& r) {
    return documentStatement(dialect, fields, r, true);
}

Statement searchStatement(const db::SqlDialect& dialect, const FieldNames& fields, const SearchRequest& r) {
    // A folder search ignores the folder row completely.
    if (!r.folders && r.folderRowInUse()) return BuildSQLFol(dialect, fields, r);
    return BuildSQL(dialect, fields, r);
}

Statement pickListStatement(const db::SqlDialect& dialect, const FieldNames& fields, const QString& field,
                            bool folder) {
    // Pick lists bind nothing, but the field is still checked and quoted. Ordering by the same
    // expression sorts the distinct values.
    if (folder) {
        const QString f = fieldOf(dialect, fields.folder, field);
        return {QStringLiteral("select distinct %1 from tblMain order by %1").arg(f), {}};
    }
    const QString f = QStringLiteral("d.") + fieldOf(dialect, fields.doc, field);
    // Joining tblVerLatest keeps only documents that have a latest-version row, as the document
    // search does.
    return {QStringLiteral("select distinct %1 from tblDocuments d, tblVerLatest v where d.DocID = v.DocID "
                           "order by %1")
                .arg(f),
            {}};
}

QString valueText(const QVariant& v) {
    if (v.isNull()) return {};
    // Native date types are formatted below. Any other value is handled as text, which covers
    // dates that SQLite returns as strings.
    QDateTime dt;
    if (v.metaType() == QMetaType::fromType<QDateTime>())
        dt = v.toDateTime();
    else if (v.metaType() == QMetaType::fromType<QDate>())
        dt = QDateTime(v.toDate(), QTime(0, 0));
    else {
        // A stored date (SQLite keeps them as text): midnight is left out,
        // the rest stays as stored, which is what the search compares.
        const QString text = v.toString();
        // A date followed by " 00:00:00", optionally with a fraction made only of zeros, keeps
        // just the date. A time other than midnight, a nonzero fraction or any other text stays as
        // stored.
        static const QRegularExpression midnight(QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d) 00:00:00(\\.0+)?$"));
        const QRegularExpressionMatch m = midnight.match(text);
        return m.hasMatch() ? m.captured(1) : text;
    }
    // Leaving out midnight makes a date-only value read the same whether it arrived as a QDate, a
    // QDateTime or text.
    return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("yyyy-MM-dd"))
                                    : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace mirl::search
