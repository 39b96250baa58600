#include "batch/IndexStation.h"

#include "batch/ClaimHolds.h"
#include "batch/Log.h"
#include "core/Session.h"
#include "core/fields/FieldKinds.h"
#include "core/fields/Validators.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"

#include <optional>
#include <utility>

namespace mirl::batch {

namespace {

constexpr auto kBySource = core::Outcome::Form::SourceNumberDescription;

QString monthFirst(const QString& accepted) {
    return core::DateFromText(accepted)->date().toString(QStringLiteral("MM/dd/yyyy"));
}

// Checks one entry as its column's kind wants it: the typed text, or the
// drop-down's choice when nothing was typed. Returns why it is refused
// ("": it passes; `onList` says which of the two was refused) and sets
// `value` to the text to write (none: the column is not written). An
// accepted date is written back month first.
QString judge(const core::FieldKindRule& kind, IndexEntry& e, std::optional<QString>& value, bool& onList) {
    const bool typed = !e.text.isEmpty();
    onList = !typed;
    QString text = typed ? e.text : e.choice;
    switch (kind.kind) {
    case core::FieldKind::Integer:
        if (!text.isEmpty() && !(kind.accepts(text) && kind.holds(text)))
            return QStringLiteral("Please enter a valid number.");
        break;
    case core::FieldKind::Date:
        if (text.isEmpty()) break;
        if (!kind.accepts(text)) return QStringLiteral("Please enter a valid date in this format (mm/dd/yy).");
        text = monthFirst(text);
        (typed ? e.text : e.choice) = text;
        break;
    case core::FieldKind::Text:
        // The blank entry of a drop-down writes an empty text; an empty
        // field is not written.
        if (text.isEmpty()) return {};
        text = text.trimmed();
        break;
    case core::FieldKind::Other:
        return {}; // not checked, and not written from here
    }
    value = text;
    return {};
}

core::Outcome gone(const QString& name) {
    return core::Outcome::stopped(
        {name + QStringLiteral(" is no longer available for Indexing. Please select a different batch."),
         ui::vbOKOnly | ui::vbInformation});
}

} // namespace

IndexStation::IndexStation(core::Session& s) : s_(s) {}

IndexStation::~IndexStation() {
    // Gone without being closed (the program ended under it): the claim still
    // goes back while the connection is there.
    if (claimed_ == 0 || !s_.link.SharedConn || !s_.link.SharedConn->isOpen()) return;
    try {
        releaseFromIndexing(*s_.link.SharedConn, claimed_, claimUser(), claimStation());
    } catch (const std::exception& e) {
        qCWarning(lcBatch) << "batch" << claimed_ << "not handed back:" << e.what();
    }
}

core::Outcome IndexStation::loadColumns() {
    try {
        columns_ = core::documentFieldRows(s_.link);
        return {};
    } catch (const std::exception& e) {
        return core::Outcome::failed(QStringLiteral("FrmLd"), e, kBySource);
    }
}

// A station whose address or user could not be found claims with an empty
// text: a null one would be stored as NULL, which no later comparison
// matches, and the batch could never be committed or handed back.
QString IndexStation::claimUser() const {
    return s_.settings.LoginUserName.isNull() ? QStringLiteral("") : s_.settings.LoginUserName;
}

QString IndexStation::claimStation() const {
    return s_.rights.StationID.isNull() ? QStringLiteral("") : s_.rights.StationID;
}

core::BatchSource IndexStation::shownSource() const {
    core::BatchSource source;
    source.batchID = claimed_;
    source.batchDocID = current_ ? current_->batchDocID : 0;
    source.userID = claimUser();
    source.stationID = claimStation();
    source.batchFile = current_ ? current_->docPath : QString();
    source.batchName = claimedName_;
    source.area = claimedArea_;
    return source;
}

// ---- The queue ------------------------------------------------------------------

core::Result<QList<BatchRow>> IndexStation::waitingBatches() {
    try {
        return {indexReadyBatches(s_.link.sharedConn(), claimUser(), claimStation()), {}};
    } catch (const std::exception& e) {
        return {{}, core::Outcome::failed(QStringLiteral("LoadBatches"), e, kBySource)};
    }
}

core::Result<Choice> IndexStation::choose(qint32 id, const QString& name) {
    // One batch at a time: the one held goes back to the queue before the
    // new choice is looked at, so a choice that is refused or gone leaves
    // nothing held.
    core::Outcome handedBack = claimed_ != id ? release() : core::Outcome{};
    core::Result<Choice> chosen = claim(id, name);
    return {chosen.value, std::move(handedBack).endWith(std::move(chosen.outcome))};
}

core::Result<Choice> IndexStation::claim(qint32 id, const QString& name) {
    try {
        db::Connection& conn = s_.link.sharedConn();
        const std::optional<BatchRow> row = readBatch(conn, id);
        if (!row) {
            letGo();
            return {Choice::Gone, gone(name)};
        }
        if (!targetFolderExists(conn, row->mainID))
            return {Choice::NoFolder,
                    core::Outcome::stopped({name + QStringLiteral(" is an invalid batch. The original folder that "
                                                                  "was assigned to this batch is no long available. "
                                                                  "Please select a different batch to index."),
                                            ui::vbOKOnly | ui::vbCritical, QStringLiteral("Batches")})};
        if (claimed_ != id) {
            // Its folder comes from its job's row, which may name any folder.
            const core::BatchArea area = row->area(core::SiteTrees::of(s_.link));
            if (!area.ok())
                return {Choice::Refused,
                        core::Outcome::stopped({QStringLiteral("Batch ") + name +
                                                    QStringLiteral(" cannot be indexed. ") + area.refusal,
                                                ui::vbOKOnly | ui::vbExclamation, QStringLiteral("Batches")})};
            if (!claimForIndexing(conn, id, claimUser(), claimStation())) {
                letGo();
                return {Choice::Gone, gone(name)};
            }
            claimed_ = id;
            claimedName_ = name;
            claimedArea_ = area;
        }
        targetFolder_ = row->mainID;
        return {Choice::Claimed, {}};
    } catch (const std::exception& e) {
        return {Choice::Failed, core::Outcome::failed(QStringLiteral("CheckBatch"), e, kBySource)};
    }
}

core::Result<std::optional<int>> IndexStation::documentsLeft(const QString& tag) {
    try {
        const std::optional<BatchRow> now = readBatch(s_.link.sharedConn(), claimed_);
        if (!now) return {std::nullopt, {}};
        return {now->docCount.value_or(0), {}};
    } catch (const std::exception& e) {
        return {std::nullopt, core::Outcome::failed(tag, e, kBySource)};
    }
}

core::Result<Next> IndexStation::nextDocument() {
    try {
        db::Connection& conn = s_.link.sharedConn();
        const QList<BatchDocRow> docs = claimed_ ? batchDocs(conn, claimed_) : QList<BatchDocRow>{};
        if (!docs.isEmpty()) {
            current_ = docs.first();
            return {Next::Shown, judgeCurrent()};
        }
        // The batch is finished: its row goes, then its own folder.
        current_.reset();
        judged_.reset();
        const qint32 id = std::exchange(claimed_, 0);
        const core::BatchArea area = std::exchange(claimedArea_, {});
        // Not ended here (it is no longer this station's): its hold goes all the same.
        if (id && !endIndexedBatch(conn, id, claimUser(), claimStation(), area))
            claims::letGo(conn, id, claimUser(), claimStation());
        return {Next::Ended, {}};
    } catch (const std::exception& e) {
        return {Next::Failed, core::Outcome::failed(QStringLiteral("GetDocs"), e, kBySource)};
    }
}

core::Outcome IndexStation::judgeCurrent() {
    docRefusal_.clear();
    judged_.reset();
    // The row may name any file: only a plain file of one name directly in
    // the batch's own folder is shown, changed, committed or deleted. It is
    // opened once, through the folder the claim walked, and shown from that
    // opening.
    const core::BatchDocument file = core::SiteTrees::openDocument(claimedArea_, current_->docPath);
    if (file.ok()) {
        current_->docPath = file.opened->at().path();
        judged_ = file.opened;
        return {};
    }
    current_->docPath.clear();
    docRefusal_ = QStringLiteral("Document %1 of batch %2 is not shown, changed, committed or deleted. %3")
                      .arg(current_->docNum)
                      .arg(claimedName_, file.refusal);
    // A file that is not there shows an empty viewer, as any missing page
    // file does; the commit says why it is refused.
    core::Outcome shown;
    if (!file.missing) shown.add(fileRefusal()); // told, and the document stays current
    return shown;
}

core::Outcome IndexStation::fileRefusal() const {
    if (docRefusal_.isEmpty()) return {};
    return core::Outcome::stopped({docRefusal_, ui::vbOKOnly | ui::vbExclamation, QStringLiteral("Index")});
}

core::Outcome IndexStation::release() {
    if (claimed_ == 0) return {};
    const qint32 id = std::exchange(claimed_, 0);
    current_.reset();
    judged_.reset();
    claimedArea_ = {};
    try {
        // Refused when another station took it over or it has ended: nothing to hand back.
        releaseFromIndexing(s_.link.sharedConn(), id, claimUser(), claimStation());
        return {};
    } catch (const std::exception& e) {
        // Not handed back: its hold goes all the same, so that the claim
        // reads as a dead program's rather than as held by this one.
        dropHold(id);
        return core::Outcome::failed(QStringLiteral("UpdateBatchStatus"), e, kBySource);
    }
}

void IndexStation::dropHold(qint32 id) {
    if (id == 0 || !s_.link.SharedConn || !s_.link.SharedConn->isOpen()) return;
    try {
        claims::letGo(*s_.link.SharedConn, id, claimUser(), claimStation());
    } catch (const std::exception& e) {
        qCWarning(lcBatch) << "batch" << id << "claim's lock kept:" << e.what();
    }
}

void IndexStation::letGo() {
    dropHold(claimed_);
    claimed_ = 0;
    current_.reset();
    judged_.reset();
    claimedArea_ = {};
}

core::Outcome IndexStation::giveUp() {
    // Whatever this station held of that batch is gone with it.
    const QString name = claimedName_;
    letGo();
    return gone(name);
}

// ---- The current document -----------------------------------------------------

bool IndexStation::holdsCurrent() {
    if (!current_ || claimed_ == 0) return true;
    try {
        return holdsBatchDoc(s_.link.sharedConn(), shownSource());
    } catch (const std::exception& e) {
        qCWarning(lcBatch) << "batch" << claimed_ << "not looked at:" << e.what();
        return true;
    }
}

core::Result<Step> IndexStation::deleteDocument() {
    if (!current_ || claimed_ == 0) return {Step::Refused, {}};
    try {
        if (!discardBatchDoc(s_.link.sharedConn(), shownSource())) return {Step::Gone, giveUp()};
        current_.reset();
        judged_.reset();
        return {Step::Done, {}};
    } catch (const std::exception& e) {
        return {Step::Refused, core::Outcome::failed(QStringLiteral("DeleteDocs"), e, kBySource)};
    }
}

int IndexStation::entryOf(const QString& column) const {
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_.at(i).name.compare(column, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

core::Result<EntryCheck> IndexStation::checkEntries(QList<IndexEntry>& entries) {
    EntryCheck check;
    const auto refuse = [&](int entry, bool onList, const QString& message) {
        check.correctable = true;
        check.entry = entry;
        check.onList = onList;
        return core::Result<EntryCheck>{check, core::Outcome::stopped({message, ui::vbOKOnly | ui::vbExclamation})};
    };
    QList<core::FieldRow> now;
    try {
        // The columns as they are now, matched to the rows by name.
        now = core::documentFieldRows(s_.link);
    } catch (const std::exception& e) {
        check.correctable = true;
        return {check, core::Outcome::failed(QStringLiteral("GetDocFields"), e, kBySource)};
    }
    // The accepted text of each document field, bound once every entry passed.
    struct Accepted {
        const core::FieldRow* column;
        QString text;
    };
    QList<Accepted> accepted;
    try {
        int filled = 0;
        for (int p = 1; p < now.size(); ++p) {
            const int i = entryOf(now.at(p).name);
            if (i < 0 || i >= entries.size()) continue;
            IndexEntry& e = entries[i];
            e.text = e.text.trimmed();
            if (p >= 2 && (!e.choice.isEmpty() || !e.text.isEmpty())) ++filled;
            std::optional<QString> value;
            bool onList = false;
            const QString refusal = judge(now.at(p).kind(), e, value, onList);
            if (!refusal.isEmpty()) return refuse(i, onList, refusal);
            if (p >= 2 && value) accepted.append({&now.at(p), *value});
        }
        if (filled == 0) {
            check.correctable = true;
            return {check, core::Outcome::stopped({QStringLiteral("You must fill out at least one field."),
                                                   ui::vbOKOnly | ui::vbExclamation})};
        }
    } catch (const std::exception& e) {
        return {check, core::Outcome::failed(QStringLiteral("ValidateData"), e, kBySource)};
    }
    try {
        db::Connection& conn = s_.link.sharedConn();
        for (const Accepted& a : accepted)
            check.fields.append({a.column->name, a.column->kind().is(core::FieldKind::Text)
                                                     ? QVariant(a.text)
                                                     : core::storedFieldValue(conn, a.column->type, a.text,
                                                                              QStringLiteral("AddDoc"))});
    } catch (const std::exception& e) {
        check.correctable = true;
        check.fields.clear();
        return {check, core::Outcome::failed(QStringLiteral("AddDoc"), e, kBySource)};
    }
    check.accepted = true;
    return {check, {}};
}

core::Outcome IndexStation::commitRefused(const MirlError& e) {
    return core::Outcome::failed(QStringLiteral("AddDocPath"), e, kBySource);
}

core::Result<IndexStation::Committed> IndexStation::commit(const QList<core::DocumentField>& fields, qint32 mainID,
                                                           const StampTold& stampTold) {
    Committed done;
    if (!current_ || claimed_ == 0) return {done, {}};
    IndexedDocument doc;
    doc.mainID = mainID;
    doc.fields = fields;
    doc.source = shownSource();
    CommitResult result;
    try {
        result = commitIndexedDocument(s_.link, doc, stampTold);
    } catch (const std::exception& e) {
        return {done, core::Outcome::failed(QStringLiteral("AddDocPath"), e, kBySource)};
    }
    switch (result.outcome) {
    case CommitOutcome::StampFailed:
        return {done, {}};
    case CommitOutcome::TakenBack:
        done.step = Step::Gone;
        return {done, giveUp()};
    case CommitOutcome::Committed:
        break;
    }
    s_.handover.CurrentMainID = mainID;
    s_.handover.CurrentDocID = result.written.docID;
    current_.reset();
    judged_.reset();
    done.step = Step::Done;
    core::Result<std::optional<int>> left = documentsLeft(QStringLiteral("AddDocPath"));
    // A row gone leaves no document.
    done.left = left.outcome.isDone() ? std::optional<int>(left.value.value_or(0)) : std::nullopt;
    return {done, std::move(left.outcome)};
}

} // namespace mirl::batch
