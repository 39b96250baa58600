#pragma once
#ifndef MIRL_SHOWS_BOXES
#error "a box header in a logic target: hand the box to the window in an outcome (core/Outcome.h)"
#endif
// The error box every operation's handler shows: "<tag>: <number> - <text>",
// or with the source first (errorText), then the default pointer.

#include "platform/ui/BoxStyle.h"

#include <QString>

#include <exception>

namespace mirl::ui {

// tag is the procedure's name without the colon ("UpdateHist").
void showError(const QString& tag, const MirlError& e, ErrorForm form = ErrorForm::NumberDescription);
// Any failure: a MirlError as above, another std::exception with number 0
// and no source, in the same layout.
void showError(const QString& tag, const std::exception& e, ErrorForm form = ErrorForm::NumberDescription);

// The question asked when `lock` (the lock's refusal) stopped a save, with
// the default pointer while it is open; true for Retry.
bool offerRetry(const MirlError& lock);

} // namespace mirl::ui
