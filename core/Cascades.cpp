/*
 * Deletes a folder, its batches, one version or a whole version chain. The database rows go first,
 * inside one transaction; then the image files those rows named. File paths are read from the rows
 * before the rows are deleted, and the files are removed only after the commit, so a failure
 * before it leaves every file on disk. Every path passes inside(), which keeps deletions below the
 * store root or the batch folder. Session supplies the connection, the store root and the current
 * IDs, and the optional WorkspaceView is refreshed afterwards.
 */
#include "core/Cascades.h"

#include "core/FieldLists.h"
#include "core/History.h"
#include "core/ImageStore.h"
#include "core/Log.h"
#include "core/Session.h"
#include "core/WorkspaceView.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Prompt.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mirl::core {

namespace {

// QDir::cleanPath converts only native separators, so stored Windows paths get forward slashes
// here before they are compared or joined on any platform.
QString slashes(QString path) {
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// True only for a path strictly below base. "C:/Store/a" is under "C:/Store", but "C:/Store",
// "C:/Store/" and "C:/Storeroom/a" are not, because the separator after base and at least one more
// character are required.
bool under(const QString& path, const QString& base) {
    return path.startsWith(base + QLatin1Char('/')) && path.size() > base.size() + 1;
}

// `path` (absolute, or relative to `base` when `relative`) when it lies below
// `base`, with the folders above it resolved; the empty text otherwise, or
// when its folder does not exist (then there is nothing to delete). A row may
// hold "..", an absolute path or a link out of the store: none of these may
// lead a deletion outside.
QString inside(const QString& base, const QString& path, bool relative) {
    // A blank store root or a blank row path gives nothing to delete.
    if (base.trimmed().isEmpty() || path.trimmed().isEmpty()) return {};
    const QString root = QDir::cleanPath(slashes(base));
    const QString full = QDir::cleanPath(relative ? root + QLatin1Char('/') + slashes(path) : slashes(path));
    const QFileInfo fi(full);
    // Only the parent folder is resolved through links; the last name stays as written, so a link
    // there is deleted itself, not its target. Example: base "C:\Store\" and relative "A\p1.tif"
    // give full "C:/Store/A/p1.tif", and its resolved parent is "C:/Store/A".
    const QString realParent = QFileInfo(fi.path()).canonicalFilePath();
    if (realParent.isEmpty()) return {};
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    // Both tests are needed. The textual one rejects "..", another drive, an absolute row and a
    // relative root; the resolved one rejects a folder inside the store that is a link leading
    // out.
    if (!QDir::isAbsolutePath(root) || !under(full, root) || realRoot.isEmpty() ||
        (realParent != realRoot && !under(realParent, realRoot))) {
        qCWarning(lcCore) << "not deleting" << path << "outside" << base;
        return {};
    }
    // The resolved parent is joined with the original name, so the folder that was checked is the
    // folder deleted from.
    return realParent + QLatin1Char('/') + fi.fileName();
}

// A file or folder that cannot be removed (in use, no permission) is left
// and the next one is tried.
void removeFile(const QString& path) {
    if (path.isEmpty()) return;
    const QFileInfo fi(path);
    // exists() follows links, so a dangling link reports missing; the isSymLink test keeps it, so
    // it is still removed.
    if (!fi.exists() && !fi.isSymLink()) return;
    if (!QFile::remove(path)) qCWarning(lcCore) << "could not delete" << path;
}

void removeFolder(const QString& path) {
    if (path.isEmpty()) return;
    const QFileInfo fi(path);
    // A link is removed as a file, so the folder it points to is never emptied; anything that is
    // neither a link nor a folder is left alone.
    if (fi.isSymLink()) {
        removeFile(path);
    } else if (fi.isDir() && !QDir(path).removeRecursively()) {
        qCWarning(lcCore) << "could not delete every file of" << path;
    }
}

QString hex8(qint64 number) {
    // The name of an ID's image folder, used both for folder IDs below the store root and for
    // batch IDs below a job's Images folder.
    QString name = GetHex(number);
    return PadNumber(name);
}

// The files that the image paths in the first column of `rs` name, checked
// against the store root.
QStringList documentFiles(const Session& s, const db::Recordset& rs) {
    QStringList files;
    for (int row = 0; row < rs.recordCount(); ++row) {
        const QVariant p = rs.valueAt(row, 0);
        // Null and blank paths are skipped, and a path inside() rejects is dropped, so one bad row
        // does not stop the others.
        if (p.isNull() || p.toString().trimmed().isEmpty()) continue;
        const QString file = inside(s.ImageStoragePath, p.toString(), true);
        if (!file.isEmpty()) files << file;
    }
    return files;
}

// Reads the batch files of folder `mainID` and deletes its batch rows, inside
// the caller's transaction. Returns the files to delete after the commit.
QStringList deleteBatchRows(db::Connection& conn, qint32 mainID) {
    // The batch names its folder in a text column.
    const QString folder = QString::number(mainID);
    // The inner join makes only batches with document rows give files. The left join keeps a row
    // whose job is gone; its folder is then empty.
    const db::Recordset rs =
        conn.query(QStringLiteral("select b.batchid, j.jobfolder, d.docpath from tblbatch b "
                                  "inner join tblbatchdoc d on d.batchid=b.batchid "
                                  "left join tbljobs j on j.jobid=b.jobid where b.mainid=?"),
                   {folder});
    QStringList files;
    for (int row = 0; row < rs.recordCount(); ++row) {
        const QString jobFolder = rs.valueAt(row, 1).toString();
        const QString docPath = rs.valueAt(row, 2).toString();
        if (docPath.trimmed().isEmpty()) continue;
        // A batch keeps its files in <job folder>/Images/<8 hex digits of BatchID>.
        const QString batchFolder =
            jobFolder.trimmed().isEmpty()
                ? QString()
                : slashes(jobFolder) + QStringLiteral("/Images/") + hex8(rs.valueAt(row, 0).toLongLong());
        // Document paths are taken as absolute, yet must still lie below their batch folder.
        const QString file = inside(batchFolder, docPath, false);
        if (!file.isEmpty()) files << file;
    }
    // The document rows go first, because this delete finds its batches through tblbatch, which
    // the next statement empties.
    conn.exec(QStringLiteral("delete from tblbatchdoc where batchid in "
                             "(select batchid from tblbatch where mainid=?)"),
              {folder});
    conn.exec(QStringLiteral("delete from tblbatch where mainid=?"), {folder});
    return files;
}

} // namespace

void DelFldr(Session& s, WorkspaceView* view) {
    // Declining clears the busy state and deletes nothing.
    if (ui::MsgBox(QStringLiteral("Delete the current folder? Are you sure?"), ui::vbCritical | ui::vbYesNo,
                   QStringLiteral("Delete Confirmation")) != ui::vbYes) {
        ui::setBusy(false);
        return;
    }
    ui::BusyScope busy;
    try {
        const qint32 mainID = s.CurrentMainID;
        db::Connection& conn = s.sharedConn();
        QStringList files;
        QStringList batchFiles;
        {
            db::Transaction t(conn);
            const QVariantList id{mainID};
            // Image paths are read in the same transaction, before the rows naming them are
            // deleted.
            files =
                documentFiles(s, conn.query(QStringLiteral("select imagepath from tbldocpath where docid in "
                                                           "(select docid from tbldocuments where mainid=?)"),
                                            id));
            // tbldocpath goes before tbldocuments, because its subquery finds the documents
            // through tbldocuments.
            conn.exec(QStringLiteral("delete from tbldocpath where docid in "
                                     "(select docid from tbldocuments where mainid=?)"),
                      id);
            conn.exec(QStringLiteral("delete from tbldocuments where mainid=?"), id);
            conn.exec(QStringLiteral("delete from tblmain where mainid=?"), id);
            conn.exec(QStringLiteral("delete from tblarch where mainid=?"), id);
            conn.exec(QStringLiteral("delete from tblowner where mainid=?"), id);
            conn.exec(QStringLiteral("delete from tblret where mainid=?"), id);
            conn.exec(QStringLiteral("delete from tblver where mainid=?"), id);
            conn.exec(QStringLiteral("delete from tblverlatest where mainid=?"), id);
            batchFiles = deleteBatchRows(conn, mainID);
            // Files are touched only after the commit; a throw before it skips straight to the
            // error box, and every file stays.
            t.commit();
        }

        for (const QString& f : files)
            removeFile(f);
        // The folder's own image folder below the store root is removed whole, including files no
        // row named.
        removeFolder(inside(s.ImageStoragePath, hex8(mainID), true));
        for (const QString& f : batchFiles)
            removeFile(f);

        LogHistory(s, hist::DeleteFolder, mainID, 0);

        if (view) {
            s.SharedSQL = GetFolderFieldList(s);
            // The source is filtered on mainid 0, the no-folder value, so the grid keeps the
            // current field columns and shows no folder.
            view->setFolderRecordSource(s.SharedSQL.isEmpty()
                                            ? QStringLiteral("select * from tblmain where mainid=0")
                                            : QStringLiteral("select ") + s.SharedSQL +
                                                  QStringLiteral(" from tblmain where mainid=0"));
            view->RefreshFolders();
        }
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("DelFldr"), e);
    }
}

// Only the current folder's batch rows and batch files are deleted, with the commit before any
// file is removed; failures are shown, not thrown.
void DelBatches(Session& s) {
    try {
        db::Connection& conn = s.sharedConn();
        QStringList files;
        {
            db::Transaction t(conn);
            files = deleteBatchRows(conn, s.CurrentMainID);
            t.commit();
        }
        for (const QString& f : files)
            removeFile(f);
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("DelBatches"), e);
    }
}

qint32 GetVerDocID(Session& s, qint32 docID) {
    try {
        const db::Recordset rs =
            s.sharedConn().query(QStringLiteral("select verdocid from tblver where docid=?"), {docID});
        // Gives 0 when the document has no version row or a null chain, and also when the query
        // fails, after the error has been shown.
        return rs.recordCount() == 0 ? 0 : rs.valueAt(0, 0).toInt();
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("GetVerDocID"), e);
        return 0;
    }
}

bool DelVer(Session& s, qint32 docID) {
    try {
        db::Connection& conn = s.sharedConn();
        db::Transaction t(conn);
        // The document's own chain; a caller that did not set NewVerDocID must
        // not leave the chain's latest row naming a deleted document.
        const QVariant own =
            conn.scalar(QStringLiteral("select verdocid from tblver where docid=?"), {docID});
        const qint32 chain = own.isNull() ? s.NewVerDocID : own.toInt();

        // Only the path and version rows are removed here; the tbldocuments row and the image
        // files are not touched.
        conn.exec(QStringLiteral("delete from tbldocpath where docid=?"), {docID});
        conn.exec(QStringLiteral("delete from tblver where docid=?"), {docID});
        // The chain's latest row is always dropped and rebuilt, whichever version was deleted.
        conn.exec(QStringLiteral("delete from tblverlatest where verdocid=?"), {chain});
        // Example: chain 7 holds versions 1, 2 and 3; deleting version 3 leaves a maximum of 2, so
        // the latest row is rebuilt from version 2 with the current time. When no version is left,
        // the chain keeps no latest row.
        const QVariant top =
            conn.scalar(QStringLiteral("select max(vernum) from tblver where verdocid=?"), {chain});
        if (!top.isNull()) {
            const db::Recordset rs = conn.query(
                QStringLiteral("select mainid, docid, verdocid from tblver where verdocid=? and vernum=?"),
                {chain, top.toInt()});
            if (rs.recordCount() > 0) {
                conn.exec(QStringLiteral("insert into tblverlatest (mainid,docid,verdocid,datecreated) "
                                         "values(?,?,?,?)"),
                          {rs.valueAt(0, 0), rs.valueAt(0, 1), rs.valueAt(0, 2),
                           conn.dialect().dateValue(QDateTime::currentDateTime())});
            }
        }
        t.commit();
        // True after the commit; false once a failure has been shown.
        return true;
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("DelVer"), e);
        return false;
    }
}

bool DelAllVersions(Session& s, qint32 docID, WorkspaceView* view) {
    const qint32 chain = GetVerDocID(s, docID);
    // The chain is 0 when the document is in none. It is stored where DelVer falls back to it.
    s.NewVerDocID = chain;

    db::Connection& conn = s.sharedConn();
    QStringList files;
    {
        // Failures inside this transaction are not caught here; they reach the caller before any
        // file is removed.
        db::Transaction t(conn);
        QList<qint32> versions;
        if (chain != 0) {
            const db::Recordset rs =
                conn.query(QStringLiteral("select docid from tblver where verdocid=?"), {chain});
            for (int row = 0; row < rs.recordCount(); ++row)
                versions << rs.valueAt(row, 0).toInt();
        }
        // A document without versions, or one missing from its chain's rows, is still deleted
        // itself.
        if (!versions.contains(docID)) versions << docID;
        for (qint32 x : versions) {
            files += documentFiles(
                s, conn.query(QStringLiteral("select imagepath from tbldocpath where docid=?"), {x}));
            conn.exec(QStringLiteral("delete from tblver where docid=?"), {x});
            conn.exec(QStringLiteral("delete from tbldocuments where docid=?"), {x});
            conn.exec(QStringLiteral("delete from tbldocpath where docid=?"), {x});
        }
        if (chain != 0) conn.exec(QStringLiteral("delete from tblverlatest where verdocid=?"), {chain});
        t.commit();
    }
    for (const QString& f : files)
        removeFile(f);

    // In version view the folders are refreshed and version mode ends; the document grid is not
    // adjusted.
    if (s.ShowVersions) {
        if (view) {
            view->RefreshFolders();
            view->setShowVersionsCaption(QStringLiteral("Show Versions"));
        }
        s.ShowVersions = false;
        return true;
    }
    if (view) {
        const int rows = view->docRowCount();
        // With one row or none, the grid is refreshed through the folders. Otherwise the row is
        // dropped and the view moves to the previous row when the position equals the row count
        // read before the drop, and to the next row otherwise. Example: with 3 rows, position 3
        // moves back and position 1 moves on.
        if (rows <= 1) {
            if (rows == 1) view->dropCurrentDocRow();
            view->RefreshFolders();
        } else {
            const int pos = view->docPosition();
            view->dropCurrentDocRow();
            if (pos == rows)
                view->moveDocPrevious();
            else
                view->moveDocNext();
            view->showCurrentDocPage();
        }
        view->RenameColumns();
    }
    return true;
}

} // namespace mirl::core
