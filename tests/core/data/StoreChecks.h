#pragma once
// What every writer of documents, versions and files must leave true, as
// lists of the rows that break it (empty when all holds).

#include <QString>
#include <QStringList>

namespace mirl::db {
class Connection;
}

namespace mirl::test {

// Every document has one version row; (chain, number) is unique; every
// chain has one latest row naming its highest version; all versions of a
// chain and its latest row carry one folder.
QStringList chainViolations(db::Connection& conn);

// Every file row's file exists inside the store (or, archived, inside its
// archive tree).
QStringList fileViolations(db::Connection& conn, const QString& storeRoot);

} // namespace mirl::test
