#pragma once
// The kinds of user-defined field, in one table: for each kind the name the
// lists show, the word and code of the field dialog, the type of a new
// column, how many characters its entry takes, what typed text it accepts
// and how accepted text is bound. Every window and procedure that treats a
// field by its kind looks the kind up here instead of comparing type names.

#include <QString>
#include <QVariant>

namespace mirl::db {
class Connection;
}

namespace mirl::core {

enum class FieldKind { Text, Integer, Date, Other };

struct FieldKindRule {
    FieldKind kind;
    // What the lists show (GetFieldTypeName): "Text", "Integer", "Date/Time".
    const char* typeName;
    // The field dialog's word ("Text", "Integer", "Date") and the code a new
    // field's definition row records ("10", "4", "8").
    const char* typeWord;
    const char* typeCode;
    int columnType; // the type number (platform/db/FieldTypes.h) of a new column
    // Characters a free-text entry of a column of that defined size takes.
    int (*entryLength)(int definedSize);
    // Whether typed text is a value of the kind; trims `text` in place.
    bool (*accepts)(QString& text);
    // Whether the column holds accepted text (a whole number within 32 bits).
    bool (*holds)(const QString& accepted);
    // Accepted, non-empty text as the column binds it: a whole number
    // (rounded half to even), a date, or the text itself. Throws MirlError 13
    // "Type mismatch" for text that is no number or date, 6 "Overflow" for a
    // number outside 32 bits, with `source`.
    QVariant (*bound)(const db::Connection& conn, const QString& text, const QString& source);

    bool is(FieldKind k) const { return kind == k; }
};

// The kind of a column of that type number (any type that is no text,
// whole number or date is Other: its entry takes its defined size and
// anything typed, bound as text).
const FieldKindRule& fieldKind(int type);
// The kind a list's type name ("Text", "Integer", "Date/Time") stands for.
const FieldKindRule& fieldKindNamed(const QString& typeName);
// The kind of a field dialog's type word; Other for any other word.
const FieldKindRule& fieldKindOfWord(const QString& typeWord);

} // namespace mirl::core
