#pragma once
// What the folder panel's rows are built from when the workspace loads: the
// columns of the folder query (MainID, then the folder fields in definition
// order), each field's drop-down values or maximum length, and the
// retention folder types with whether their row is shown.

#include "core/fields/FieldRows.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace mirl::core {
class Session;
}

namespace mirl::workspace {

// A field row: its drop-down values or its length limit.
using FolderRow = core::FieldRow;

struct FolderForm {
    // Retention folder types in use, in query order.
    QStringList folderTypes;
    // The folder-type row is shown: types are in use and the folder current
    // at load has no expiry row.
    bool folderTypeRow = false;
    // Columns of the folder query; row i shows column i-1.
    int columns = 0;
    QList<FolderRow> rows;
};

// Reads the form of the folder panel for folder CurrentMainID. Failures are
// thrown (MirlError).
FolderForm readFolderForm(core::Session& s);

} // namespace mirl::workspace
