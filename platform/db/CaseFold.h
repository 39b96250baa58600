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

#include <string>

namespace mirl::db {

char32_t foldCase(char32_t c);
QString foldCase(const QString& text);

inline constexpr char kFoldFunction[] = "unicode_lower";
inline constexpr char kFoldCollation[] = "UNICODE_NOCASE";

// The same on UTF-8 text as SQLite hands it over. A byte that starts no
// valid sequence stays as it is and sorts after every character.
std::string foldUtf8(const char* text, size_t size);
// <0, 0 or >0 as the folded texts compare, character by character.
int compareFoldedUtf8(const char* a, size_t sizeA, const char* b, size_t sizeB);

} // namespace mirl::db
