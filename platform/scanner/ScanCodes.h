#pragma once
// The numbers a scanner call ends with, the same on both sides of the
// device helper's wire (DeviceWire.h) and for the program's callers.

namespace mirl::scanner {

// Result codes of Scanner::startScan() (Scanner.h), and the numbers of its
// other failures. 0 means pages were written, and so does PartlyScanned;
// anything else is an error number the caller shows (what the user is told
// besides comes in notices()). Device failures are 9200 plus the SANE
// status, so the number tells what the device said.
namespace code {
constexpr long Ok = 0;
constexpr long Unsupported = 9201;
constexpr long Cancelled = 9202; // by the user or the device, before any page was complete
constexpr long DeviceBusy = 9203;
constexpr long Invalid = 9204;
constexpr long Jammed = 9206;
constexpr long NoDocuments = 9207; // the feeder was empty
constexpr long CoverOpen = 9208;
constexpr long IoError = 9209;
constexpr long NoMemory = 9210;
constexpr long AccessDenied = 9211;
constexpr long NoScanner = 9250;   // no source can be reached, or the chosen one is gone
constexpr long WriteFailed = 9251; // no destination file, or it cannot be written
constexpr long NoAnswer = 9252;    // looking for sources took longer than its bound
// Pages were written, but the run ended before the last one: a jam, a cancel,
// a device that stopped. lastError() says at which page and why.
constexpr long PartlyScanned = 9254;
} // namespace code

} // namespace mirl::scanner
