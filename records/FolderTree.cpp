/*
 * Turns tree node keys into kinds and numbers and back, reads the folder and document rows the
 * tree lists, and decides menu states, drop targets and progress text. The two readers build their
 * SQL from the column lists core gives and leave each list in link.SharedSQL. folderNode and
 * folderNodes share folderRows, so a single folder is filtered and formatted exactly as in the
 * full listing. The rights, menu and drop rules depend only on the keys and rights passed in, with
 * no database access.
 */
#include "records/FolderTree.h"

#include "core/Session.h"
#include "core/fields/FieldLists.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"

#include <algorithm>
#include <cmath>

namespace mirl::records {

// Only the first character counts: "Root" and any other key starting with 'R' are Root, "F26" is
// Folder, "D1043" is Document.
NodeKind kindOfKey(const QString& key) {
    if (key.isEmpty()) return NodeKind::None;
    switch (key.at(0).unicode()) {
    case 'R':
        return NodeKind::Root;
    case 'F':
        return NodeKind::Folder;
    case 'D':
        return NodeKind::Document;
    default:
        return NodeKind::Other;
    }
}

// Everything after the first character is read as an integer: "F26" gives 26, while a non-numeric
// tail such as "Fx" gives 0, as does a root or empty key.
qint32 numberOfKey(const QString& key) {
    const NodeKind k = kindOfKey(key);
    if (k != NodeKind::Folder && k != NodeKind::Document) return 0;
    return key.mid(1).toInt();
}

QString folderKey(qint32 mainID) {
    return QStringLiteral("F%1").arg(mainID);
}

QString documentKey(qint32 docID) {
    return QStringLiteral("D%1").arg(docID);
}

namespace {

// The folders that are not archived and `where` selects ("MainID > ?").
db::Recordset folderRows(core::Link& link, const QString& where, const QVariant& value, int limit) {
    db::Connection& conn = link.sharedConn();
    const QString list = core::GetFolderFieldList(link);
    // The list is stored in SharedSQL for the caller before the query runs.
    link.SharedSQL = list;
    // An empty column list selects every column, and folders the archive test matches are left
    // out. MainID order lets a caller page by passing the last MainID it got as `after`.
    QString sql = QStringLiteral("select %1 from tblMain where %2 and not %3 order by MainID")
                      .arg(list.isEmpty() ? QStringLiteral("*") : list, where,
                           core::archivedFolderTest(QStringLiteral("tblMain.MainID")));
    // A limit of zero or less appends no limit clause, so every matching folder comes back.
    if (limit > 0) sql += conn.dialect().limit(limit);
    return conn.query(sql, {value});
}

} // namespace

std::optional<NodeRow> folderNode(core::Link& link, qint32 mainID) {
    const db::Recordset rs = folderRows(link, QStringLiteral("MainID = ?"), mainID, 0);
    if (rs.recordCount() == 0) return std::nullopt;
    // Column 0 is read as the folder's MainID.
    return NodeRow{rs.valueAt(0, 0).toInt(), core::folderEntryText(rs, 0)};
}

QList<NodeRow> folderNodes(core::Link& link, qint32 after, int limit) {
    // One statement: a probe per folder costs a round trip each, which a
    // database of many folders feels.
    const db::Recordset rs = folderRows(link, QStringLiteral("MainID > ?"), after, limit);
    QList<NodeRow> rows;
    rows.reserve(rs.recordCount());
    for (int r = 0; r < rs.recordCount(); ++r)
        rows.append({rs.valueAt(r, 0).toInt(), core::folderEntryText(rs, r)});
    return rows;
}

QList<NodeRow> documentNodes(core::Link& link, qint32 mainID, const QDate& today) {
    db::Connection& conn = link.sharedConn();
    const QString list = core::GetDocFieldListAliased(link);
    link.SharedSQL = list;
    // Expired: a date on or before today, whatever its time of day. The file
    // kind keeps dates as text, so the day after is compared as a bare day.
    const QDate after = today.addDays(1);
    // PostgreSQL gets the dialect's date value; other databases get the ISO text of the day,
    // compared as text.
    const QVariant dayAfter = conn.dialect().isPostgres() ? conn.dialect().dateValue(after)
                                                          : QVariant(after.toString(Qt::ISODate));
    const QString notExpired = QStringLiteral(
        "not exists (select 1 from tblArch a where a.MainID = d.MainID and a.DocID = d.DocID and a.ExpDate < ?)");
    // Without document fields every version is listed, as the tree always did.
    const QString sql =
        list.isEmpty()
            ? QStringLiteral("select * from tblDocuments as d where d.MainID = ? and ") + notExpired
            : QStringLiteral("select %1 from tblDocuments as d, tblVerLatest as v where d.MainID = v.MainID and "
                             "d.DocID = v.DocID and d.MainID = ? and %2")
                  .arg(list, notExpired);
    // Parameters bind in order, the folder number first and the day after second, matching the two
    // placeholders of both statement shapes.
    const db::Recordset rs = conn.query(sql, {mainID, dayAfter});
    QList<NodeRow> rows;
    rows.reserve(rs.recordCount());
    // When no DocID column comes back, the negative index falls back to column 0.
    const int docColumn = std::max(0, rs.fieldIndex(QStringLiteral("DocID")));
    for (int r = 0; r < rs.recordCount(); ++r)
        rows.append({rs.valueAt(r, docColumn).toInt(), core::fieldsText(rs, r, 2)});
    // The sort is stable, so documents whose texts differ only in case keep the order the query
    // gave.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const NodeRow& a, const NodeRow& b) { return lessByText(a.text, b.text); });
    return rows;
}

bool lessByText(const QString& a, const QString& b) {
    // Case-insensitive: "acme" and "ACME" compare equal, so neither is less.
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

// ---- Menu entries ----------------------------------------------------------

Rights rightsOf(const core::Rights& rights, bool viewer) {
    return {rights.PermAdmin, rights.PermAdd, rights.PermDel, rights.PermEdit, viewer};
}

QList<MenuChange> DisableMenus(NodeKind kind, const Rights& r) {
    // Admin counts as both the add and the delete right here; the edit right is not consulted.
    const bool addRight = r.admin || r.add;
    const bool delRight = r.admin || r.del;
    const bool none = kind == NodeKind::None, root = kind == NodeKind::Root, folder = kind == NodeKind::Folder,
               doc = kind == NodeKind::Document;
    // Other kinds return an empty list, which leaves every entry as it was.
    if (!none && !root && !folder && !doc) return {};
    // Example: a folder node with the add right but not delete enables mnuFolders, mnuEdit,
    // mnuView and mnuAddDoc and disables the other six.
    QList<MenuChange> out{
        {QStringLiteral("mnuFolders"), root || folder},
        {QStringLiteral("mnuAdd"), root && addRight},
        {QStringLiteral("mnuEdit"), folder},
        {QStringLiteral("mnuDelete"), (root || folder) && delRight},
        {QStringLiteral("mnuView"), folder},
        {QStringLiteral("mnuDocs"), doc},
        {QStringLiteral("mnuAddDoc"), (folder || doc) && addRight},
        {QStringLiteral("mnuEditDoc"), doc},
        {QStringLiteral("mnuDeleteDoc"), doc && delRight},
        {QStringLiteral("mnuClose"), none || root},
    };
    // The viewer switches are appended after the ten, so mnuAdd and three others occur twice with
    // false last, and mnuRefresh appears only here.
    if (r.viewer)
        for (const char* entry : {"mnuAdd", "mnuDelete", "mnuRefresh", "mnuAddDoc", "mnuDeleteDoc"})
            out.append({QString::fromLatin1(entry), false});
    return out;
}

bool mayEdit(const Rights& r) {
    // The viewer edition blocks editing even for an admin.
    return !r.viewer && (r.admin || r.edit);
}

bool mayMove(const Rights& r) {
    return mayEdit(r);
}

// ---- Drops -----------------------------------------------------------------

qint32 dropTarget(const NodeRef& dragged, const NodeRef& target) {
    const NodeKind from = kindOfKey(dragged.key);
    const NodeKind onto = kindOfKey(target.key);
    // Only folders and documents can be dragged or targeted, so the root and the empty key are
    // refused here.
    if (from != NodeKind::Folder && from != NodeKind::Document) return 0;
    if (onto != NodeKind::Folder && onto != NodeKind::Document) return 0;
    if (target.key == dragged.key) return 0;
    // Dropping onto the dragged node's own parent would move nothing.
    if (target.key == dragged.parentKey) return 0;
    // A document dropped on a sibling document would target its own folder.
    if (from == NodeKind::Document && target.parentKey == dragged.parentKey) return 0;
    // A folder with zero children has no documents loaded, so there is nothing to move.
    if (from == NodeKind::Folder && dragged.children == 0) return 0;
    // By identity: a document of another folder with the same caption is a
    // fair target.
    if (from == NodeKind::Folder && target.parentKey == dragged.key) return 0;
    // A folder target gives its own number and a document target gives its parent folder's:
    // dragging D5 onto D9 under F3 gives 3.
    return onto == NodeKind::Folder ? numberOfKey(target.key) : numberOfKey(target.parentKey);
}

QString progressText(int value, int maximum) {
    // A maximum of zero or less gives empty text and avoids dividing by zero.
    if (maximum <= 0) return QString();
    // nearbyint rounds halves to the even neighbour in the default mode.
    const double pct = std::nearbyint(double(value) / double(maximum) * 100.0);
    return QString::number(qint64(pct)) + QLatin1Char('%');
}

} // namespace mirl::records
