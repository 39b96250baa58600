#pragma once
// The statements of the search window, built from its criteria rows without
// a window. Every value is bound; every field name is checked against the
// defined fields and quoted by the dialect; operators come from a fixed set.
//
// A row's condition is "the field, as text, contains the value" in the
// meaning of Pattern.h. The conditions are joined in row order without
// parentheses, so NOT takes the one condition after it and AND binds before
// OR, as users of the window have always had it.
//
// The statement also decides which hits the expiry entries of their folder
// hide or mark (one statement, not a query per hit):
// - folder search: a folder with a pending entry that has come due is not
//   listed; an archived folder is listed, marked, only when archived hits
//   are included;
// - document search: documents of a folder with a pending entry that has
//   come due are listed, marked, only when archived hits are included;
// - document search within folders (the folder row in use): documents of an
//   archived folder are listed, marked, only when archived hits are included.
// The last column of every statement is that mark (1 = marked).

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <array>

namespace mirl::db {
class Connection;
class SqlDialect;
} // namespace mirl::db

namespace mirl::search {

enum class Op { And, Or, AndNot, OrNot };

// "AND", "OR", "AND NOT", "OR NOT".
QString opCaption(Op op);
// The operator after `op` in the order above (after OR NOT comes AND).
Op nextOp(Op op);

struct Criterion {
    QString field; // "" = no field chosen
    QString value;
    // A row takes part when it has a field and a value that is not blank.
    bool used() const;
};

struct SearchRequest {
    bool folders = true; // false: a search for the latest documents
    std::array<Criterion, 4> rows;
    std::array<Op, 3> ops{Op::And, Op::And, Op::And}; // ops[k] joins row k+1
    // Result columns: folder search, folder fields; document search, a
    // folder field first, then document fields.
    QStringList columns;
    Criterion folderRow; // document search only; its value is taken untrimmed
    bool includeArchived = false;
    QDate today = QDate::currentDate();

    // The folder row is in use when it has a field or a value.
    bool folderRowInUse() const;
};

// The fields a statement may name.
struct FieldNames {
    QStringList folder;
    QStringList doc;
};
// The defined fields, in definition order; with no definition, every column
// of the table except its number columns.
FieldNames readFieldNames(db::Connection& conn);

struct Statement {
    QString sql;
    QVariantList values;
};

// The search as the window runs it: BuildSQLFol when a document search has
// its folder row in use, else BuildSQL. Throws MirlError for a field that is
// not defined for its place, or when no row is used.
Statement searchStatement(const db::SqlDialect& dialect, const FieldNames& fields,
                          const SearchRequest& request);
Statement BuildSQL(const db::SqlDialect& dialect, const FieldNames& fields, const SearchRequest& request);
Statement BuildSQLFol(const db::SqlDialect& dialect, const FieldNames& fields, const SearchRequest& request);

// The distinct values of a field for its pick list: a folder field, or
// (folder = false) a document field of latest versions.
Statement pickListStatement(const db::SqlDialect& dialect, const FieldNames& fields, const QString& field,
                            bool folder);

// A value as the result list and the pick lists show it, in the form the
// search compares: "" for Null, dates "yyyy-MM-dd" and, when the time is
// not midnight, " HH:mm:ss".
QString valueText(const QVariant& value);

} // namespace mirl::search
