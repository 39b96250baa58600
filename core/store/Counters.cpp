#include "core/store/Counters.h"

#include "core/store/ImageStore.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"

namespace mirl::core {

namespace {

const QString kCountersSource = QStringLiteral("Counters");

QString tableOf(Counter which) {
    return which == Counter::Page ? QStringLiteral("tblSeq") : QStringLiteral("tblBates");
}

qint64 numberOf(const QVariant& v, bool* ok) {
    return v.toString().trimmed().toLongLong(ok);
}

} // namespace

QString pageFileName(qint64 counter) {
    return storeFolderName(counter) + QStringLiteral(".tif");
}

bool seedCounter(db::Connection& conn, Counter which) {
    const QString table = tableOf(which);
    db::Transaction t(conn);
    // Two stations that both find the table empty must not both add a row:
    // the second waits here and then sees the first's row.
    db::lockTable(conn, table);
    const QString insert =
        which == Counter::Page
            ? QStringLiteral("INSERT INTO tblSeq (NextNum) SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM tblSeq)")
            : QStringLiteral(
                  "INSERT INTO tblBates (BatesEnable) SELECT '0' WHERE NOT EXISTS (SELECT 1 FROM tblBates)");
    const int made = conn.exec(insert);
    t.commit();
    return made > 0;
}

db::Recordset runReservation(db::Connection& conn, const QString& update, const QVariantList& values) {
    // One UPDATE ... RETURNING is atomic by itself. Outside a transaction it
    // commits as it ends, so the row that every station queues on is held
    // for that one statement: no BEGIN, COMMIT or driver savepoint round
    // trips, and no catalog look-up for the result's columns, while it is
    // locked. Inside a caller's transaction it is part of that transaction.
    db::Recordset rs = conn.query(update, values);
    int best = -1;
    qint64 highest = 0;
    for (int row = 0; row < rs.recordCount(); ++row) {
        bool ok = false;
        const qint64 n = numberOf(rs.valueAt(row, 0), &ok);
        if (ok && (best < 0 || n > highest)) {
            best = row;
            highest = n;
        }
    }
    if (best >= 0) rs.setAbsolutePosition(best + 1);
    return rs;
}

qint64 reserveSeq(db::Connection& conn, int count) {
    if (count < 1)
        throw MirlError(err::InvalidProcedureCall, kCountersSource,
                        QStringLiteral("No page numbers asked for."));
    const QString update =
        QStringLiteral("UPDATE tblSeq SET NextNum = COALESCE(NextNum, 0) + ? RETURNING NextNum");
    for (int attempt = 0; attempt < 2; ++attempt) {
        const db::Recordset rs = runReservation(conn, update, {count});
        if (!rs.eof()) return rs.value(0).toLongLong() - count;
        seedCounter(conn, Counter::Page);
    }
    throw MirlError(db::err::ProviderFailure, kCountersSource,
                    QStringLiteral("The page counter cannot be created."));
}

void collapseCounterRows(db::Connection& conn) {
    for (Counter which : {Counter::Page, Counter::Bates}) {
        const QString table = tableOf(which);
        if (!conn.hasTable(table)) continue;
        db::Transaction t(conn);
        db::lockTable(conn, table);
        const db::Recordset rows = conn.query(QStringLiteral("SELECT * FROM %1").arg(table));
        if (rows.recordCount() < 2) continue;
        const int counterColumn = rows.fieldIndex(which == Counter::Page ? QStringLiteral("NextNum")
                                                                         : QStringLiteral("batesnumber"));
        int keep = 0;
        qint64 highest = 0;
        bool any = false;
        for (int row = 0; row < rows.recordCount(); ++row) {
            bool ok = false;
            const qint64 n = numberOf(rows.valueAt(row, counterColumn), &ok);
            if (ok && (!any || n > highest)) {
                keep = row;
                highest = n;
                any = true;
            }
        }
        QStringList columns, marks;
        QVariantList values;
        for (int c = 0; c < rows.fieldCount(); ++c) {
            columns << db::SqlDialect::checkedIdentifier(rows.field(c).name);
            marks << QStringLiteral("?");
            values << rows.valueAt(keep, c);
        }
        conn.exec(QStringLiteral("DELETE FROM %1").arg(table));
        conn.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                  values);
        t.commit();
    }
}

} // namespace mirl::core
