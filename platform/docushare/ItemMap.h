#pragma once
// The numbers of a server's items, kept on this workstation: each item
// address gets a number the first time it is seen and keeps it for good, so
// that a number names the same item in every run. One small SQLite file
// serves every server the user logs on to.

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace mirl::db {
class Connection;
}

namespace mirl::docushare {

class ItemMap {
public:
    // Opens (creating) the map file; throws MirlError when it cannot.
    explicit ItemMap(const QString& file);
    ~ItemMap();

    // The number of an item address (created when new).
    qint64 numberOf(const QString& url);
    // The numbers of many addresses, in one transaction.
    QList<qint64> numbersOf(const QStringList& urls);
    // The address a number stands for.
    std::optional<QString> urlOf(qint64 number);

    // <user settings folder>/docushare-items.db
    static QString defaultFile();

private:
    std::unique_ptr<db::Connection> conn_;
};

} // namespace mirl::docushare
