#pragma once
// Entry boxes that tidy themselves as the focus moves.

class QLineEdit;

namespace mirl::ui {

// The whole text is selected when the box gets the focus, by key or by
// mouse, so typing replaces it.
void selectAllOnFocus(QLineEdit* edit);

// Entry boxes whose leading and trailing blanks go when they lose the focus.
void trimOnFocusOut(QLineEdit* edit);

} // namespace mirl::ui
