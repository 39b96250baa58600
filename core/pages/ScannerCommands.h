#pragma once
// The main window's "Select Scanner..." and "Scan Preference..." commands on
// its scan control: the control's own dialogs when a source can be reached
// (for the preferences: the source chosen, else the first found), else "No
// TWAIN Compatible Scanner/Driver Detected!".

#include "core/Outcome.h"

namespace mirl::imaging {
class ScanControl;
}

namespace mirl::core {

// Failures end them ("SelectScan: " and "ScanPref: ").
Outcome mnuSelectScannerClick(imaging::ScanControl& scan);
Outcome mnuScanPrefsClick(imaging::ScanControl& scan);

// No source can be reached: "No TWAIN Compatible Scanner/Driver Detected!"
// ("Scanning Error", critical).
Outcome NoScanner();

// A scan that ended with `code` and no pages, in the one wording of every
// scanning command: "Scanner Error Return #: " and the code, then what the
// device did not do. The user's own Cancel (or the device's) needs no word:
// a cancelled outcome.
Outcome ScanFailed(const imaging::ScanControl& scan, long code);

// A scan that wrote its pages: in one box, when it stopped before the last
// one (9254) how many came in, at which page and why, then what else the
// user is told of it (settings left out, pages cut short); the scan's pages
// go on as any others. Done with nothing to show when there is nothing.
Outcome ScanWritten(const imaging::ScanControl& scan, long code);

} // namespace mirl::core
