#include "batch/BatesOptions.h"

#include "core/store/Counters.h"
#include "platform/db/CommandLock.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/Transaction.h"

namespace mirl::batch {

namespace {

// A column counts when it is neither null nor empty text.
bool present(const db::Recordset& row, const char* column) {
    const QVariant v = row.value(QString::fromLatin1(column));
    return !v.isNull() && !v.toString().trimmed().isEmpty();
}

} // namespace

BatesOptions readBatesOptions(db::Connection& conn) {
    BatesOptions o;
    const db::Recordset row = conn.query(QStringLiteral("SELECT * FROM tblBates"));
    if (row.eof()) {
        core::seedCounter(conn, core::Counter::Bates);
        o.enabled = QStringLiteral("0");
        return o;
    }
    o.stored = true;
    o.enabled = row.text(QStringLiteral("BatesEnable"));
    o.counter = row.value(QStringLiteral("batesnumber"));
    if (present(row, "batesnumber")) o.counterText = row.text(QStringLiteral("batesnumber")).trimmed();
    if (present(row, "numberofdigits")) o.digits = row.text(QStringLiteral("numberofdigits"));
    if (present(row, "includedatetime"))
        o.includeDateTime = row.value(QStringLiteral("includedatetime")).toInt() == 1;
    if (present(row, "location")) o.location = row.value(QStringLiteral("location")).toInt();
    if (present(row, "assignfield")) o.prefix = row.text(QStringLiteral("assignfield")).trimmed();
    return o;
}

QVariant batesCounter(db::Connection& conn) {
    return conn.scalar(QStringLiteral("SELECT batesnumber FROM tblBates"));
}

bool saveBatesOptions(db::Connection& conn, const BatesSettings& settings, CounterWrite write,
                      const QString& counter, const QVariant& shown) {
    db::Transaction t(conn);
    // One row: the statements have no condition on the row on purpose.
    conn.exec(QStringLiteral("UPDATE tblBates SET BatesEnable = ?, numberofdigits = ?, includedatetime = ?, "
                             "location = ?, assignfield = ?"),
              {settings.enabled ? QStringLiteral("1") : QStringLiteral("0"), settings.digits,
               settings.includeDateTime ? 1 : 0, settings.location, settings.prefix});
    switch (write) {
    case CounterWrite::Keep:
        break;
    case CounterWrite::Reset:
        conn.exec(QStringLiteral("UPDATE tblBates SET batesnumber = ?"), {QStringLiteral("0")});
        break;
    case CounterWrite::Changed: {
        // Numbers other stations took since the value was shown are never handed out again.
        const int written =
            shown.isNull()
                ? conn.exec(QStringLiteral("UPDATE tblBates SET batesnumber = ? WHERE batesnumber IS NULL"),
                            {counter})
                : conn.exec(QStringLiteral("UPDATE tblBates SET batesnumber = ? WHERE batesnumber = ?"),
                            {counter, shown.toString()});
        if (written == 0) {
            t.rollback();
            return false;
        }
        break;
    }
    case CounterWrite::FirstSet:
        // A counter never set starts at the number given: without it no
        // stamp can be made, and no station can have taken numbers from it.
        conn.exec(QStringLiteral(
                      "UPDATE tblBates SET batesnumber = ? WHERE batesnumber IS NULL OR batesnumber = ''"),
                  {counter});
        break;
    }
    t.commit();
    return true;
}

db::CommandLock batesLock(QObject* owner) {
    return {{QStringLiteral("tblBates")}, db::LockKind::Writes, owner};
}

} // namespace mirl::batch
