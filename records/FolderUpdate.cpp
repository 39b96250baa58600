/*
 * Reads one folder's row into columns, raw values and display texts, and writes edited entries
 * back in a single transaction, then logs the update in history. save converts every entry to its
 * column's stored value before the transaction opens. A failure, whether thrown during conversion
 * or during the write, is sorted by failed into gone, changed by another user, or other.
 */
#include "records/FolderUpdate.h"

#include "core/Session.h"
#include "core/accounts/History.h"
#include "core/records/FolderRecords.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Recordset.h"
#include "platform/db/Transaction.h"

namespace mirl::records {

namespace {

const QString kFolderUpdateSource = QStringLiteral("frmFolders");

} // namespace

FolderUpdate::FolderUpdate(core::Session& s, qint32 mainID) : s_(s), mainID_(mainID) {}

FolderRecord FolderUpdate::read() {
    db::Connection& conn = s_.link.sharedConn();
    const db::Recordset row = core::readFolderRow(s_.link, mainID_);
    // An empty result is reported as a deleted row, so callers recognise it through gone().
    if (row.recordCount() == 0)
        throw MirlError(db::err::RowDeleted, kFolderUpdateSource,
                        QStringLiteral("The folder row has been deleted."));
    FolderRecord record;
    record.columns = core::fieldRows(conn, row);
    for (int c = 0; c < row.fieldCount(); ++c) {
        record.values << row.value(c);
        record.texts << core::fieldText(row.value(c), row.field(c).type);
    }
    return record;
}

bool FolderUpdate::gone(const MirlError& e) {
    return e.number() == db::err::RowDeleted;
}

core::Outcome FolderUpdate::goneBox() const {
    return core::Outcome::stopped(
        {QStringLiteral("Folder %1 no longer exists.").arg(mainID_), ui::vbInformation});
}

core::Result<FolderSave> FolderUpdate::save(const FolderRecord& shown, const QList<FolderEntry>& entries) {
    try {
        db::Connection& conn = s_.link.sharedConn();
        QStringList names;
        QVariantList before, values;
        // Column 0 is MainID and is never written. Entries are matched to columns by index, and
        // the shorter of the two lists ends the loop.
        for (int c = 1; c < shown.columns.size() && c < entries.size(); ++c) {
            const core::FieldRow& field = shown.columns.at(c);
            const FolderEntry& e = entries.at(c);
            names << field.name;
            // The values as read go along with the new ones, so the write can be made conditional
            // on the row as it was read.
            before << shown.values.value(c);
            values << core::storedFieldValue(conn, field.type, e.chosen.isEmpty() ? e.typed : e.chosen,
                                             kFolderUpdateSource);
        }
        {
            // The commit runs only after every field was written; an exception skips it.
            db::Transaction t(conn);
            core::updateFolderFields(conn, mainID_, names, before, values, kFolderUpdateSource);
            t.commit();
        }
    } catch (...) {
        return failed(currentError(kFolderUpdateSource, QStringLiteral("Unknown failure")));
    }
    // History is logged only on success, after the transaction has closed.
    return {FolderSave::Saved, core::LogHistory(s_, core::hist::UpdateFolder, mainID_, 0)};
}

core::Result<FolderSave> FolderUpdate::failed(const MirlError& e) const {
    if (gone(e)) return {FolderSave::Gone, goneBox()};
    // RowChanged ends as Changed, and the caller reads the folder again.
    if (e.number() == db::err::RowChanged)
        return {FolderSave::Changed,
                core::Outcome::stopped({QStringLiteral("Another user has changed this folder. It is shown as "
                                                       "stored now; nothing was saved."),
                                        ui::vbInformation})};
    return {FolderSave::Failed, core::Outcome::failed(e, {sourceNumberDescription(e), ui::vbOKOnly})};
}

} // namespace mirl::records
