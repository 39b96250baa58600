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
        const qsizetype semi = text.indexOf(QLatin1Char(';'), i);
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            // an item without '=': skip it
            if (semi < 0) break;
            i = semi + 1;
            continue;
        }
        const QString key = text.mid(i, eq - i).trimmed();
        qsizetype j = eq + 1;
        while (j < n && text.at(j).isSpace())
            ++j;
        QString value;
        if (j < n && (text.at(j) == QLatin1Char('{') || text.at(j) == QLatin1Char('"') ||
                      text.at(j) == QLatin1Char('\''))) {
            const QChar close = text.at(j) == QLatin1Char('{') ? QLatin1Char('}') : text.at(j);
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
            value = (next < 0 ? text.mid(j) : text.mid(j, next - j)).trimmed();
            i = next < 0 ? n : next + 1;
        }
        if (!key.isEmpty()) items.append({key, value});
    }
    return items;
}

} // namespace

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

QString ConnectionString::withValue(const QString& key, const QString& value) const {
    auto item = [](const QString& k, const QString& v) {
        const bool wrap = v.contains(QLatin1Char(';')) || v.startsWith(QLatin1Char('{')) ||
                          v.startsWith(QLatin1Char('"')) || v.startsWith(QLatin1Char('\''));
        return k + QLatin1Char('=') + (wrap ? QLatin1Char('{') + v + QLatin1Char('}') : v);
    };
    QStringList parts;
    bool replaced = false;
    for (const auto& it : items_) {
        if (it.first.compare(key, Qt::CaseInsensitive) == 0) {
            if (!replaced) parts << item(it.first, value);
            replaced = true;
        } else {
            parts << item(it.first, it.second);
        }
    }
    if (!replaced) parts << item(key, value);
    return parts.join(QLatin1Char(';'));
}

bool ConnectionString::isEmbedded() const {
    const QString provider = value(QStringLiteral("Provider"));
    return provider.startsWith(QLatin1String("SQLite"), Qt::CaseInsensitive) ||
           provider.contains(QLatin1String("Microsoft.Jet"), Qt::CaseInsensitive);
}

QString ConnectionString::embeddedFile() const {
    QString file = value(QStringLiteral("Data Source"));
    file.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (value(QStringLiteral("Provider")).contains(QLatin1String("Microsoft.Jet"), Qt::CaseInsensitive) &&
        file.endsWith(QLatin1String(".mdb"), Qt::CaseInsensitive))
        file = file.left(file.size() - 4) + QLatin1String(".db");
    return file;
}

QString ConnectionString::forSQLiteFile(const QString& file) {
    // Braces keep a ';' inside the file name from ending the item.
    if (file.contains(QLatin1Char(';')) || file.startsWith(QLatin1Char('{')))
        return QStringLiteral("Provider=SQLite;Data Source={") + file + QLatin1Char('}');
    return QStringLiteral("Provider=SQLite;Data Source=") + file;
}

} // namespace mirl::db
