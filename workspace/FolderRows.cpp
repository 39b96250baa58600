/*
 * Builds the folder panel's form from the shared connection. The expiry row of the folder
 * CurrentMainID is read only when retention types are in use, and the type row shows when that
 * folder has no expiry row.
 */
#include "workspace/FolderRows.h"

#include "core/Session.h"
#include "core/fields/FieldLists.h"
#include "core/records/FolderRecords.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

namespace mirl::workspace {

FolderForm readFolderForm(core::Session& s) {
    FolderForm form;
    db::Connection& conn = s.link.sharedConn();

    form.folderTypes = core::retentionTypesInUse(conn);
    if (!form.folderTypes.isEmpty()) form.folderTypeRow = !core::readFolderExpiry(conn, s.handover.CurrentMainID).governed;

    s.link.SharedSQL = core::GetFolderFieldList(s.link);
    const db::Recordset shape = core::noFolders(conn, s.link.SharedSQL);
    form.columns = shape.fieldCount();
    // A query of one column holds only MainID and has no folder fields, so the form is returned
    // with no rows.
    if (form.columns <= 1) return form;

    form.rows = core::fieldRows(conn, shape);
    return form;
}

} // namespace mirl::workspace
