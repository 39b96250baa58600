#pragma once
// New collections on the server: the one procedure the collection dialog
// and the folder upload use.

#include <QString>
#include <QtGlobal>

namespace mirl::core {
class Session;
}

namespace mirl::docushare {

class Server;

// The session's server object; throws MirlError NotLoggedOn when there is none.
Server& serverOf(core::Session& s);

// Creates a collection inside collection `parent` of the session's server
// with its title, summary, description and keywords, then loads its
// properties; returns its number. A failure (no server, a refusal of the
// server, an error) is shown as "CreateNewColl: <source> - <number> -
// <description>" and gives 0.
qint64 CreateNewColl(core::Session& s, qint64 parent, const QString& title, const QString& summary,
                     const QString& description, const QString& keywords);

} // namespace mirl::docushare
