#include "designer/FieldRules.h"

#include "platform/db/FieldTypes.h"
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

int systemColumnCount(Level level) {
    return level == Level::Folder ? 1 : 2;
}

bool isTypeWord(const QString& word) {
    return !typeCode(word).isEmpty();
}

QString typeCode(const QString& typeWord) {
    if (typeWord == QLatin1String("Text")) return QStringLiteral("10");
    if (typeWord == QLatin1String("Integer")) return QStringLiteral("4");
    if (typeWord == QLatin1String("Date")) return QStringLiteral("8");
    return {};
}

int columnType(const QString& typeWord) {
    if (typeWord == QLatin1String("Text")) return db::type::VarWChar;
    if (typeWord == QLatin1String("Integer")) return db::type::Integer;
    if (typeWord == QLatin1String("Date")) return db::type::Date;
    return 0;
}

QString listedTypeName(const QString& typeWord) {
    return typeWord == QLatin1String("Date") ? QStringLiteral("Date/Time") : typeWord;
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
    return name == name.trimmed() && db::SqlDialect::isValidFieldName(name) && !isReservedName(name);
}

} // namespace mirl::designer
