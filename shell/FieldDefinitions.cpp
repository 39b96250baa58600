/*
 * Reads and empties the field-definition tables over the session's shared connection and shared
 * recordset.
 */
#include "shell/FieldDefinitions.h"

#include "core/Recordsets.h"
#include "core/Session.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/Transaction.h"

namespace mirl::shell {

void applyDefaultSwitch(core::Session& s, const QStringList& args) {
    // The arguments are joined with single spaces, so only a single argument reading DEFAULT (in
    // any case) matches.
    if (args.join(QLatin1Char(' ')).toUpper() != QLatin1String("DEFAULT")) return;
    db::Connection& conn = s.link.sharedConn();
    db::Transaction t(conn);
    conn.exec(QStringLiteral("delete from tblFolderDefinitions"));
    conn.exec(QStringLiteral("delete from tblDocDefinitions"));
    t.commit();
}

bool folderDefinitionsMissing(core::Session& s) {
    // The shared recordset is closed before it is reused and closed again once the row count has
    // been read.
    core::CloseRS(s.link);
    s.link.sharedRS() = s.link.sharedConn().query(QStringLiteral("select * from tblfolderdefinitions"));
    const bool none = s.link.sharedRS().recordCount() == 0;
    core::CloseRS(s.link);
    return none;
}

} // namespace mirl::shell
