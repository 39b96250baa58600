#pragma once
// The value patterns users type into the search rows: "%" any run of
// characters, "_" one character, "[abc]" / "[a-z]" one character of a set,
// "[!abc]" / "[^abc]" one character outside it ("[z-a]" is "[a-z]"); every other character stands
// for itself (a backslash too), and letters match without case (every
// letter, not only ASCII ones). A "[" that
// has no closing "]" after at least one member is an ordinary character.
//
// likeMatches() is the meaning; the two engines get the same meaning through
// the translations below (a set needs them: neither engine's LIKE knows sets).

#include <QList>
#include <QString>
#include <QVariantList>

namespace mirl::db {
class SqlDialect;
}

namespace mirl::search {

struct PatternToken {
    enum Kind { Literal, AnyRun, AnyOne, Set };
    Kind kind = Literal;
    QChar ch;                          // Literal
    bool negated = false;              // Set
    QList<QPair<QChar, QChar>> ranges; // Set members, single characters as (c, c)
};

QList<PatternToken> parsePattern(const QString& pattern);
bool hasSet(const QList<PatternToken>& tokens);

// Letters compare without case, every letter as the server folds it
// (platform/db/CaseFold.h).
QChar foldCase(QChar c);

// Whether the whole value matches the pattern.
bool likeMatches(const QString& value, const QString& pattern);

// For the SQLite GLOB operator on the value lowered with lower().
QString toSqliteGlob(const QList<PatternToken>& tokens);
// For the PostgreSQL case-insensitive regular expression operator ~*.
QString toPostgresRegex(const QList<PatternToken>& tokens);

// "<expr> contains <value>" as the search sends it for the dialect (the
// value inside "%...%"); appends the bound pattern to `values`.
QString containsCondition(const db::SqlDialect& dialect, const QString& expr, const QString& value,
                          QVariantList& values);

} // namespace mirl::search
