#pragma once
// A scan run off the window thread: a worker thread waits on the scanner's
// helper process while a progress window ("Scanning page 3...") with Cancel
// stays over the windows, which keep painting and answering. Cancel (or
// closing the progress window) kills the helper within a tenth of a second,
// whatever the device does; pages already complete are kept, as the
// scanning layer keeps them. The other windows take no input meanwhile but
// their closes: a window closed meanwhile cancels the scan and closes once
// it has ended (ui::ModalToWork, ui::WorkerProgress::closeAfterWork).
//
//   scanner::Scanner s;  ... source, options, destination ...
//   const long code = imageview::scanWithProgress(s, window);
//
// Every scan of a window goes through here: the scan control's start
// (SaneScanControl), and scanning windows that drive a Scanner themselves.

#include "platform/base/MirlError.h"

#include <QList>

#include <functional>

class QProgressDialog;
class QWidget;

namespace mirl::scanner {
class Scanner;
struct ScanOption;
} // namespace mirl::scanner

namespace mirl::imageview {

// Runs s.startScan() on a worker thread and returns its result code once
// the worker has ended. The scanner's own progress callback is replaced for
// the run. `parent` is the window the progress window belongs to (may be
// null).
long scanWithProgress(scanner::Scanner& s, QWidget* parent);

// A reading cancelled because the window it ran under (or the program)
// closes: the user asked for the close, so nothing more is said.
class ClosedMidRead : public MirlError {
public:
    using MirlError::MirlError;
};

// Reads the source's options the same way, under "Reading the scanner's
// settings..." with Cancel (shown after half a second). Throws the
// scanner's MirlError (Cancelled when the user cancelled; ClosedMidRead
// when a close cancelled it).
QList<scanner::ScanOption> describeWithProgress(scanner::Scanner& s, QWidget* parent);

// Called on the window thread with each progress report after the progress
// window has taken it: tests press Cancel here, as a user would.
using ScanProgressWatcher = std::function<void(QProgressDialog& progress, int page, int percent)>;
void setScanProgressWatcher(ScanProgressWatcher watcher);

} // namespace mirl::imageview
