#pragma once
// The session's server object and new collections on the server: what the
// collection dialog and the folder upload share. The windows call the
// server on a worker thread (ui::PeerTask): they take the server object on
// their own thread and hand it to the work.

#include "core/Outcome.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace mirl::core {
class Session;
}
namespace mirl::ui {
class PeerTask;
}

namespace mirl::docushare {

class Server;
struct Properties;

// The session's server object; throws MirlError NotLoggedOn when there is none.
std::shared_ptr<Server> sharedServerOf(core::Session& s);

// Creates a collection inside collection `parent` with its title, summary,
// description and keywords, then loads its properties; returns its number.
// Throws MirlError for a refusal of the server. Any thread.
qint64 createCollection(Server& server, qint64 parent, const Properties& props);
// How CreateNewColl tells of a failure: "CreateNewColl: <source> - <number>
// - <description>".
core::Outcome createFailed(const MirlError& e);

// The collection dialog's Create: makes the collection below `parent` on
// the session's server, on `task`, then `done` on the window's thread with
// Done or the box of the failure. Without a server object it returns that
// box at once and asks nothing; otherwise Done, once the task has started.
core::Outcome newCollection(core::Session& s, ui::PeerTask& task, qint64 parent, const Properties& props,
                            std::function<void(core::Outcome)> done);

} // namespace mirl::docushare
