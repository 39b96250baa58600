/*
 * Reads and replaces the tblauth row holding the authentication mode and the enciphered directory
 * source; saveMode writes both together with who saved them and when.
 */
#include "admin/AuthStore.h"

#include "cipher/PassPhrase.h"
#include "core/Session.h"
#include "platform/db/CommandLock.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"

#include <QDateTime>

namespace mirl::admin::auth {

int storedMode(core::Link& link) {
    const QVariant mode = link.sharedConn().scalar(QStringLiteral("select authmode from tblauth"));
    // Own log-in is assumed only when the table is empty; a row whose authmode is null reads as 0.
    return mode.isNull() && link.sharedConn().scalar(QStringLiteral("select count(*) from tblauth")).toInt() == 0
               ? kOwnLogin
               : mode.toInt();
}

QString savedDomain(core::Link& link) {
    const QVariant dom = link.sharedConn().scalar(QStringLiteral("select authdom from tblauth"));
    if (dom.isNull() || dom.toString().isEmpty()) return {};
    return cipher::decipherStored(dom.toString()).trimmed();
}

void saveMode(core::Session& s, int mode, const QString& domain) {
    db::Connection& conn = s.link.sharedConn();
    db::Transaction t(conn);
    // Every row is deleted and one inserted in the same transaction, so a committed save leaves
    // exactly one row.
    conn.exec(QStringLiteral("delete from tblauth"));
    conn.exec(QStringLiteral("insert into tblauth (authmode,authdom,authuser,authdate) values(?,?,?,?)"),
              {mode, cipher::encipherStored(domain), s.settings.LoginUserName,
               conn.dialect().dateValue(QDateTime::currentDateTime())});
    t.commit();
}

db::CommandLock modeLock(QObject* owner) {
    return {{QStringLiteral("tblAuth")}, db::LockKind::Writes, owner};
}

} // namespace mirl::admin::auth
