#pragma once
// Entry boxes whose whole text is selected when they get the focus, by key
// or by mouse, so typing replaces it.

class QLineEdit;

namespace mirl::ui {

void selectAllOnFocus(QLineEdit* edit);

} // namespace mirl::ui
