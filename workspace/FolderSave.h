#pragma once
// Saving the folder panel's rows: a new folder, or the changes of the
// folder shown, with its expiry, owner and retention rows, all of them or
// none. The panel checks the rows and reads them into an entry; nothing
// here reads a window.

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace mirl::core {
class Session;
}

namespace mirl::workspace {

struct FolderEntry {
    // The folder fields the rows show, and what each saves (as its column
    // stores it).
    QStringList names;
    QVariantList values;
    // An edit: the values as the rows were shown, which the stored row must
    // still hold.
    QVariantList shown;
    // The folder's own expiry when its box is ticked.
    std::optional<QDate> expires;
    // The retention folder type when the panel asks for one; every save
    // starts the retention period again.
    std::optional<QString> retentionType;
};

// Writes a new folder owned by the user's group; returns its number.
// Throws MirlError; nothing is written then.
qint32 addFolder(core::Session& s, const FolderEntry& entry);
// Writes the changes of folder `mainID` (an expiry no longer ticked is
// dropped). Throws MirlError (db::err::RowDeleted or RowChanged when another
// station deleted or changed the row meanwhile); nothing is written then.
void updateFolder(core::Session& s, qint32 mainID, const FolderEntry& entry);

} // namespace mirl::workspace
