/*
 * Parses a connection string once, at construction, into an ordered list of key/value pairs, and
 * answers every lookup by scanning that list with keys compared without case. withValue and
 * forSQLiteFile go the other way: they rebuild text through join and quoted, which wrap a value in
 * just the cases where parseItems would otherwise cut or trim it, so the text they write reads
 * back as the same pairs. The embedded helpers read only the Provider and Data Source values.
 */
#include "platform/db/ConnectionString.h"

#include <QStringList>

namespace mirl::db {

namespace {

// Splits at ';' outside braces and quotes.
QList<QPair<QString, QString>> parseItems(const QString& text) {
    QList<QPair<QString, QString>> items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // key
        const qsizetype eq = text.indexOf(QLatin1Char('='), i);
        // The next ';' is looked up alongside '=' so that an item with no '=' is skipped: in
        // "a;b=1", semi is 1 and eq is 3, so "a" is dropped and parsing resumes at index 2.
        const qsizetype semi = text.indexOf(QLatin1Char(';'), i);
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            // an item without '=': skip it
            if (semi < 0) break;
            i = semi + 1;
            continue;
        }
        const QString key = text.mid(i, eq - i).trimmed();
        qsizetype j = eq + 1;
        // Blanks after '=' are skipped first, so "Driver= {x}" still opens a braced value.
        while (j < n && text.at(j).isSpace())
            ++j;
        QString value;
        // Example: "Driver={a}}b};X=1" gives the value "a}b", and parsing resumes at "X=1". A
        // brace that is never closed takes the rest of the text as the value.
        if (j < n && text.at(j) == QLatin1Char('{')) {
            // Inside braces "}}" stands for one "}", as ODBC writes it.
            for (++j; j < n; ++j) {
                if (text.at(j) != QLatin1Char('}')) {
                    value += text.at(j);
                } else if (j + 1 < n && text.at(j + 1) == QLatin1Char('}')) {
                    value += QLatin1Char('}');
                    ++j;
                } else {
                    ++j;
                    break;
                }
            }
            // Any text between the closing brace and the next ';' is thrown away.
            const qsizetype next = text.indexOf(QLatin1Char(';'), j);
            i = next < 0 ? n : next + 1;
        } else if (j < n && (text.at(j) == QLatin1Char('"') || text.at(j) == QLatin1Char('\''))) {
            const QChar close = text.at(j);
            // Quotes have no doubling escape: the value ends at the first matching quote, and a
            // missing one takes the rest of the text.
            const qsizetype end = text.indexOf(close, j + 1);
            if (end < 0) {
                value = text.mid(j + 1);
                j = n;
            } else {
                value = text.mid(j + 1, end - j - 1);
                j = end + 1;
            }
            const qsizetype next = text.indexOf(QLatin1Char(';'), j);
            i = next < 0 ? n : next + 1;
        } else {
            const qsizetype next = text.indexOf(QLatin1Char(';'), j);
            // A plain value loses its edge blanks, which is why quoted() wraps a value that has
            // any.
            value = (next < 0 ? text.mid(j) : text.mid(j, next - j)).trimmed();
            i = next < 0 ? n : next + 1;
        }
        // An item with an empty key is dropped, while duplicate keys are all kept in text order.
        if (!key.isEmpty()) items.append({key, value});
    }
    return items;
}

} // namespace

// text_ keeps the input exactly as given; items_ is parsed once so that later lookups never parse
// again.
ConnectionString::ConnectionString(const QString& text) : text_(text), items_(parseItems(text)) {}

bool ConnectionString::has(const QString& key) const {
    for (const auto& it : items_)
        if (it.first.compare(key, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QString ConnectionString::value(const QString& key) const {
    QString v;
    for (const auto& it : items_)
        if (it.first.compare(key, Qt::CaseInsensitive) == 0) v = it.second;
    return v;
}

QString ConnectionString::quoted(const QString& value) {
    // A ';' would end a plain value, a leading brace or quote would open a wrapped one, and edge
    // blanks would be trimmed by parseItems. Examples: " x" becomes "{ x}", and "a}b" becomes
    // "{a}}b}".
    const bool wrap = value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('}')) ||
                      value.startsWith(QLatin1Char('{')) || value.startsWith(QLatin1Char('"')) ||
                      value.startsWith(QLatin1Char('\'')) || value != value.trimmed();
    if (!wrap) return value;
    QString inner = value;
    inner.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + inner + QLatin1Char('}');
}

QString ConnectionString::join(const QList<QPair<QString, QString>>& items) {
    QStringList parts;
    for (const auto& it : items)
        parts << it.first + QLatin1Char('=') + quoted(it.second);
    return parts.join(QLatin1Char(';'));
}

QString ConnectionString::withValue(const QString& key, const QString& value) const {
    QList<QPair<QString, QString>> items;
    bool replaced = false;
    for (const auto& it : items_) {
        if (it.first.compare(key, Qt::CaseInsensitive) == 0) {
            // Only the first match keeps its place, now holding the new value, and later
            // duplicates are dropped, so value(key) then returns the new value.
            if (!replaced) items.append({it.first, value});
            replaced = true;
        } else {
            items.append(it);
        }
    }
    // An appended key keeps the caller's spelling.
    if (!replaced) items.append({key, value});
    return join(items);
}

bool ConnectionString::isEmbedded() const {
    const QString provider = value(QStringLiteral("Provider"));
    return provider.startsWith(QLatin1String("SQLite"), Qt::CaseInsensitive) ||
           provider.contains(QLatin1String("Microsoft.Jet"), Qt::CaseInsensitive);
}

QString ConnectionString::embeddedFile() const {
    QString file = value(QStringLiteral("Data Source"));
    file.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Example: with a Jet provider, "C:\data\x.MDB" becomes "C:/data/x.db". The size minus 4 cuts
    // the extension whatever its case.
    if (value(QStringLiteral("Provider")).contains(QLatin1String("Microsoft.Jet"), Qt::CaseInsensitive) &&
        file.endsWith(QLatin1String(".mdb"), Qt::CaseInsensitive))
        file = file.left(file.size() - 4) + QLatin1String(".db");
    return file;
}

QString ConnectionString::forSQLiteFile(const QString& file) {
    // The file goes through quoted() so that a path holding ';' or edge blanks reads back whole.
    return QStringLiteral("Provider=SQLite;Data Source=") + quoted(file);
}

} // namespace mirl::db
