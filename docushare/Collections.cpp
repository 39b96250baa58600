#include "docushare/Collections.h"

#include "core/Session.h"
#include "platform/base/MirlError.h"
#include "platform/docushare/DsServer.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"

namespace mirl::docushare {

Server& serverOf(core::Handover& handover) {
    if (!handover.DSServer)
        throw MirlError(result::NotLoggedOn, QStringLiteral("DSServer"), QStringLiteral("Not logged on"));
    return *handover.DSServer;
}

qint64 CreateNewColl(core::Handover& handover, qint64 parent, const QString& title, const QString& summary,
                     const QString& description, const QString& keywords) {
    try {
        Item created;
        const int code =
            serverOf(handover).CreateCollection(parent, {title, summary, description, keywords}, created);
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
