/*
 * Writes the panel's entry with one transaction per call. addFolder inserts the row, then the
 * expiry, the owner group and the retention. updateFolder updates the fields against the shown
 * values, then sets or clears the expiry and writes the retention. Commit is the last step, so a
 * throw before it skips the commit.
 */
#include "workspace/FolderSave.h"

#include "core/Session.h"
#include "core/fields/FieldRows.h"
#include "core/records/FolderRecords.h"
#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"

#include <QDateTime>

namespace mirl::workspace {

namespace {

const QString kFolderSaveSource = QStringLiteral("frmMainQV");

void writeRetention(db::Connection& conn, qint32 mainID, const FolderEntry& entry) {
    // Retention is written only when the entry names a type. It is stamped with the current time,
    // so each save starts the period again.
    if (entry.retentionType)
        core::setFolderRetention(conn, mainID, *entry.retentionType, QDateTime::currentDateTime());
}

} // namespace

qint32 addFolder(core::Session& s, const FolderEntry& entry) {
    db::Connection& conn = s.link.sharedConn();
    db::Transaction t(conn);
    const qint32 mainID = core::insertFolderRow(conn, entry.names, entry.values);
    if (entry.expires) core::setFolderExpiry(conn, mainID, *entry.expires);
    core::addFolderOwner(conn, s.rights.UserGrpID, mainID);
    writeRetention(conn, mainID, entry);
    t.commit();
    return mainID;
}

void updateFolder(core::Session& s, qint32 mainID, const FolderEntry& entry) {
    db::Connection& conn = s.link.sharedConn();
    db::Transaction t(conn);
    core::updateFolderFields(conn, mainID, entry.names, entry.shown, entry.values, kFolderSaveSource);
    if (entry.expires)
        core::setFolderExpiry(conn, mainID, *entry.expires);
    else
        core::clearFolderExpiry(conn, mainID);
    writeRetention(conn, mainID, entry);
    t.commit();
}

} // namespace mirl::workspace
