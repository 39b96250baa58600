#pragma once
// The main window's "Select Scanner..." and "Scan Preference..." commands on
// its scan control: the control's own dialogs when a source can be reached,
// else "No TWAIN Compatible Scanner/Driver Detected!".

namespace mirl::imaging {
class ScanControl;
}

namespace mirl::core {

class Session;
struct Handover;

// Failures are shown ("SelectScan: " and "ScanPref: "); the answer to the
// no-scanner box is kept in MsgAnswer.
void mnuSelectScannerClick(Handover& handover, imaging::ScanControl& scan);
void mnuScanPrefsClick(Handover& handover, imaging::ScanControl& scan);

// "No TWAIN Compatible Scanner/Driver Detected!" ("Scanning Error",
// critical); the answer is kept in MsgAnswer.
void NoScannerBox(Handover& handover);

} // namespace mirl::core
