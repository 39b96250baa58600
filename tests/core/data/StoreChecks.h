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
// archive tree), with the mode every new file of the store gets, whatever
// wrote it: other accounts sharing the store can read it.
QStringList fileViolations(db::Connection& conn, const QString& storeRoot);

// Files in the store's folders that no file row names (hidden files of
// the program's own, its lock files and markers, aside).
QStringList unnamedFiles(db::Connection& conn, const QString& storeRoot);

// A file's permission bits in octal ("644"), and those a new file of the
// store gets under the current umask.
QString modeOf(const QString& path);
QString storeMode();

} // namespace mirl::test
