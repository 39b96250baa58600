#pragma once
// Letter case as the database server ignores it: every character taken to
// its lower-case form by Unicode's one-for-one mapping, as PostgreSQL's
// lower(), ILIKE and citext do under a UTF-8 locale. Accents stay ("o" is not
// "ö") and nothing expands ("ß" is not "ss").
//
// Every embedded (SQLite) connection knows the same folding as the SQL
// function unicode_lower(text) and the collation UNICODE_NOCASE; SQLite's own
// lower(), LIKE and NOCASE fold the ASCII letters only.

#include <QString>

struct sqlite3;

namespace mirl::db {

char32_t foldCase(char32_t c);
QString foldCase(const QString& text);

inline constexpr char kFoldFunction[] = "unicode_lower";
inline constexpr char kFoldCollation[] = "UNICODE_NOCASE";

namespace detail {
// Registers the function and the collation on an open SQLite handle; false
// when SQLite refused.
bool registerCaseFolding(sqlite3* db);
} // namespace detail

} // namespace mirl::db
