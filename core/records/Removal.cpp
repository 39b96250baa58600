/*
 * Wraps the caller's row deletion in its own transaction, then removes the recorded files once it
 * commits.
 */
#include "core/records/Removal.h"

#include "core/StepSeam.h"
#include "core/store/StoreRemoval.h"
#include "platform/db/Transaction.h"

namespace mirl::core {

QStringList runRemoval(db::Connection& conn, const char* what, RemovedFiles& files, const std::function<void()>& rows,
                const std::function<void()>& committed) {
    requireNoTransaction(conn, what);
    try {
        db::Transaction t(conn);
        rows();
        seam::reach("rows");
        t.commit();
    } catch (...) {
        // Any throw, the commit's included, drops the markers before rethrowing.
        files.abandon();
        throw;
    }
    if (committed) committed();
    seam::reach("committed");
    return files.remove(conn);
}

} // namespace mirl::core
