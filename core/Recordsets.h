#pragma once
// The session's two shared recordsets, closed by readers in every room (the
// account lists as much as the field lists), so they live with the session's
// connection.

namespace mirl::core {

class Link;

// Close the shared recordsets when they are open.
void CloseRS(Link& link);
void CloseRS2(Link& link);

} // namespace mirl::core
