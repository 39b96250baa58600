#pragma once
// What differs between the two database engines: quoting of user field
// names, row limits, column types, case-insensitive comparison and how date
// values are bound.
//
// Text columns compare without case on both engines, as the suite expects:
// SQLite text columns carry COLLATE NOCASE, PostgreSQL text columns are of
// type citext (extension "citext"), so plain "=" and LIKE on a column ignore
// case. SQLite's NOCASE and LIKE fold the ASCII letters only: comparisons
// that must ignore the case of every letter, as the server does (searches,
// names that must be unique), use ciEquals()/ciLike()/ciKey(), which fold
// as CaseFold.h says on both engines.

#include <QString>
#include <QVariant>

class QDateTime;
class QDate;

namespace mirl::db {

class SqlDialect {
public:
    enum class Engine { SQLite, PostgreSQL };

    static const SqlDialect& sqlite();
    static const SqlDialect& postgres();

    Engine engine() const { return engine_; }
    bool isSQLite() const { return engine_ == Engine::SQLite; }
    bool isPostgres() const { return engine_ == Engine::PostgreSQL; }
    QString name() const; // "SQLite" or "PostgreSQL"

    // User-defined field names: upper-case A-Z, 0-9, blank and underscore, at
    // most 18 characters, not empty.
    static bool isValidFieldName(const QString& name);
    // The field name quoted for use in a statement ("NAME"). Throws MirlError
    // (err::InvalidName) for a name that breaks the rule.
    QString quoteField(const QString& name) const;
    // System table and column names are written unquoted; this checks one
    // that comes from a variable (letters, digits, underscore, not starting
    // with a digit) and returns it unchanged, or throws MirlError.
    static QString checkedIdentifier(const QString& name);

    // " LIMIT n" to append to a select.
    QString limit(int n) const;

    // Column definitions for CREATE TABLE / ALTER TABLE ... ADD.
    QString autoNumberColumn(const QString& column) const; // identity key
    QString integerType() const;
    QString doubleType() const;
    QString textType(int size) const; // case-insensitive text of at most `size` characters
    QString textCheck(const QString& column, int size) const; // " CHECK (...)" enforcing the size
    QString memoType() const;                                 // case-insensitive text without a size
    QString dateTimeType() const;                             // date and time with milliseconds
    QString smallDateTimeType() const;                        // date and time to the second
    // A whole column definition for a user field of a type number (see
    // FieldTypes.h) and size, as the field designer adds them; the name is
    // quoted. Throws MirlError for an unknown type.
    QString fieldColumn(const QString& fieldName, int typeCode, int size) const;

    // "<expr> = ?" / "<expr> LIKE ?" comparing text without the case of
    // any letter.
    QString ciEquals(const QString& expr) const;
    QString ciLike(const QString& expr) const;
    // The text expression in lower case, every letter folded.
    QString lowerCase(const QString& expr) const;
    // A text column as an index key that ignores the case of every letter
    // (the column of a unique index of names); ciEquals() on the column
    // finds its rows through it.
    QString ciKey(const QString& column) const;

    // The local date and time as an SQL expression.
    QString now() const;

    // A date/time value as it is bound on this engine: ISO text
    // "yyyy-MM-dd HH:mm:ss[.zzz]" on SQLite, the date/time itself on PostgreSQL.
    QVariant dateValue(const QDateTime& value) const;
    QVariant dateValue(const QDate& value) const;
    // Reads a stored date/time value (ISO text or a date/time) back.
    static QDateTime toDateTime(const QVariant& stored);

private:
    explicit SqlDialect(Engine e) : engine_(e) {}
    Engine engine_;
};

} // namespace mirl::db
