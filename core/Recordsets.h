#pragma once
// The session's two shared recordsets, closed by readers in every room (the
// account lists as much as the field lists), so they live with the session.

namespace mirl::core {

class Session;

// Close the shared recordsets when they are open.
void CloseRS(Session& s);
void CloseRS2(Session& s);

} // namespace mirl::core
