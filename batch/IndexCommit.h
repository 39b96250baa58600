#pragma once
// Committing one document of a claimed batch into the batch's target folder:
// a working copy of the batch file is Bates-stamped (when stamping is on),
// then the document writer places it in the folder's store and writes the
// document, file, version and batch rows in one transaction; the batch file
// goes after the commit; it is locked from before its copy until then, so no
// page turned into it meanwhile is lost with it. The batch file is opened
// once, through the descriptor of its batch folder as the claim walked it
// (the source's area, which must be given), checked on that opening (a
// plain file of one name) and copied from it, so what is committed is what
// was checked, whatever its name leads to meanwhile. A failed stamp, placement or database write leaves no row, no
// placed file and the batch document as it was, so a retry stamps the
// unstamped pages again and nothing twice.

#include "core/Outcome.h"
#include "core/records/DocumentWriter.h"

#include <QString>

#include <functional>

namespace mirl::core {
class Link;
}

namespace mirl::batch {

struct IndexedDocument {
    qint32 mainID = 0;
    QList<core::DocumentField> fields; // by column name, typed as the fields are
    core::BatchSource source;          // the batch document and the claim
};

enum class CommitOutcome {
    Committed,
    StampFailed, // the stamper has told why; nothing written
    TakenBack,   // the claim or the batch document is gone; nothing written
};

struct CommitResult {
    CommitOutcome outcome = CommitOutcome::Committed;
    QString stamp; // what the stamper returned ("OFF", the first page's text, ...)
    core::WrittenDocument written;
};

// The stamper's boxes (a switch that cannot be read, a stamp that failed),
// handed over as they come: the window settles them before the commit goes
// on.
using StampTold = std::function<void(core::Outcome)>;

// Throws MirlError for any other failure (the store, the database), after
// removing what it had placed.
CommitResult commitIndexedDocument(core::Link& link, const IndexedDocument& doc, const StampTold& told);

// The lock a commit takes before its first statement (db::runLocked), the
// window under `owner` showing the wait: the entries' check and the commit.
db::CommandLock commitLock(QObject* owner);

} // namespace mirl::batch
