#pragma once
// A typed password hashed aside (ui::workAside), as hashing takes a moment:
// `hashed` gets the hash on the window thread, `failed` why none was made.
// Neither runs when `owner` went or was closed meanwhile.

#include "platform/base/MirlError.h"

#include <QString>

#include <functional>

class QWidget;

namespace mirl::windowhost {

void hashAside(QWidget* owner, const QString& password, std::function<void(const QString& hash)> hashed,
               std::function<void(const MirlError& failed)> failed);

} // namespace mirl::windowhost
