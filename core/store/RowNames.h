#pragma once
// Which files of a tree the rows of tblDocPath name, each row's path read as
// the program reads it (namedPath): what a sweep or a removal may delete is
// only what no row names in any spelling a reader would open.

#include <QHash>
#include <QSet>
#include <QStringList>

namespace mirl::db {
class Connection;
} // namespace mirl::db

namespace mirl::core {

// Which of `files` (paths below one tree, as namedPath gives them) some row
// names: the indices of those in `files`. The image store's files (`store`)
// are named by ImagePath or ObjectPath, an archive tree's by ImagePath.
// Asked of the rows as they are now, through the index on ImagePath and the
// index of odd spellings (db::schema::oddlySpeltPaths), never by reading
// every row; throws MirlError when they cannot be read.
// The rows of the documents in `apart` are not asked (an archive run has
// their files in hand elsewhere). With `by`, each file found named gets a
// document whose row names it (0 for a row of no document).
QSet<int> namedByRows(db::Connection& conn, const QStringList& files, bool store,
                      const QSet<qint32>& apart = {}, QHash<int, qint32>* by = nullptr);

} // namespace mirl::core
