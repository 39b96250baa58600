#pragma once
// The log-in as the main window runs it: the log-in dialog shown modally
// over the frame (at load and after a log-out) and the field-definition
// check after the first log-in (FieldDefinitions.h holds what it reads).

class QWidget;

namespace mirl::core {
class Session;
}

namespace mirl::windowhost {
class MainCommands;
}

namespace mirl::shell {

enum class LoginResult { LoggedIn, Cancelled, Unavailable };

// Loads the log-in window through `main`, centres it on `frame` once the
// desktop shows the frame, runs it modally and unloads it. After a log-out
// the password typed last is cleared first. Unavailable when the program
// has no log-in dialog.
LoginResult runLogin(windowhost::MainCommands& main, QWidget& frame, bool afterLogOut);

// Returns once the desktop shows `w` (or after a short while).
void waitUntilShown(QWidget& w);

// Without folder definitions the field designer is loaded and unloaded,
// which writes them from the real columns. Failures are shown, not thrown.
void checkFieldDefinitions(core::Session& s, windowhost::MainCommands& main);

} // namespace mirl::shell
