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
// top folder, or holds or lies in the image store or an archive root.
//
// Below the folder that the settings name (or the account's own job
// folder), no symbolic link is followed: each step is opened without
// following one, and a link met is refused and logged. Every removal of a
// batch folder or its files goes through the functions here.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace mirl::db {
class Connection;
}

namespace mirl::core {

class Link;

// Whether two folder trees share any folder: the same folder, or one inside
// the other, judged where links really lead (a part of a path that does not
// exist yet is taken as written). False when either is empty or not absolute.
bool treesOverlap(const QString& a, const QString& b);
// The root of `roots` that `path` lies in (the root itself or below it, links
// resolved); "" when none, or when `path` is not absolute.
QString rootHolding(const QStringList& roots, const QString& path);

// A path written in full ("\\" read as "/").
bool isFullPath(const QString& path);
// The top of the file system, however spelt or linked to.
bool isTop(const QString& path);
// Warns once per process of a row or setting judged unusable.
void logOnce(const QString& line);

// The folders job folders may lie in, as the machine's settings name them.
struct BatchFolders {
    QStringList folders;
    bool named = false; // BatchFolders is set at all
};
BatchFolders batchFolders();

// A path a row led to, or why it leads nowhere.
struct Confined {
    QString path;    // "" when refused
    QString refusal; // a sentence for the user; "" when the path counts
    bool ok() const { return refusal.isEmpty() && !path.isEmpty(); }
};

class SiteTrees {
public:
    QString store;            // the image-store root
    QStringList archiveRoots; // every recorded root and the archive path setting
    BatchFolders batch;

    // The trees of the database `conn` for the store `storeRoot`, with the
    // archive path setting as stored now. Throws MirlError when the recorded
    // roots cannot be read.
    static SiteTrees of(db::Connection& conn, const QString& storeRoot);
    static SiteTrees of(Link& link);

    // Why `jobFolder` can hold no batch area, as a sentence for the user;
    // "" when it can. A folder not made yet is judged as far as it exists.
    QString jobFolderRefusal(const QString& jobFolder) const;

    // <job folder>/Images/<8 hex digits of batchID>, when the job folder
    // counts and no link lies on the way below the allowed folder.
    Confined batchFolder(const QString& jobFolder, qint64 batchID) const;
    // A batch folder path, judged on its own: <job folder>/Images/<8 hex>.
    Confined batchFolderAt(const QString& path) const;
    // A batch document's file: a plain file directly inside `batchFolder`,
    // named by `docPath` (its full path, or its bare name). A file that is
    // not there yet counts (nothing is read from it); a link, a folder, or a
    // path anywhere else is refused.
    Confined batchFile(const QString& batchFolder, const QString& docPath) const;

    // What happens to a file whose lock stays held past the wait.
    enum class Held { Keep, Remove };
    // Deletes the named files (full paths or bare names) directly inside
    // `batchFolder`, each under its lock. Refused names and links are logged
    // and left. Returns how many went.
    int removeBatchFiles(const QString& batchFolder, const QStringList& files, Held held = Held::Keep) const;
    // Deletes every plain file directly inside `batchFolder` (the folder's
    // lock file stays); the folder stays.
    void emptyBatchFolder(const QString& batchFolder) const;
    // emptyBatchFolder, then the folder itself when nothing but its lock
    // file is left and nobody holds a lock in it.
    void removeBatchFolder(const QString& batchFolder, bool emptyFirst = true) const;
};

} // namespace mirl::core
