/*
 * Builds and runs the SQL for a folder's row, its expiry and retention rows, and its document
 * grid, returning a recordset, a scalar or a list read from one. Field lists arrive as ready SQL
 * text and are spliced into the statement, while keys and values are bound. The empty-result
 * helpers run the same column lists with a key of 0, so their columns match the filled queries.
 */
#include "core/records/FolderRecords.h"

#include "core/Session.h"
#include "core/fields/FieldLists.h"
#include "platform/db/CommandLock.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlDialect.h"

#include <QDateTime>

namespace mirl::core {

namespace {

// The latest version of each document of a folder.
QString folderView(const QString& list) {
    // Joins each document to tblverlatest on both MainID and DocID, so only the document named as
    // its chain's latest comes back; the caller appends the order clause.
    return QStringLiteral("select ") + list +
           QStringLiteral(" from tblDocuments as d, tblverlatest as v where d.mainid=v.mainid and "
                          "d.docid=v.docid and d.MainID = ?");
}

// Every version of one chain.
QString versionsView(const QString& list) {
    // Filters only on VerDocID, so every document of the chain comes back whatever its MainID.
    return QStringLiteral("select ") + list +
           QStringLiteral(" from tbldocuments as d, tblver as v where d.mainid=v.mainid and d.docid=v.docid and "
                          "v.verdocid=?");
}

} // namespace

db::Recordset readFolderRow(Link& link, qint32 mainID) {
    return readFolderRow(link, mainID, GetFolderFieldList(link));
}

db::Recordset readFolderRow(Link& link, qint32 mainID, const QString& list) {
    return link.sharedConn().query(folderRowQuery(list), {mainID});
}

qint32 insertFolderRow(db::Connection& conn, const QStringList& names, const QVariantList& values) {
    QStringList columns, marks;
    QVariantList bound;
    for (int c = 0; c < names.size(); ++c) {
        // values.value(c) yields a null QVariant past the end of `values`, so a name without a
        // value is skipped like a null one; e.g. names {A,B,C} with values {1, null, 3} give
        // columns A and C and marks "?,?".
        const QVariant v = values.value(c);
        if (v.isNull()) continue;
        columns << conn.dialect().quoteField(names.at(c));
        marks << QStringLiteral("?");
        bound << v;
    }
    return qint32(conn.insertReturningId(QStringLiteral("insert into tblMain (%1) values (%2)")
                                             .arg(columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                                         bound, QStringLiteral("MainID")));
}

db::Recordset noFolders(db::Connection& conn, const QString& list) {
    // Binds 0 to the same query readFolderRow runs, so the columns match a filled read.
    return conn.query(folderRowQuery(list), {0});
}

void addFolderOwner(db::Connection& conn, qint32 grpID, qint32 mainID) {
    conn.exec(QStringLiteral("insert into tblowner (grpid,mainid) values(?,?)"), {grpID, mainID});
}

FolderExpiry readFolderExpiry(db::Connection& conn, qint32 mainID) {
    const db::Recordset arch =
        conn.query(QStringLiteral("select mainid,docid, expdate from tblarch where mainid=?"), {mainID});
    FolderExpiry e;
    e.governed = arch.recordCount() > 0;
    // The folder's own row wherever it comes among its documents' rows.
    for (int r = 0; r < arch.recordCount() && !e.own; ++r) {
        // A row is the folder's own when its DocID is 0 and its MainID positive, and the loop
        // stops at the first one; e.g. rows (5,12,d1),(5,0,d2) give governed, own and date d2.
        if (arch.valueAt(r, 1).toInt() == 0 && arch.valueAt(r, 0).toInt() > 0) {
            e.own = true;
            e.date = arch.valueAt(r, 2);
        }
    }
    return e;
}

void setFolderExpiry(db::Connection& conn, qint32 mainID, const QDate& day) {
    // The delete takes the documents' rows too, leaving only the DocID 0 row the insert adds.
    conn.exec(QStringLiteral("delete from tblarch where mainid=?"), {mainID});
    conn.exec(QStringLiteral("insert into tblarch (mainid,docid,expdate,arch) values(?,0,?,0)"),
              {mainID, conn.dialect().dateValue(day)});
}

void clearFolderExpiry(db::Connection& conn, qint32 mainID) {
    conn.exec(QStringLiteral("delete from tblarch where mainid=? and DocID=0"), {mainID});
}

std::optional<QVariant> documentExpiry(db::Connection& conn, const QVariant& docID) {
    const db::Recordset arch = conn.query(QStringLiteral("select docid, expdate from tblarch where docid=?"), {docID});
    if (arch.recordCount() == 0) return std::nullopt;
    return arch.valueAt(0, 1);
}

QStringList retentionTypesInUse(db::Connection& conn) {
    const db::Recordset types = conn.query(QStringLiteral("select foltype from tblretlookup where useret=?"), {1});
    QStringList out;
    for (int r = 0; r < types.recordCount(); ++r) out << types.valueAt(r, 0).toString();
    return out;
}

QVariant folderRetentionType(db::Connection& conn, qint32 mainID) {
    return conn.scalar(QStringLiteral("select l.foltype from tblretlookup as l, tblret as r "
                                      "where l.foltypeid=r.foltypeid and r.mainid=?"),
                       {mainID});
}

void setFolderRetention(db::Connection& conn, qint32 mainID, const QString& folType, const QDateTime& now) {
    const QVariant type =
        conn.scalar(QStringLiteral("select foltypeid from tblretlookup where foltype=?"), {folType});
    // An unknown name returns before the delete, so the folder keeps the retention row it had.
    if (type.isNull()) return;
    // Delete then insert keeps one tblret row per folder, its DateCreated reset to `now`.
    conn.exec(QStringLiteral("delete from tblret where mainid=?"), {mainID});
    conn.exec(QStringLiteral("insert into tblret (mainid,foltypeid,datecreated) values(?,?,?)"),
              {mainID, type, conn.dialect().dateValue(now)});
}

db::Recordset folderDocuments(db::Connection& conn, const QString& list, qint32 mainID, const QString& orderBy) {
    const QString by = orderBy.isEmpty() ? QStringLiteral("docid") : orderBy;
    // An empty list reads tblDocuments alone, so every document comes back, not only the latest
    // versions, and the order column stays unqualified; otherwise it gets d., e.g. an empty
    // orderBy gives "order by d.docid".
    if (list.isEmpty())
        return conn.query(QStringLiteral("select * from tblDocuments where MainID = ? order by ") + by, {mainID});
    return conn.query(folderView(list) + QStringLiteral(" order by d.") + by, {mainID});
}

db::Recordset chainDocuments(db::Connection& conn, const QString& list, qint32 verDocID, const QString& orderBy) {
    // A given orderBy is taken as a tblDocuments column and prefixed with d..
    return conn.query(versionsView(list) + QStringLiteral(" order by ") +
                          (orderBy.isEmpty() ? QStringLiteral("v.vernum") : QStringLiteral("d.") + orderBy),
                      {verDocID});
}

db::Recordset noDocuments(db::Connection& conn, const QString& list) {
    // With a list, the table is aliased d so the list's d. prefixes resolve.
    return conn.query(list.isEmpty() ? QStringLiteral("select * from tblDocuments where docid=0")
                                     : QStringLiteral("select ") + list +
                                           QStringLiteral(" from tblDocuments as d where d.docid=0"));
}

QList<qint32> folderDocumentIds(db::Connection& conn, qint32 mainID) {
    const db::Recordset docs =
        conn.query(QStringLiteral("select docid, mainid from tbldocuments where mainid=? order by docid"), {mainID});
    QList<qint32> out;
    for (int r = 0; r < docs.recordCount(); ++r) out << docs.valueAt(r, 0).toInt();
    return out;
}

db::Recordset noDocumentFiles(db::Connection& conn) {
    return conn.query(QStringLiteral("select * from tbldocpath where docpathid = 0"));
}

QString documentOrderColumn(const db::Connection& conn, const QString& heading) {
    // DocID and MainID match in any case and come back lower-case and unquoted, ready for a d.
    // prefix; e.g. "DocID" gives docid, while "Title" gives the dialect's quoted Title.
    for (const char* system : {"docid", "mainid"})
        if (heading.compare(QLatin1String(system), Qt::CaseInsensitive) == 0) return QString::fromLatin1(system);
    return conn.dialect().quoteField(heading);
}

db::CommandLock folderSaveLock(QObject* owner) {
    return {{QStringLiteral("tblMain")}, db::LockKind::Writes, owner};
}

} // namespace mirl::core
