#pragma once
// Running a search statement and turning its rows into the result list's
// hits. Plain code: it runs on whatever thread owns the connection.

#include "search/SearchQuery.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace mirl::db {
class Connection;
}

namespace mirl::search {

struct Hit {
    bool document = false; // a document hit, else a folder hit
    qint32 id = 0;         // DocID or MainID
    bool marked = false;   // archived (see SearchQuery.h)
    QStringList cells;     // one text per result column

    // "F26" / "D7": what the list keeps and the hand-over reads.
    QString key() const;
    // "Folder", "ArchFol" (marked folder) or "Doc".
    QString tag() const;
    // Small icon: "Closed", or "ArchFol" when marked.
    QString icon() const;
};

// Runs the statement; `columns` is the number of result columns the
// statement was built for.
QList<Hit> runSearch(db::Connection& conn, const Statement& statement, bool folders, int columns);

// The values of a pick list: trimmed texts in the statement's order; Null
// values are left out, and empty ones too unless `keepEmpty`.
QStringList readPickList(db::Connection& conn, const Statement& statement, bool keepEmpty);

// The folder a document hit belongs to; 0 when the document is gone.
qint32 folderOfDocument(db::Connection& conn, qint32 docID);

} // namespace mirl::search
