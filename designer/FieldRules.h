#pragma once
// The rules of user-defined fields: the two levels with their tables, the
// limits, the type words of the field dialog and the DocuShare property
// words, and the naming rule.

#include <QString>

namespace mirl::designer {

enum class Level { Folder, Document };

constexpr int kMaxFields = 15;      // per level
constexpr int kMaxNameLength = 18;  // characters of a field name
constexpr int kMaxTextSize = 255;   // size of a Text field
constexpr int kMaxValueLength = 50; // characters of a drop-down value

// Kept for the retention folder type; no field may take it, in any case.
inline const QString kReservedName = QStringLiteral("RET FOLDER TYPE");

// Error numbers the windows branch on.
namespace err {
constexpr long FieldExists = 3191;      // a column of that name exists
constexpr long InvalidFieldName = 3125; // the name breaks the naming rule
constexpr long TooManyFields = 3190;    // the level already holds the maximum
constexpr long LevelNotEmpty = 3211;    // the change needs a level without records
} // namespace err

// "tblMain" / "tblDocuments".
QString levelTable(Level level);
// "tblFolderDefinitions" / "tblDocDefinitions" and their order column.
QString definitionTable(Level level);
QString definitionKey(Level level);
// Columns of the level's table that are not user fields ("MainID"; "DocID", "MainID").
int systemColumnCount(Level level);

// The field dialog's type words "Text", "Integer", "Date".
bool isTypeWord(const QString& word);
// The code the definition row records for a new field: "10", "4", "8"; "" for another word.
QString typeCode(const QString& typeWord);
// The type number (platform/db/FieldTypes.h) of a new column of that word; 0 for another word.
int columnType(const QString& typeWord);
// The word a list shows for a column of that word: "Text", "Integer", "Date/Time".
QString listedTypeName(const QString& typeWord);

// DocuShare property: "1" Title, "2" Summary, "3" Keyword, "4" Description.
// The word of a stored code, "" for any other code.
QString docuShareWord(const QString& code);
// The code of a word, compared without case; "0" (no property) for any other word.
QString docuShareCode(const QString& word);

// Upper-cases `name` in place and answers whether every character is a
// blank, a letter A-Z, a digit or an underscore (true for an empty name).
bool CheckValidChars(QString& name);
// Trimmed, 1 to 18 characters, valid characters and upper case, not reserved.
bool isStorableName(const QString& name);
bool isReservedName(const QString& name);

} // namespace mirl::designer
