#pragma once
// The main window's "Select Scanner..." and "Scan Preference..." commands on
// its scan control: the control's own dialogs when a source can be reached,
// else "No TWAIN Compatible Scanner/Driver Detected!".

namespace mirl::imaging {
class ScanControl;
}

namespace mirl::core {

// Failures are shown ("SelectScan: " and "ScanPref: ").
void mnuSelectScannerClick(imaging::ScanControl& scan);
void mnuScanPrefsClick(imaging::ScanControl& scan);

// "No TWAIN Compatible Scanner/Driver Detected!" ("Scanning Error",
// critical).
void NoScannerBox();

} // namespace mirl::core
