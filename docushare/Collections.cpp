#include "docushare/Collections.h"

#include "core/Session.h"
#include "docushare/DsSession.h"
#include "platform/base/MirlError.h"
#include "platform/docushare/DsServer.h"

namespace mirl::docushare {

std::shared_ptr<Server> sharedServerOf(core::Session& s) {
    std::shared_ptr<Server> server = dsSession(s).DSServer;
    if (!server)
        throw MirlError(result::NotLoggedOn, QStringLiteral("DSServer"), QStringLiteral("Not logged on"));
    return server;
}

qint64 createCollection(Server& server, qint64 parent, const Properties& props) {
    Item created;
    const int code = server.CreateCollection(parent, props, created);
    // A refusal is a failure of ours: the caller must not go on with
    // collection 0.
    if (code != result::Ok)
        throw MirlError(code, QStringLiteral("DSServer"), QStringLiteral("The server did not create the collection"));
    return created.number;
}

core::Outcome createFailed(const MirlError& e) {
    return core::Outcome::failed(QStringLiteral("CreateNewColl"), e, core::Outcome::Form::SourceNumberDescription);
}

} // namespace mirl::docushare
