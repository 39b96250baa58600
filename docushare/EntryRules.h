#pragma once
// Small rules the DocuShare dialogs share for their entry boxes: typed keys
// limited to digits, the backgrounds of boxes switched on and off, and the
// normalised forms of addresses and folder paths.

#include <QPalette>
#include <QString>

class QLineEdit;

namespace mirl::docushare {

// Only "0" to "9" and Backspace pass when typed; any other character is
// discarded (with a beep when `beep`). Pasted text is not filtered.
void digitsOnly(QLineEdit* edit, bool beep);

// A box's background: Base (enabled), Midlight or Window (disabled).
void setBackground(QLineEdit* edit, QPalette::ColorRole role);
QPalette::ColorRole backgroundOf(const QLineEdit* edit);

// The address without blanks at its ends; a non-empty one without a closing
// "/" gets one (after blanks it would make another address).
QString withSlash(const QString& address);
// A path whose trimmed text is not empty and that lacks a closing "/" gets
// one, added to the untrimmed text.
QString withFolderSeparator(const QString& path);

// False when the user, warned that the address sends the password
// unprotected (it is not an https address), chose not to go on.
bool confirmUnprotectedAddress(const QString& address);

} // namespace mirl::docushare
