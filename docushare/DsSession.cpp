/*
 * Gives each session its DocuShare state, kept among the session's subsystems.
 */
#include "docushare/DsSession.h"

#include "core/Session.h"
#include "platform/docushare/DsServer.h"

namespace mirl::docushare {

DsSession& dsSession(core::Session& s) {
    return s.subsystems.get<DsSession>();
}

} // namespace mirl::docushare
