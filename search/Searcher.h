#pragma once
// What the search window does without its window: the fields its rows
// offer and the columns of its list, the values of a pick list, the
// statement of its criteria, the run of that statement on a connection of
// its own (on the window's worker thread), and the folder a hit opens. The
// window (frmSearch) owns one Searcher, runs it and settles its outcomes.

#include "core/Outcome.h"
#include "search/SearchQuery.h"
#include "search/SearchRun.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace mirl::core {
class Session;
}

namespace mirl::search {

class Searcher {
public:
    // What a kind of search offers.
    struct Fields {
        QStringList choices; // the fields of the criteria rows
        QStringList columns; // the list's columns
    };

    explicit Searcher(core::Session& s);

    // A folder search offers the folder fields and lists them; a document
    // search offers the document fields and lists the first folder field
    // before them. The failure's box names its source.
    core::Result<Fields> LoadSearchFields(bool folders);
    // The folder row's fields; "LoadFolFields: ..." on failure.
    core::Result<QStringList> LoadFolFields();
    // The values of a row's pick list (none that are empty); the failure's
    // box names its source.
    core::Result<QStringList> PopulateDropdown(const QString& field, bool folders);
    // The values of the folder row's pick list, empty ones included; a
    // failure leaves it empty and is only logged.
    QStringList PopulateFolderList(const QString& field);

    // The statement of the criteria: of folders or latest documents, or of
    // the documents within the folders the folder row names; "" after the
    // box "BuildSQL: ..." / "BuildSQLFol: ..." when it cannot be built.
    core::Result<Statement> BuildSQL(const SearchRequest& request);
    core::Result<Statement> BuildSQLFol(const SearchRequest& request);
    // The statement a search runs (BuildSQLFol when a document search uses
    // its folder row, else BuildSQL), kept in SharedSQL.
    core::Result<Statement> statement(const SearchRequest& request);
    // The connection a run opens its own of.
    QString connectionString();
    // Runs the statement on a connection of its own to `connectionString`;
    // any thread. The failure's box gives its number, source and text.
    static core::Result<QList<Hit>> run(const QString& connectionString, const Statement& statement, bool folders,
                                        int columns);

    // Opens the hit `key` ("F<MainID>" or "D<DocID>"): the folder becomes
    // the current one; the document to show, 0 for a folder. Nothing for a
    // key that names no hit; a failure is told.
    core::Result<std::optional<qint32>> open(const QString& key);

private:
    core::Result<Statement> build(const SearchRequest& request, bool withinFolders);

    core::Session& s_;
};

} // namespace mirl::search
