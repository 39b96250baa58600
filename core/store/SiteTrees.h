#pragma once
// The site's trees, in one place: the image store, the archive roots and the
// batch areas. For a path a row names (a job's folder, a batch document's
// file) it answers the file inside one of them, or why not.
//
// Rows are data any writer of the database can forge, so a tree a row names
// counts only where the installation allows it, as named where no database
// writer can write: batch areas lie in the folders of the machine's
// settings ([BatchSettings] BatchFolders, read from the machine file alone);
// archive roots in those of [ArchiveSettings] ArchiveFolders
// (ArchiveRoots.h). Where BatchFolders names none, a job folder counts only
// when it is a folder of the account running the program (it made it, or
// owns it), which keeps a one-account installation working and gives a
// second account nothing to steer. A job folder never counts when it is the
// top folder, or holds or lies in the image store, an archive root the rows
// or the archive path name, or a folder ArchiveFolders names (whatever the
// rows hold). A BatchFolders entry that shares folders with an
// ArchiveFolders entry counts as none.
//
// Below the folder that the settings name (or the account's own job
// folder), no symbolic link is followed: each step is opened without
// following one, and a link met is refused and logged. A batch folder is
// held open by the descriptor of that walk from its judgement to its
// removal (BatchArea), and a batch document is opened once through it,
// checked on that opening and read from it (BatchDocument). Every removal of
// a batch folder or its files goes through the functions here.

#include "core/store/ImageStore.h"
#include "core/store/StorePaths.h"
#include "core/store/WalkedFolder.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace mirl::db {
class Connection;
}

namespace mirl::core {

class Link;
class Session;

// The folder below an archive root (and below a job folder) that mirrors
// the store.
inline const QString kImagesFolder = QStringLiteral("Images");

// A job's folder as the root of its batch area: "\\" read as "/", cleaned;
// "" when empty or not absolute.
QString jobFolderTree(const QString& jobFolder);

// <job folder>/Images/<8 hex digits of batchID>; "" when the job folder is
// empty or not absolute. Only a path: nothing is judged, made or shared
// (SiteTrees::area judges it; a job folder that counts is shared there).
QString batchFolderPath(const QString& jobFolder, qint64 batchID);

// The folder a batch's documents lie in, for a batch whose job row is gone:
// the one folder every DocPath of its tblBatchDoc rows in `conn` lies
// directly in, which must be named as `batchID`'s folder (<job
// folder>/Images/<8 hex digits>). Only a path, to be judged as any batch
// folder (SiteTrees::areaAt); "" with `refusal` set when the documents name
// none, or more than one folder, or one that is not that batch's.
QString batchFolderOfDocuments(db::Connection& conn, qint64 batchID, QString& refusal);

// The folders job folders may lie in, as the machine's settings name them.
// An entry that shares folders with one of ArchiveFolders is left out
// (siteFoldersClash says so).
struct BatchFolders {
    QStringList folders;
    bool named = false; // BatchFolders is set at all
    // Entries left out because they share folders with an archive folder,
    // each with the sentence that says so.
    QList<QPair<QString, QString>> refused;
};
BatchFolders batchFolders();

// Each named batch folder that shares folders with a named archive folder
// (the same, or one inside the other), as a sentence naming both; none when
// they keep apart. Such a batch folder holds no batch. Logged once.
QStringList siteFoldersClash();

// A path a row led to, or why it leads nowhere.
struct Confined {
    QString path;    // "" when refused
    QString refusal; // a sentence for the user; "" when the path counts
    bool ok() const { return refusal.isEmpty() && !path.isEmpty(); }
};

// A batch folder as its judgement walked it: held open from here on, so
// whatever is done in it later is done in that folder.
struct BatchArea {
    WalkedFolder folder;  // null when refused, or not there (yet)
    QString path;         // where it is, also when not there yet; "" when refused
    QString refusal;      // a sentence for the user; "" when it counts
    bool missing = false; // not there (yet): it holds nothing
    bool ok() const { return refusal.isEmpty() && !path.isEmpty(); }
    Confined confined() const { return {path, refusal}; }
};

// A batch document's file, opened once through its batch folder's
// descriptor and checked on that opening (a plain file of one name, in that
// folder): what is shown, copied or stamped of it is read from `opened`.
struct BatchDocument {
    OpenedFilePtr opened; // null when refused
    QString name;         // its name in the batch folder ("" when the row names none there)
    QString refusal;      // a sentence for the user; "" when it counts
    bool missing = false; // refused because it is not there
    bool ok() const { return opened != nullptr; }
};

class SiteTrees {
public:
    QString store;            // the image-store root
    // Every recorded root, the archive path setting and the folders the
    // machine's settings name for archives (ArchiveFolders), whatever the
    // rows hold.
    QStringList archiveRoots;
    BatchFolders batch;

    // The trees of the database `conn` for the store `storeRoot`, with the
    // archive path setting as stored now. Throws MirlError when the recorded
    // roots cannot be read.
    static SiteTrees of(db::Connection& conn, const QString& storeRoot);
    static SiteTrees of(Link& link);

    // Why `jobFolder` can hold no batch area, as a sentence for the user;
    // "" when it can. A folder not made yet is judged as far as it exists.
    QString jobFolderRefusal(const QString& jobFolder) const;

    // <job folder>/Images/<8 hex digits of batchID>, walked from where its
    // area starts and held, when the job folder counts and no link lies on
    // the way below the allowed folder.
    BatchArea area(const QString& jobFolder, qint64 batchID) const;
    // A batch folder path, judged on its own: <job folder>/Images/<8 hex>.
    BatchArea areaAt(const QString& batchFolder) const;
    // area(), with every missing level from where the area starts down to
    // the batch folder made through the folder above it (mkdirat, opened
    // back without following a link, checked and fitted on its descriptor):
    // the folder held is the very one made, whatever its name leads to
    // afterwards.
    BatchArea makeArea(const QString& jobFolder, qint64 batchID) const;
    // The same as a path, for those who only ask.
    Confined batchFolder(const QString& jobFolder, qint64 batchID) const;
    Confined batchFolderAt(const QString& path) const;

    // A batch document's file: a plain file of one name directly inside the
    // area's folder, named by `docPath` (its full path, or its bare name),
    // opened through the folder's descriptor without following a link. A
    // link, a hard link, a folder, the lock file, a file that is not there
    // or a path anywhere else is refused.
    static BatchDocument openDocument(const BatchArea& area, const QString& docPath);
    // The same for a batch folder named by its path.
    Confined batchFile(const QString& batchFolder, const QString& docPath) const;
    // The bare name `docPath` gives inside the batch folder `folder`, or why
    // it gives none.
    static QString documentName(const QString& folder, const QString& docPath, QString& refusal);

    using Held = HeldLock;
    // Deletes the named files (full paths or bare names) directly inside
    // the area's folder, each under its lock. Refused names and links are
    // logged and left. Returns how many went.
    static int removeBatchFiles(const BatchArea& area, const QStringList& files, Held held = Held::Keep);
    // Deletes every plain file directly inside it (the folder's lock file
    // stays); the folder stays.
    static void emptyBatchFolder(const BatchArea& area);
    // emptyBatchFolder, then the folder itself when nothing but its lock
    // file is left and nobody holds a lock in it.
    static void removeBatchFolder(const BatchArea& area, bool emptyFirst = true);
    // The same for a batch folder named by its path (walked first).
    int removeBatchFiles(const QString& batchFolder, const QStringList& files, Held held = Held::Keep) const;
    void emptyBatchFolder(const QString& batchFolder) const;
    void removeBatchFolder(const QString& batchFolder, bool emptyFirst = true) const;
};

// After the log-in: what is made from now on in the store, a recorded
// archive root, the archive path or a job's folder takes that tree's root's
// group and group bits (platform/base/FileModes.h). Failures are logged.
void shareStoreModes(Session& s);

} // namespace mirl::core
