#pragma once
// Connection strings: "key=value;key=value". Keys compare without case;
// values keep their case. A value may be wrapped in braces or quotes
// ("Driver={PostgreSQL Unicode}") to hold ';' or '='; inside braces "}}"
// stands for one '}'.

#include <QList>
#include <QPair>
#include <QString>

namespace mirl::db {

class ConnectionString {
public:
    explicit ConnectionString(const QString& text = QString());

    const QString& text() const { return text_; }
    bool has(const QString& key) const;
    QString value(const QString& key) const; // "" when missing; the last one wins
    const QList<QPair<QString, QString>>& items() const { return items_; }

    // The text with `key` set to `value` (replaced in place, or appended).
    QString withValue(const QString& key, const QString& value) const;

    // The embedded kind: Provider=SQLite, or a Microsoft.Jet provider read the same way.
    bool isEmbedded() const;
    // The file of the embedded kind ("Data Source"), with "/" separators; a
    // Jet ".mdb" file name stands for the SQLite file with the extension ".db".
    QString embeddedFile() const;

    // "Provider=SQLite;Data Source=<file>"
    static QString forSQLiteFile(const QString& file);

    // A value as it is written after "key=": in braces, with each '}'
    // doubled, when it holds ';' or '}', starts with a brace or quote, or has
    // blanks at either end; else as it stands.
    static QString quoted(const QString& value);
    // "key=value;key=value", each value through quoted().
    static QString join(const QList<QPair<QString, QString>>& items);

private:
    QString text_;
    QList<QPair<QString, QString>> items_;
};

} // namespace mirl::db
