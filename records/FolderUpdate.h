#pragma once
// The folder record panel's read and save without its window: the folder's
// row as its fields show it, and the save of the entries (each converted for
// its column) in one transaction, conditional on the row as it was read,
// with its history. The window (frmFolders) keeps the entry rows and
// settles what each call ends with.

#include "core/Outcome.h"
#include "core/fields/FieldRows.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace mirl::core {
class Session;
}

namespace mirl::records {

// The folder's row as read: its columns (MainID first) and their values.
struct FolderRecord {
    QList<core::FieldRow> columns;
    QVariantList values;
    QStringList texts; // each value as its box shows it
};

// One column's entry: the drop-down's chosen item ("" when none) and the box's text.
struct FolderEntry {
    QString chosen;
    QString typed;
};

// How a save ended.
enum class FolderSave {
    Saved,   // written with its history (whose boxes come with it)
    Gone,    // the folder no longer exists: told
    Changed, // another user changed it since it was read: told, nothing saved; read it again
    Failed,  // told
};

class FolderUpdate {
public:
    FolderUpdate(core::Session& s, qint32 mainID);

    // Reads the folder's row. Throws MirlError; gone(e) says the folder no longer exists.
    FolderRecord read();
    static bool gone(const MirlError& e);
    // The box that tells a folder is gone.
    core::Outcome goneBox() const;

    // Saves the entries of columns 1.. of `shown` (the record as read):
    // a chosen item wins over the box's text.
    core::Result<FolderSave> save(const FolderRecord& shown, const QList<FolderEntry>& entries);
    // How a save that failed with `e` ended, and its box.
    core::Result<FolderSave> failed(const MirlError& e) const;

private:
    core::Session& s_;
    qint32 mainID_;
};

} // namespace mirl::records
