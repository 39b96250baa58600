#pragma once
// The indexing station's work without its window: the batches this user and
// station may take, the claim of one of them (held from the choice until it
// is handed back, taken away or ended), the batch document shown, Delete,
// the end of a batch, the checks of the entries and the commit of the shown
// document. The window (frmIndex) owns one IndexStation, keeps the field
// panel and the viewer, and settles what each call ends with.
//
// A claim is held by this program (ClaimHolds.h) and its batch folder is
// held as the claim walked it: every file of the batch is opened, committed
// and removed through that folder. A batch document's file is judged once,
// when the document comes up, and used from that opening.

#include "batch/BatchRecords.h"
#include "batch/IndexCommit.h"
#include "core/Outcome.h"
#include "core/fields/FieldRows.h"
#include "core/records/DocumentWriter.h"
#include "core/store/SiteTrees.h"

#include <QList>
#include <QString>

#include <optional>

namespace mirl::core {
class Session;
}

namespace mirl::batch {

// One row of the field panel as the station reads and rewrites it: entry i
// stands for column i of the panel's columns.
struct IndexEntry {
    QString text;   // its text box
    QString choice; // its drop-down's chosen item; "" when none
};

// What the checks of the entries found.
struct EntryCheck {
    bool accepted = false;
    // Refused: whether the user may correct the entries (the controls go
    // back on), and the entry refused (-1: none in particular), on its
    // drop-down or its text box.
    bool correctable = false;
    int entry = -1;
    bool onList = false;
    QList<core::DocumentField> fields; // accepted: the document fields' values, typed
};

// How choosing a batch from the list ended.
enum class Choice {
    Claimed,  // this station holds it; its next document comes next (nextDocument)
    Gone,     // deleted meanwhile or taken elsewhere: told, nothing held
    NoFolder, // its target folder is gone: told; its row stays as it was
    Refused,  // its batch folder is refused: told; nothing claimed
    Failed,   // told
};

// What became of the claimed batch when its next document was asked for.
enum class Next {
    Shown,  // the document with the lowest number is current (its file judged)
    Ended,  // none was left: the batch and its folder are gone, nothing held
    Failed, // told
};

// How a step on the current document ended.
enum class Step {
    Done,
    Refused, // told; nothing written (the user may try again)
    Gone,    // the claim or the document is gone: told, nothing held
};

class IndexStation {
public:
    explicit IndexStation(core::Session& s);
    // A batch still held goes back to the queue (no box: logged).
    ~IndexStation();
    IndexStation(const IndexStation&) = delete;
    IndexStation& operator=(const IndexStation&) = delete;

    // ---- The panel ----------------------------------------------------------
    // Reads the document columns the panel is built for (DocID, MainID, then
    // the document fields).
    core::Outcome loadColumns();
    const QList<core::FieldRow>& columns() const { return columns_; }

    // ---- The queue ----------------------------------------------------------
    // The batches waiting for indexing, and those this user and station held
    // in a program that no longer runs.
    core::Result<QList<BatchRow>> waitingBatches();

    // Takes batch `id`, listed as `name`, for this user and station: it must
    // still exist, its target folder too, its batch folder must count, and no
    // other station or running program may hold it. Choosing the batch held
    // already keeps the claim; another batch held is handed back first
    // (release), whatever becomes of the new choice.
    core::Result<Choice> choose(qint32 id, const QString& name);

    qint32 claimed() const { return claimed_; }
    // The claimed batch's target folder.
    qint32 targetFolder() const { return targetFolder_; }

    // The documents left in the claimed batch as its row counts them; none
    // when the row is gone. A failure is told after "<tag>: ".
    core::Result<std::optional<int>> documentsLeft(const QString& tag);

    // The claimed batch's document with the lowest number becomes current,
    // its file judged (a refused file is told unless it is missing); with
    // none left the batch ends: its row goes, then its folder.
    core::Result<Next> nextDocument();

    // Hands the claimed batch back to the queue while it has documents left.
    core::Outcome release();

    // Lets go of the claimed batch here (its hold included), not in the database.
    void letGo();

    // ---- The current document -------------------------------------------------
    const std::optional<BatchDocRow>& current() const { return current_; }
    // Its file as it was judged and opened; null when refused.
    const OpenedFilePtr& shownFile() const { return judged_; }
    // Whether this user and station still hold the batch and the current
    // document (a failure to look is logged and taken as held).
    bool holdsCurrent();
    // Lets go of the claim because it is gone, with the box that says so.
    core::Outcome giveUp();

    // Why the current document cannot be committed or changed (its file was
    // refused), as a box; done when it can.
    core::Outcome fileRefusal() const;

    // Removes the current document from the batch without committing it.
    core::Result<Step> deleteDocument();

    // The entries against the document columns as they are now (matched to
    // the panel's rows by name): trims the texts and writes accepted dates
    // month first, in row order until the first refusal.
    core::Result<EntryCheck> checkEntries(QList<IndexEntry>& entries);

    // Commits the current document into folder `mainID` with `fields` (as
    // checkEntries accepted them); the stamper's boxes go to `told` as they
    // come. Done: the document is in, `left` is the batch's count (none when
    // it could not be read; told).
    struct Committed {
        Step step = Step::Refused;
        std::optional<int> left;
    };
    core::Result<Committed> commit(const QList<core::DocumentField>& fields, qint32 mainID, const StampTold& told);
    // The box of a commit that could not have the database's lock, as the
    // commit tells its failures.
    static core::Outcome commitRefused(const MirlError& e);

private:
    // choose once the batch held before is handed back.
    core::Result<Choice> claim(qint32 id, const QString& name);
    // Lets go of this program's hold of the claim of batch `id` (logged when it cannot).
    void dropHold(qint32 id);
    // Who holds a claim of this station, as the claim stores it.
    QString claimUser() const;
    QString claimStation() const;
    // The current document, with the claim it is taken under.
    core::BatchSource shownSource() const;
    // Opens and judges the current document's file; the box of a refusal.
    core::Outcome judgeCurrent();
    // The entry of the panel's column of that name; -1 when the panel has none.
    int entryOf(const QString& column) const;

    core::Session& s_;
    QList<core::FieldRow> columns_;
    qint32 claimed_ = 0;
    QString claimedName_;
    qint32 targetFolder_ = 0;
    // The claimed batch's folder as the claim walked it, held until the
    // batch is let go: every file of it is used through it.
    core::BatchArea claimedArea_;
    std::optional<BatchDocRow> current_;
    // The current document's file as it was judged: shown and committed from
    // this opening.
    OpenedFilePtr judged_;
    // Why the current document's file is not used; "" when it is.
    QString docRefusal_;
};

} // namespace mirl::batch
