#include "windowhost/PageFileWrites.h"

#include "core/Session.h"
#include "core/pages/DocImport.h"
#include "platform/base/MirlError.h"
#include "platform/db/CommandLock.h"
#include "windowhost/LockedOutcome.h"
#include "windowhost/Outcomes.h"

#include <memory>
#include <utility>

namespace mirl::windowhost {

void settlePageFiles(core::Session& s, QObject* owner, core::Outcome o, const QString& tag,
                     std::function<void()> ended) {
    // What the viewer shows changes only under the lock: a wait left shows
    // what it showed.
    const auto left = std::make_shared<bool>(false);
    settleLocked(
        s.link.sharedConn(), core::pageFilesLock(owner), std::move(o),
        [tag, left](const MirlError& e) {
            *left = true;
            return core::Outcome::failed(tag, e);
        },
        [left, ended = std::move(ended)](core::Outcome::Kind) {
            if (ended && !*left) ended();
        },
        [] {});
}

} // namespace mirl::windowhost
