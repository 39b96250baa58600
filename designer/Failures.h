#pragma once
// The window handlers catch every failure and show it in their own form;
// the steps they call catch the MirlErrors they expect and leave the rest
// to them.

#include "platform/base/MirlError.h"

#include <QString>

namespace mirl::designer {

// The failure being handled, as a MirlError (number 0 and no source for one
// without a number). Call it inside a catch block only.
inline MirlError currentError() {
    return mirl::currentError(QString(), QStringLiteral("Unknown error."));
}

// Shows `text` in a box with the OK button and the program's title, then
// restores the default pointer.
void report(const QString& text);

} // namespace mirl::designer
