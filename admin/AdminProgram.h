#pragma once
// The administration program from start to end: one instance per user, the
// log-in, then the console until it closes.

namespace mirl::instance {
class SingleInstance;
}

namespace mirl::admin {

class AdminSession;

// Refuses a second instance (the running one is asked to come to the front)
// or shows the log-in and, after a log-in, the console. Returns the console
// made, or nullptr when the program is to end.
class frmManager;
frmManager* Main(AdminSession& s, instance::SingleInstance& instance);

// The whole program; returns its exit code.
int runAdmin(int argc, char** argv);

} // namespace mirl::admin
