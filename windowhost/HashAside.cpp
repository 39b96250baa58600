#include "windowhost/HashAside.h"

#include "core/accounts/PasswordHash.h"
#include "platform/ui/WorkAside.h"

#include <memory>
#include <optional>
#include <utility>

namespace mirl::windowhost {

void hashAside(QWidget* owner, const QString& password, std::function<void(const QString& hash)> hashed,
               std::function<void(const MirlError& failed)> failed) {
    // Filled on the worker, read on the window thread once it has ended.
    auto hash = std::make_shared<QString>();
    ui::workAside(
        owner, [hash, password] { *hash = core::hashPassword(password); },
        [hash, hashed = std::move(hashed), failed = std::move(failed)](const std::optional<MirlError>& e) {
            if (e) return failed(*e);
            hashed(*hash);
        });
}

} // namespace mirl::windowhost
