#include "docushare/Collections.h"

#include "core/Session.h"
#include "docushare/DsSession.h"
#include "platform/base/MirlError.h"
#include "platform/docushare/DsServer.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"

namespace mirl::docushare {

Server& serverOf(core::Session& s) {
    const std::shared_ptr<Server>& server = dsSession(s).DSServer;
    if (!server)
        throw MirlError(result::NotLoggedOn, QStringLiteral("DSServer"), QStringLiteral("Not logged on"));
    return *server;
}

qint64 CreateNewColl(core::Session& s, qint64 parent, const QString& title, const QString& summary,
                     const QString& description, const QString& keywords) {
    try {
        Item created;
        const int code =
            serverOf(s).CreateCollection(parent, {title, summary, description, keywords}, created);
        // A refusal is a failure of ours: the caller must not go on with
        // collection 0.
        if (code != result::Ok)
            throw MirlError(code, QStringLiteral("DSServer"),
                            QStringLiteral("The server did not create the collection"));
        return created.number;
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("CreateNewColl"), e, ui::ErrorForm::SourceNumberDescription);
        ui::setBusy(false);
        return 0;
    }
}

} // namespace mirl::docushare
