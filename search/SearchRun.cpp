/*
 * Runs a built statement and turns its rows into Hits, reads pick-list values, and looks up a
 * document's folder. runSearch depends on the column layout the SearchQuery statements produce:
 * the id column or columns first, then the result columns, then the archive mark last.
 */
#include "search/SearchRun.h"

#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

namespace mirl::search {

QString Hit::key() const {
    // Example: id 42 gives "D42" for a document and "F42" for a folder, so keys of the two kinds
    // never collide.
    return (document ? QLatin1Char('D') : QLatin1Char('F')) + QString::number(id);
}

QString Hit::tag() const {
    if (document) return QStringLiteral("Doc");
    return marked ? QStringLiteral("ArchFol") : QStringLiteral("Folder");
}

QString Hit::icon() const {
    // The image ignores document, so a document hit shows a folder image in column 0, the archived
    // one when marked.
    return marked ? QStringLiteral("ArchFol") : QStringLiteral("Closed");
}

QList<Hit> runSearch(db::Connection& conn, const Statement& statement, bool folders, int columns) {
    const db::Recordset rs = conn.query(statement.sql, statement.values);
    // Folder rows: MainID, the columns, the mark; document rows: DocID,
    // MainID, the columns, the mark.
    const int first = folders ? 1 : 2;
    // Example: a document search with 3 columns reads its cells from indexes 2 to 4 and the mark
    // from 5.
    const int mark = first + columns;
    QList<Hit> hits;
    hits.reserve(rs.recordCount());
    for (int row = 0; row < rs.recordCount(); ++row) {
        Hit h;
        h.document = !folders;
        h.id = rs.valueAt(row, 0).toInt();
        // Any mark other than 1, Null included, counts as unmarked.
        h.marked = rs.valueAt(row, mark).toInt() == 1;
        h.cells.reserve(columns);
        for (int c = first; c < mark; ++c)
            h.cells << valueText(rs.valueAt(row, c));
        hits << std::move(h);
    }
    return hits;
}

QStringList readPickList(db::Connection& conn, const Statement& statement, bool keepEmpty) {
    const db::Recordset rs = conn.query(statement.sql, statement.values);
    QStringList values;
    for (int row = 0; row < rs.recordCount(); ++row) {
        const QVariant v = rs.valueAt(row, 0);
        if (v.isNull()) continue;
        // Null is always dropped, and an empty string only when keepEmpty is false. The check
        // comes before trimming, so a value of only spaces is kept as "", and trimming can turn
        // distinct values into duplicates.
        if (!keepEmpty && v.toString().isEmpty()) continue;
        values << valueText(v).trimmed();
    }
    return values;
}

qint32 folderOfDocument(db::Connection& conn, qint32 docID) {
    const QVariant mainID =
        conn.scalar(QStringLiteral("select MainID from tblDocuments where DocID = ?"), {docID});
    // A DocID with no row yields 0.
    return mainID.isNull() ? 0 : mainID.toInt();
}

} // namespace mirl::search
