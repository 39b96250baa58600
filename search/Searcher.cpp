/*
 * Carries out the search window's database work and turns each failure into an outcome that the
 * window settles. Every method except run works on the session's shared connection, and several
 * first close the session's open recordset through CloseRS. Field lists and pick lists come from
 * the names readFieldNames returns. Statements come from BuildSQL or BuildSQLFol, and statement
 * also keeps the text in SharedSQL. run alone opens a connection of its own from a string, so it
 * touches no session state and can run off the window's thread. open turns a hit key into the
 * current folder and the document to show.
 */
#include "search/Searcher.h"

#include "core/Recordsets.h"
#include "core/Session.h"
#include "platform/db/Connection.h"

#include <QLoggingCategory>

namespace mirl::search {
namespace {
Q_LOGGING_CATEGORY(lcSearch, "mirl.search")

// The failure being handled (inside a catch block only).
MirlError searcherFailure() {
    return currentError(QStringLiteral("frmSearch"), QStringLiteral("Unknown failure"));
}

// Wraps a failure in a failed outcome whose message box shows `text` with only an OK button.
core::Outcome told(const MirlError& e, const QString& text) {
    return core::Outcome::failed(e, {text, ui::vbOKOnly});
}

} // namespace

Searcher::Searcher(core::Session& s) : s_(s) {}

// Example: with folder fields A, B and document fields X, Y, a document search offers X, Y and
// lists the columns A, X, Y, while a folder search both offers and lists A, B. Any exception
// becomes a box that names its source.
core::Result<Searcher::Fields> Searcher::LoadSearchFields(bool folders) {
    try {
        core::CloseRS(s_.link);
        const FieldNames names = readFieldNames(s_.link.sharedConn());
        Fields out;
        if (folders) {
            out.choices = names.folder;
            out.columns = names.folder;
        } else {
            // With no folder fields, the document columns get no leading folder column.
            if (!names.folder.isEmpty()) out.columns << names.folder.first();
            out.choices = names.doc;
            out.columns << names.doc;
        }
        return {out, {}};
    } catch (...) {
        const MirlError e = searcherFailure();
        return {{}, told(e, sourceNumberDescription(e))};
    }
}

// Unlike its neighbours it catches only MirlError and does not close the recordset first, so any
// other exception leaves this method.
core::Result<QStringList> Searcher::LoadFolFields() {
    try {
        return {readFieldNames(s_.link.sharedConn()).folder, {}};
    } catch (const MirlError& e) {
        return {{}, told(e, QStringLiteral("LoadFolFields: ") + numberDescription(e))};
    }
}

core::Result<QStringList> Searcher::PopulateDropdown(const QString& field, bool folders) {
    try {
        core::CloseRS(s_.link);
        db::Connection& conn = s_.link.sharedConn();
        // keepEmpty is false here, so empty values are dropped; PopulateFolderList keeps them.
        return {readPickList(conn, pickListStatement(conn.dialect(), readFieldNames(conn), field, folders), false), {}};
    } catch (...) {
        const MirlError e = searcherFailure();
        return {{}, told(e, sourceNumberDescription(e))};
    }
}

// Returns a plain list rather than a Result, so a failure is logged under mirl.search, yields an
// empty list and shows no box.
QStringList Searcher::PopulateFolderList(const QString& field) {
    try {
        core::CloseRS(s_.link);
        db::Connection& conn = s_.link.sharedConn();
        return readPickList(conn, pickListStatement(conn.dialect(), readFieldNames(conn), field, true), true);
    } catch (...) {
        // The list stays empty; the window stays usable.
        qCWarning(lcSearch) << "folder pick list:" << searcherFailure().description();
        return {};
    }
}

// Shared by BuildSQL and BuildSQLFol. On failure the statement is default-constructed and the box
// text carries the builder's name as a prefix, e.g. "BuildSQLFol: " followed by source, number and
// description.
core::Result<Statement> Searcher::build(const SearchRequest& request, bool withinFolders) {
    try {
        db::Connection& conn = s_.link.sharedConn();
        const FieldNames fields = readFieldNames(conn);
        return {withinFolders ? search::BuildSQLFol(conn.dialect(), fields, request)
                              : search::BuildSQL(conn.dialect(), fields, request),
                {}};
    } catch (...) {
        const MirlError e = searcherFailure();
        return {{}, told(e, (withinFolders ? QStringLiteral("BuildSQLFol") : QStringLiteral("BuildSQL")) +
                                QStringLiteral(": ") + sourceNumberDescription(e))};
    }
}

core::Result<Statement> Searcher::BuildSQL(const SearchRequest& request) {
    return build(request, false);
}

core::Result<Statement> Searcher::BuildSQLFol(const SearchRequest& request) {
    return build(request, true);
}

core::Result<Statement> Searcher::statement(const SearchRequest& request) {
    // The within-folders builder is used only for a document search whose folder row is in use; a
    // folder search always takes BuildSQL.
    core::Result<Statement> st = build(request, !request.folders && request.folderRowInUse());
    // SharedSQL changes only when the statement has text, so a failed build keeps the previous
    // value.
    if (!st.value.sql.isEmpty()) s_.link.SharedSQL = st.value.sql;
    return st;
}

QString Searcher::connectionString() {
    return s_.link.sharedConn().connectionString();
}

// Static and given only a string, so it can run on a worker thread: the connection is local,
// opened here and released when the call returns. The failure text reads "number - source -
// description".
core::Result<QList<Hit>> Searcher::run(const QString& connectionString, const Statement& statement, bool folders,
                                       int columns) {
    try {
        db::Connection conn;
        conn.open(connectionString);
        return {runSearch(conn, statement, folders, columns), {}};
    } catch (...) {
        const MirlError e = searcherFailure();
        return {{}, told(e, QStringLiteral("%1 - %2 - %3").arg(e.number()).arg(e.source(), e.description()))};
    }
}

// The first character picks the kind and the rest is the ID. "D7" makes the folder holding
// document 7 current and returns 7; "F26" makes folder 26 current and returns 0. Any leading
// letter other than D is treated as a folder. A tail that is not a number returns nothing and no
// failure.
core::Result<std::optional<qint32>> Searcher::open(const QString& key) {
    bool ok = false;
    const qint32 n = key.mid(1).toInt(&ok);
    if (!ok) return {std::nullopt, {}};
    try {
        if (key.startsWith(QLatin1Char('D'))) {
            core::CloseRS(s_.link);
            // folderOfDocument gives 0 for a document that is gone, so the current folder becomes
            // 0 while the document ID is still returned.
            s_.handover.CurrentMainID = folderOfDocument(s_.link.sharedConn(), n);
            return {n, {}};
        }
        s_.handover.CurrentMainID = n;
        return {0, {}};
    } catch (...) {
        return {std::nullopt, core::Outcome::failed(QStringLiteral("ListView1_DblClick"), searcherFailure(),
                                                    core::Outcome::Form::SourceNumberDescription)};
    }
}

} // namespace mirl::search
