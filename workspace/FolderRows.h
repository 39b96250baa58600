#pragma once
// What the folder panel's rows are built from when the workspace loads: the
// columns of the folder query (MainID, then the folder fields in definition
// order), each field's drop-down values or maximum length, and the
// retention folder types with whether their row is shown.

#include <QList>
#include <QString>
#include <QStringList>

namespace mirl::core {
class Session;
}

namespace mirl::workspace {

struct FolderRow {
    QString name;
    // Drop-down values, trimmed, with a last item of one blank; empty for a
    // free-text field.
    QStringList items;
    // Characters a free-text field takes: the defined size, 2 more for a
    // date, 9 for a whole number.
    int maxLength = 0;
    bool dropDown() const { return !items.isEmpty(); }
};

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
