#include "workspace/FolderRows.h"

#include "core/FieldLists.h"
#include "core/Session.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

namespace mirl::workspace {

FolderForm readFolderForm(core::Session& s) {
    FolderForm form;
    db::Connection& conn = s.link.sharedConn();

    const db::Recordset types =
        conn.query(QStringLiteral("select foltype from tblretlookup where useret=?"), {1});
    for (int r = 0; r < types.recordCount(); ++r)
        form.folderTypes << types.valueAt(r, 0).toString();
    if (!form.folderTypes.isEmpty()) {
        const QVariant own =
            conn.scalar(QStringLiteral("select mainid from tblarch where mainid=?"), {s.handover.CurrentMainID});
        form.folderTypeRow = !own.isValid() || own.isNull();
    }

    s.link.SharedSQL = core::GetFolderFieldList(s.link);
    const db::Recordset shape =
        conn.query(s.link.SharedSQL.isEmpty()
                       ? QStringLiteral("select * from tblmain where mainid=0")
                       : QStringLiteral("select ") + s.link.SharedSQL + QStringLiteral(" from tblmain where mainid=0"));
    form.columns = shape.fieldCount();
    if (form.columns <= 1) return form;

    form.rows = core::fieldRows(conn, shape);
    return form;
}

} // namespace mirl::workspace
