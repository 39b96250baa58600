/*
 * Answers the per-level table names and the rules for type words, DocuShare codes and field names.
 * Each type answer comes from core::fieldKindOfWord, so an unknown word gets an empty code and
 * column type 0.
 */
#include "designer/FieldRules.h"

#include "core/fields/FieldKinds.h"
#include "platform/db/SqlDialect.h"

namespace mirl::designer {

QString levelTable(Level level) {
    return level == Level::Folder ? QStringLiteral("tblMain") : QStringLiteral("tblDocuments");
}

QString definitionTable(Level level) {
    return level == Level::Folder ? QStringLiteral("tblFolderDefinitions")
                                  : QStringLiteral("tblDocDefinitions");
}

QString definitionKey(Level level) {
    return level == Level::Folder ? QStringLiteral("FolderDefinitionsID")
                                  : QStringLiteral("DocDefinitionsID");
}

// The document table counts DocID and MainID against MainID alone for folders; listFields skips
// that many leading columns when no definition row orders the fields.
int systemColumnCount(Level level) {
    return level == Level::Folder ? 1 : 2;
}

bool isTypeWord(const QString& word) {
    return !typeCode(word).isEmpty();
}

QString typeCode(const QString& typeWord) {
    return QString::fromLatin1(core::fieldKindOfWord(typeWord).typeCode);
}

int columnType(const QString& typeWord) {
    return core::fieldKindOfWord(typeWord).columnType;
}

QString listedTypeName(const QString& typeWord) {
    const core::FieldKindRule& kind = core::fieldKindOfWord(typeWord);
    // A word of kind Other is listed as typed, so an unknown type keeps its own name instead of an
    // empty one.
    return kind.is(core::FieldKind::Other) ? typeWord : QString::fromLatin1(kind.typeName);
}

QString docuShareWord(const QString& code) {
    const QString c = code.trimmed();
    if (c == QLatin1String("1")) return QStringLiteral("Title");
    if (c == QLatin1String("2")) return QStringLiteral("Summary");
    if (c == QLatin1String("3")) return QStringLiteral("Keyword");
    if (c == QLatin1String("4")) return QStringLiteral("Description");
    return {};
}

QString docuShareCode(const QString& word) {
    const QString w = word.toUpper();
    if (w == QLatin1String("TITLE")) return QStringLiteral("1");
    if (w == QLatin1String("SUMMARY")) return QStringLiteral("2");
    if (w == QLatin1String("KEYWORD")) return QStringLiteral("3");
    if (w == QLatin1String("DESCRIPTION")) return QStringLiteral("4");
    return QStringLiteral("0");
}

bool CheckValidChars(QString& name) {
    // The name stays upper-cased even when false comes back: "ab-c" becomes "AB-C" and fails on
    // the hyphen.
    name = name.toUpper();
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ' ' || u == '_')) return false;
    }
    return true;
}

bool isReservedName(const QString& name) {
    return name.trimmed().toUpper() == kReservedName;
}

bool isStorableName(const QString& name) {
    // A name with blanks around it fails rather than being trimmed; the dialect's test and the
    // reserved-name test must pass too.
    return name == name.trimmed() && db::SqlDialect::isValidFieldName(name) && !isReservedName(name);
}

} // namespace mirl::designer
