#pragma once
// One user action on the mail stores (opening a folder, loading a message,
// filling a folder tree): an action on a peer like any other (PeerAction),
// whose store calls share one deadline and end soon after it is cancelled.

#include "platform/base/PeerAction.h"

namespace mirl::mail {

using MailAction = PeerAction;

} // namespace mirl::mail
