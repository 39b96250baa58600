#include "core/store/RowNames.h"

#include "core/store/RowPaths.h"
#include "platform/db/Connection.h"
#include "platform/db/Schema.h"
#include "platform/db/SqlDialect.h"

#include <QHash>
#include <QVariantList>

namespace mirl::core {

namespace {

// Values or patterns one statement asks for at most.
constexpr qsizetype kPerStatement = 100;

// A LIKE pattern ("!" escaping) for any text holding `part`.
QString holding(const QString& part) {
    QString pattern;
    pattern.reserve(part.size() + 4);
    pattern += QLatin1Char('%');
    for (const QChar c : part) {
        if (c == QLatin1Char('!') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            pattern += QLatin1Char('!');
        pattern += c;
    }
    pattern += QLatin1Char('%');
    return pattern;
}

} // namespace

QSet<int> namedByRows(db::Connection& conn, const QStringList& files, bool store, const QSet<qint32>& apart,
                      QHash<int, qint32>* by) {
    QSet<int> named;
    QHash<QString, QList<int>> open; // each file not yet found named, by its key
    for (int i = 0; i < files.size(); ++i)
        if (!files[i].isEmpty()) open[namedFileKey(files[i])] << i;
    // Decided by the path the program reads, whatever the statement matched:
    // a row is DocID, ImagePath, ObjectPath.
    const auto take = [&](const QVariantList& row) {
        const qint32 doc = row[0].toInt();
        if (!apart.isEmpty() && apart.contains(doc)) return true;
        for (qsizetype c = 1; c < (store ? row.size() : 2); ++c) {
            if (row[c].isNull()) continue;
            const auto at = open.constFind(namedFileKey(namedPath(row[c].toString())));
            if (at == open.constEnd()) continue;
            for (const int i : *at) {
                named.insert(i);
                if (by) by->insert(i, doc);
            }
            open.erase(at);
        }
        return !open.isEmpty();
    };

    // A row that spells its path as the program writes it ("<folder>/<name>",
    // or with "\" throughout) is found by the index on ImagePath.
    QStringList asked;
    for (auto it = open.cbegin(); it != open.cend(); ++it) {
        const QString& file = files[it->first()];
        asked << file << QString(file).replace(QLatin1Char('/'), QLatin1Char('\\'));
    }
    for (qsizetype at = 0; at < asked.size() && !open.isEmpty(); at += kPerStatement) {
        const QStringList part = asked.mid(at, kPerStatement);
        conn.forEachRow(QStringLiteral("SELECT DocID, ImagePath, ObjectPath FROM tblDocPath "
                                       "WHERE ImagePath IN (%1)")
                            .arg(QStringList(part.size(), QStringLiteral("?")).join(QLatin1Char(','))),
                        QVariantList(part.cbegin(), part.cend()), take);
    }
    if (open.isEmpty()) return named;

    // Any other spelling is one of the few rows the index of odd spellings
    // holds. Such a spelling holds each part of the path it names (cleaning
    // only drops parts), letter case aside: of those rows, the ones holding
    // the file's name, or, for several files of one folder, the folder's
    // name, are read and judged here.
    QHash<QString, int> perFolder;
    for (auto it = open.cbegin(); it != open.cend(); ++it)
        ++perFolder[files[it->first()].section(QLatin1Char('/'), 0, -2)];
    QStringList parts;
    QSet<QString> partKeys;
    for (auto it = open.cbegin(); it != open.cend(); ++it) {
        const QString& file = files[it->first()];
        const QString folder = file.section(QLatin1Char('/'), 0, -2);
        const QString part = !folder.isEmpty() && perFolder.value(folder) > 1
                                 ? folder.section(QLatin1Char('/'), -1)
                                 : file.section(QLatin1Char('/'), -1);
        if (!partKeys.contains(namedFileKey(part))) {
            partKeys.insert(namedFileKey(part));
            parts << part;
        }
    }
    const auto like = [&](const QString& column) {
        return conn.dialect().ciLike(column) + QStringLiteral(" ESCAPE '!'");
    };
    const QString one = store ? like(QStringLiteral("ImagePath")) + QStringLiteral(" OR ") +
                                    like(QStringLiteral("ObjectPath"))
                              : like(QStringLiteral("ImagePath"));
    const QString spelt = db::schema::oddlySpeltPaths();
    for (qsizetype at = 0; at < parts.size() && !open.isEmpty(); at += kPerStatement) {
        const QStringList part = parts.mid(at, kPerStatement);
        QStringList where;
        QVariantList values;
        for (const QString& p : part) {
            where << QLatin1Char('(') + one + QLatin1Char(')');
            values << holding(p);
            if (store) values << holding(p);
        }
        conn.forEachRow(
            QStringLiteral("SELECT DocID, ImagePath, ObjectPath FROM tblDocPath WHERE %1 AND (%2)")
                .arg(spelt, where.join(QStringLiteral(" OR "))),
            values, take);
    }
    return named;
}

} // namespace mirl::core
