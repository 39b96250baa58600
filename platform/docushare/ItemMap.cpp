/*
 * Maps item addresses to numbers in an SQLite table. numberOf finds or adds one address, numbersOf
 * does the same for a list inside one transaction, and urlOf turns a number back into its address.
 */
#include "platform/docushare/ItemMap.h"

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/settings/Registry.h"

#include <QDir>
#include <QFileInfo>

namespace mirl::docushare {

ItemMap::ItemMap(const QString& file) : conn_(std::make_unique<db::Connection>()) {
    // The file's folder is created first, so a fresh settings folder does not stop the open.
    QDir().mkpath(QFileInfo(file).absolutePath());
    conn_->openEmbedded(file, true);
    // AUTOINCREMENT stops SQLite from giving a removed row's number to a new address. UNIQUE lets
    // each address hold only one row.
    conn_->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS items ("
                               "number INTEGER PRIMARY KEY AUTOINCREMENT, url TEXT NOT NULL UNIQUE)"));
}

ItemMap::~ItemMap() = default;

qint64 ItemMap::numberOf(const QString& url) {
    const QVariant known = conn_->scalar(QStringLiteral("SELECT number FROM items WHERE url = ?"), {url});
    if (!known.isNull()) return known.toLongLong();
    // Another run of the program may have added it meanwhile: the unique
    // address keeps one number.
    conn_->exec(QStringLiteral("INSERT OR IGNORE INTO items (url) VALUES (?)"), {url});
    // The second read returns either the row just inserted or the one another run inserted first.
    return conn_->scalar(QStringLiteral("SELECT number FROM items WHERE url = ?"), {url}).toLongLong();
}

QList<qint64> ItemMap::numbersOf(const QStringList& urls) {
    // One commit for a whole listing, not one per new item.
    db::Transaction txn(*conn_);
    QList<qint64> numbers;
    numbers.reserve(urls.size());
    // The numbers come back in the order of the addresses given.
    for (const QString& url : urls)
        numbers << numberOf(url);
    txn.commit();
    return numbers;
}

std::optional<QString> ItemMap::urlOf(qint64 number) {
    const QVariant url = conn_->scalar(QStringLiteral("SELECT url FROM items WHERE number = ?"), {number});
    // An unknown number gives nullopt rather than an empty address.
    if (url.isNull()) return std::nullopt;
    return url.toString();
}

QString ItemMap::defaultFile() {
    return settings::Registry::userDir() + QStringLiteral("/docushare-items.db");
}

} // namespace mirl::docushare
