/*
 * Turns connection fields into outcomes for the connection dialog. compose builds the string and
 * turns a MirlError into a failed outcome with an exclamation box. test opens and closes a
 * connection, reporting any error as failure and success as a stopped outcome with an information
 * box.
 */
#include "setup/SourcePick/ConnectionTest.h"

#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"

namespace mirl::setup {

core::Result<QString> ConnectionTest::compose(const db::ConnectionFields& fields) {
    try {
        return {fields.build(), {}};
    } catch (const MirlError& e) {
        return {{}, core::Outcome::failed(e, {e.description(), ui::vbOKOnly | ui::vbExclamation})};
    }
}

core::Outcome ConnectionTest::test(const db::ConnectionFields& fields) {
    try {
        db::Connection conn;
        conn.open(fields.build());
        conn.close();
    } catch (...) {
        const MirlError e = currentError(QStringLiteral("Connection"), QStringLiteral("Unknown error."));
        return core::Outcome::failed(
            e, {QStringLiteral("Test connection failed: ") + numberDescription(e), ui::vbOKOnly | ui::vbExclamation});
    }
    core::Outcome told;
    told.add(core::Outcome::stopped({QStringLiteral("Test connection succeeded."), ui::vbOKOnly | ui::vbInformation}));
    return told;
}

} // namespace mirl::setup
