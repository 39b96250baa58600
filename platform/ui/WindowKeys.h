#pragma once
// Enter and Escape for a window that is not a dialog (an MDI child), as a
// dialog has them: Enter presses the window's default push button (the one
// with isDefault() set, enabled and shown), Escape its cancel button. Both
// stand aside while a multi-line editor, a grid cell editor or an open
// drop-down list has the keyboard, so those keep their own use of the keys.
//
// In every window, dialog or not, Enter on a push button that has the focus
// presses that button, not the default one: a user who tabbed to Cancel and
// pressed Enter meant Cancel.

class QAbstractButton;
class QWidget;

namespace mirl::ui {

// Installs the keys on `window`; `cancel`, when given, is what Escape presses.
void useWindowKeys(QWidget* window, QAbstractButton* cancel = nullptr);

// The focused-button rule for the whole program; once, after the
// QApplication exists (useWindowKeys installs it too).
void useButtonEnter();

} // namespace mirl::ui
