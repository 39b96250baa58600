#pragma once
// The state of one running session of the main program, in four parts: the
// connection and where things are (Link), who is logged in with which rights
// and log switches (Rights), what the windows hand each other (Handover) and
// the mirrors of the stored settings (SettingsMirror); beside them, what a
// subsystem above core keeps for itself (SubsystemState). A service that
// needs one part takes that part; a window that needs several takes the
// session.
//
// The program makes one and hands it to every window by reference; tests make
// a fresh one each. Everything starts as 0, false, empty text or no object.
// Only the window thread touches it, so nothing is guarded.

#include "core/Handover.h"
#include "core/Link.h"
#include "core/Rights.h"
#include "core/SettingsMirror.h"
#include "core/SubsystemState.h"

namespace mirl::core {

class Session {
public:
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Link link;
    Rights rights;
    Handover handover;
    SettingsMirror settings;
    SubsystemState subsystems;
};

} // namespace mirl::core
