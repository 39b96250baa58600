#pragma once
// The start of the main program and the two small procedures that belong to
// the life of the program as a whole.

#include <QString>
#include <QStringList>

#include <functional>

namespace mirl::core {
class Session;
class Link;
}
namespace mirl::instance {
class SingleInstance;
}

namespace mirl::shell {

using instance::SingleInstance;

// The viewer edition's client set-up below the program folder, and the
// marker file (in the per-machine settings folder) whose presence says it
// has run.
QString viewerSetupProgram();
QString viewerSetupMarker();
// Options of the outside installer, as it expects them.
QStringList viewerSetupArguments();

// The start: refuses a second instance (which is asked to come to the front
// and this process ends), starts the viewer set-up when due, resets the
// session values that start empty, prepares and empties the work folder,
// sets the help file and shows the splash (showSplash, modal). Returns true
// when the start went on to the splash; false when the program must end.
bool Main(core::Session& s, SingleInstance& instance, const std::function<void()>& showSplash);

// Asks the running instance to come to the front and ends this process.
void ActivatePrevInstance(SingleInstance& instance);

// Sets SystemTempPath to the private temporary folder; without one, warns
// and ends the program.
void CheckTempFolder(core::Link& link);

} // namespace mirl::shell
