#include "core/schema/SchemaUpgrade.h"

#include "cipher/PassPhrase.h"
#include "core/Log.h"
#include "core/Outcome.h"
#include "core/Session.h"
#include "core/store/ArchiveRoots.h"
#include "core/store/Counters.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/Schema.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"

#include <QDateTime>

namespace mirl::core {

namespace {

const char* const kUpgradeTables[] = {"tblAuth", "tblRet", "tblRetLookup", "tblVer", "tblVerLatest", "tblArchRoot"};

// Runs one step; a failure is logged and the upgrade goes on.
template <typename F> bool step(const char* what, F&& f) {
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcCore) << "schema upgrade:" << what << "failed:" << e.what();
        return false;
    }
}

void createTable(db::Connection& conn, const QString& name) {
    const db::schema::Table* table = db::schema::table(name);
    db::Transaction t(conn);
    conn.exec(db::schema::createTableSql(*table, conn.dialect()));
    t.commit();
    // The joins over the version tables need their indexes.
    const QString on = QStringLiteral(" ON %1 (").arg(name);
    for (const QString& sql : db::schema::indexSql(conn.dialect()))
        if (sql.contains(on, Qt::CaseInsensitive)) step("index", [&] { conn.exec(sql); });
}

// On PostgreSQL a table belongs to whoever made it; the program's login must
// own it to use it and to add field columns later.
void handToLogin(db::Connection& conn, const QString& name) {
    const QString login = db::schema::BuildOptions{}.loginName;
    const QVariant role =
        conn.scalar(QStringLiteral("SELECT rolname FROM pg_roles WHERE upper(rolname) = upper(?) "
                                   "AND rolname <> current_user ORDER BY rolname"),
                    {login});
    if (role.isNull()) return;
    const QString sql =
        conn.scalar(QStringLiteral("SELECT format('ALTER TABLE %I OWNER TO %I', ?::text, ?::text)"),
                    {name.toLower(), role.toString()})
            .toString();
    conn.exec(sql);
}

} // namespace

Outcome CheckTables(Session& s) {
    Outcome out;
    if (!db::Connection::isKindName(s.link.DBKind)) return out;
    db::Connection& conn = s.link.sharedConn();
    const bool embedded = conn.dialect().isSQLite();

    for (const char* n : kUpgradeTables) {
        const QString name = QString::fromLatin1(n);
        bool missing = false;
        // A catalog that cannot be read leaves the table alone.
        if (!step("catalog", [&] { missing = !conn.hasTable(name); }) || !missing) continue;

        const bool created = step("create", [&] { createTable(conn, name); });
        if (created && conn.dialect().isPostgres()) step("owner", [&] { handToLogin(conn, name); });

        if (created && embedded && name == QLatin1String("tblAuth")) {
            // Own log-in until an administrator chooses otherwise.
            step("seed", [&] {
                db::Transaction t(conn);
                conn.exec(QStringLiteral(
                              "insert into tblauth (authmode,authdom,authuser,authdate) values(?,?,?,?)"),
                          {1, cipher::encipherStored(QString()), s.settings.LoginUserName,
                           conn.dialect().dateValue(QDateTime::currentDateTime())});
                t.commit();
            });
        }
        if (name == QLatin1String("tblVerLatest")) out.add(UpdateVer(s));
        // The roots earlier archive runs wrote to, as their rows name them,
        // where the installation allows archives.
        if (created && name == QLatin1String("tblArchRoot")) step("archive roots", [&] {
            db::Transaction t(conn);
            db::schema::seedArchiveRoots(conn, archiveRootAdmission(s.link.ImageStoragePath));
            t.commit();
        });
    }
    // Columns and indexes added to the schema since the database was made.
    step("columns", [&] { db::schema::addMissingColumns(conn); });
    // Account names get the keys the rule compares them by; of accounts
    // whose names differ only in letter case, all but the first get a key
    // that marks them (told at log-in, and given the plain key back once the
    // other is renamed), so the accounts' unique index is always made.
    step("account name keys", [&] { db::schema::fillNameKeys(conn); });
    // Databases made before batch names had to be unique, or before they
    // ignored the case of every letter, get the index now, and so do account
    // names; batch names that already hold a duplicate go on as they were.
    step("unique index", [&] { db::schema::makeUniqueIndexes(conn); });
    step("indexes", [&] {
        for (const QString& sql : db::schema::indexSql(conn.dialect()))
            conn.exec(sql);
    });
    // A schema utility run twice leaves two counter rows; one is the counter.
    step("counters", [&] { collapseCounterRows(conn); });
    return out;
}

Outcome UpdateVer(Session& s) {
    try {
        db::Connection& conn = s.link.sharedConn();
        const QString now = conn.dialect().now();
        const db::Recordset folders =
            conn.query(QStringLiteral("select mainid from tblmain order by mainid"));
        for (int row = 0; row < folders.recordCount(); ++row) {
            const qint32 mainID = folders.valueAt(row, 0).toInt();
            const QVariantList id{mainID};
            db::Transaction t(conn);
            // Chains already in tblVer: their highest version is the latest.
            int written = conn.exec(
                QStringLiteral(
                    "insert into tblverlatest (mainid, docid, verdocid, datecreated) "
                    "select v.mainid, v.docid, v.verdocid, %1 from tblver v where v.mainid=? "
                    "and v.vernum = (select max(w.vernum) from tblver w where w.verdocid=v.verdocid) "
                    "and not exists (select 1 from tblverlatest l where l.verdocid=v.verdocid)")
                    .arg(now),
                id);
            // Documents without a version row become version 1 of their own chain.
            written +=
                conn.exec(QStringLiteral("insert into tblverlatest (mainid, docid, verdocid, datecreated) "
                                         "select d.mainid, d.docid, d.docid, %1 from tbldocuments d "
                                         "where d.mainid=? "
                                         "and not exists (select 1 from tblver v where v.docid=d.docid) "
                                         "and not exists (select 1 from tblverlatest l "
                                         "where l.docid=d.docid or l.verdocid=d.docid)")
                              .arg(now),
                          id);
            written +=
                conn.exec(QStringLiteral("insert into tblver (mainid, docid, vernum, verdocid, datecreated) "
                                         "select d.mainid, d.docid, 1, d.docid, %1 from tbldocuments d "
                                         "where d.mainid=? "
                                         "and not exists (select 1 from tblver v where v.docid=d.docid)")
                              .arg(now),
                          id);
            t.commit();
            if (written != 0) s.handover.CurrentMainID = mainID;
        }
    } catch (const std::exception& e) {
        return Outcome::failed(QStringLiteral("UpdateVer"), e);
    }
    return {};
}

} // namespace mirl::core
