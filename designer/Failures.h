#pragma once
// The window handlers catch every failure and show it in their own form.

#include "platform/base/MirlError.h"

#include <QString>

namespace mirl::designer {

// The failure being handled, as a MirlError (number 0 for one without a
// number). Call it inside a catch block only.
MirlError currentError();

// Shows `text` in a box with the OK button and the program's title, then
// restores the default pointer.
void report(const QString& text);

// The texts the handlers put together.
QString numberDescription(const MirlError& e, const QString& between = QStringLiteral(" - "));
QString sourceNumberDescription(const MirlError& e);

} // namespace mirl::designer
