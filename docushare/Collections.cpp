/*
 * Gets the session's server object and creates collections on it. newCollection takes the server
 * object on the caller's thread, runs createCollection on the task, and reports through
 * createFailed in the CreateNewColl form. The server object is shared by pointer so that the
 * worker can use it.
 */
#include "docushare/Collections.h"

#include "core/Session.h"
#include "docushare/DsSession.h"
#include "platform/base/MirlError.h"
#include "platform/docushare/DsServer.h"
#include "platform/ui/PeerTask.h"

namespace mirl::docushare {

std::shared_ptr<Server> sharedServerOf(core::Session& s) {
    std::shared_ptr<Server> server = dsSession(s).DSServer;
    // A null pointer means no logon; callers turn the NotLoggedOn throw into their own box.
    if (!server)
        throw MirlError(result::NotLoggedOn, QStringLiteral("DSServer"), QStringLiteral("Not logged on"));
    return server;
}

qint64 createCollection(Server& server, qint64 parent, const Properties& props) {
    Item created;
    // `created` is filled by the server, and only its number is returned.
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

core::Outcome newCollection(core::Session& s, ui::PeerTask& task, qint64 parent, const Properties& props,
                            std::function<void(core::Outcome)> done) {
    std::shared_ptr<Server> server;
    try {
        server = sharedServerOf(s);
    } catch (const MirlError& e) {
        return createFailed(e);
    }
    // The completion ignores the new number: `done` gets either Done or the failure's box. The
    // Done returned at once only says that the work has started.
    task.fetch([server, parent, props] { return createCollection(*server, parent, props); },
               [done = std::move(done)](const ui::PeerTask::Outcome& failed, qint64) {
                   done(failed ? createFailed(*failed) : core::Outcome());
               });
    return {};
}

} // namespace mirl::docushare
