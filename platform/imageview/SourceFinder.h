#pragma once
// The scanners the machine reaches, as a window asks for them: the search
// (scanner::SourceSearch, a helper process) runs while the windows keep
// painting. A search that answers at once shows nothing but the busy
// pointer; one that takes longer shows "Looking for scanners..." with
// Cancel over the windows, and names the SANE backend it is waiting for.
// Every scan control asks here, so no window waits on SANE itself.

#include "platform/scanner/SourceList.h"

#include <QList>

class QWidget;

namespace mirl::imageview {

// After this long (on the search's clock) the progress window shows.
inline constexpr qint64 kShowSearchAfterMs = 500;

// The sources found (perhaps none). Throws MirlError when the user cancelled
// (scanner::code::Cancelled), the bound passed (NoAnswer: the text names the
// backend that did not answer) or the list could not be made (NoScanner).
// User input waits until the progress window shows; then only it takes any.
QList<scanner::DeviceInfo> findSources(QWidget* parent);

} // namespace mirl::imageview
