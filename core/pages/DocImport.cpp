/*
 * Brings an outside file in as the current document's file, along with the row and stamp steps the
 * imports share. The chosen files go through the shared open dialog, and the writing part runs
 * inside Outcome::beforeWrite, under the command's lock. That part places the file in the store
 * with a unique name, writes or re-points the tbldocpath row with UpdateFileRow, and keeps the
 * placed file only after the row names it. TIFF files are Bates stamped through StampAndShow, and
 * the replaced file is then deleted before GetImage shows the document again. The Session's
 * handover fields and the workspace's file-row recordset are shared by every step.
 */
#include "core/pages/DocImport.h"

#include "core/Log.h"
#include "core/Outcome.h"
#include "core/Session.h"
#include "core/pages/PageDisplay.h"
#include "core/pages/PageFileOps.h"
#include "core/pages/TiffJoin.h"
#include "core/store/Bates.h"
#include "core/store/ConfinedPaths.h"
#include "core/store/DocumentFiles.h"
#include "core/store/ImageStore.h"
#include "core/store/RowPaths.h"
#include "core/store/StoreMarkers.h"
#include "core/store/StorePaths.h"
#include "core/store/StorePlacement.h"
#include "core/viewer/CommonDialog.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/base/FileModes.h"
#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "platform/base/SystemError.h"
#include "platform/db/CommandLock.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlDialect.h"
#include "platform/imaging/ImageControls.h"
#include "platform/imaging/PageDocument.h"
#include "platform/imaging/TiffFile.h"
#include "platform/ui/BoxStyle.h"
#include "platform/ui/Hourglass.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <memory>

namespace mirl::core {

namespace {

// The one failure box for imports, also used by ImportTifFiles when permission is denied before
// any deleting starts.
Outcome cannotImport(const MirlError& e) {
    return Outcome::failed(e, {QStringLiteral("Cannot import file\nPlease ensure that you have full permissions on "
                                              "the Image Storage location"),
                               ui::vbOKOnly | ui::vbExclamation});
}

// OrigImagePath names the imported file only while the import runs; a
// failed import must not leave it naming a file outside the store, where a
// later "Save changes?" would write.
class OrigImagePathScope {
public:
    // Remembers OrigImagePath as it was before the import; the destructor puts that value back
    // unless done() was called.
    explicit OrigImagePathScope(Session& s) : s_(s), before_(s.handover.OrigImagePath) {}
    ~OrigImagePathScope() {
        // The imports hold this scope in a shared_ptr captured by every continuation, so the
        // restore runs only when the last owner lets go.
        if (!done_) s_.handover.OrigImagePath = before_;
    }
    void done() { done_ = true; }

private:
    Session& s_;
    QString before_;
    bool done_ = false;
};

// The first dialog of a run opens in the user's documents folder.
void firstDialogFolder(Handover& handover, CommonDialog& dlg) {
    // FirstFileDialog is cleared here, so only the first dialog of a run starts in the documents
    // folder; later dialogs get an empty InitDir.
    if (handover.FirstFileDialog) {
        dlg.InitDir = folders::documentsFolder();
        handover.FirstFileDialog = false;
    } else {
        dlg.InitDir.clear();
    }
}

// Asks for the files; an empty list means cancelled (a cancel reported as
// an error by the shared dialog counts the same).
QStringList chooseFiles(CommonDialog& dlg) {
    try {
        dlg.ShowOpen();
    } catch (const MirlError& e) {
        // Only the cancel number is swallowed; any other dialog error is rethrown to the caller's
        // handler.
        if (e.number() == mirl::err::DialogCancelled) return {};
        throw;
    }
    return dlg.FileNames();
}

// For example, "", "failed" and "Off" are not stamp texts, while "ABC000123" is.
bool isStampText(const QString& r) {
    return !r.isEmpty() && r.compare(QLatin1String("FAILED"), Qt::CaseInsensitive) != 0 &&
           r.compare(QLatin1String("OFF"), Qt::CaseInsensitive) != 0;
}

// Replaces the workspace's file rows with those read again for docID, so they match what was just
// written.
void refreshFileRows(Link& link, WorkspaceView& v, qint32 docID) {
    v.docPathRows() = documentFileRows(link.sharedConn(), docID);
}

} // namespace

// Both tables are locked for writing, because the imports write tbldocpath and the Bates number
// goes into tblDocuments.
db::CommandLock pageFilesLock(QObject* owner) {
    // The Bates number goes into the document's row.
    return {{QStringLiteral("tblDocuments"), QStringLiteral("tblDocPath")}, db::LockKind::Writes, owner};
}

// ---- file rows --------------------------------------------------------------

void AddDocPathRow(Link& link, WorkspaceView& v, const QString& path) {
    // Throws NoCurrentRow when the grid has no current document, before anything is inserted.
    const qint32 docID = pagefiles::currentDocID(v);
    link.sharedConn().exec(
        QStringLiteral("insert into tbldocpath (DocID, ImagePath, ObjectPath) values (?, ?, NULL)"),
        {docID, path});
    refreshFileRows(link, v, docID);
}

void UpdateDocPathRow(Link& link, WorkspaceView& v, const QString& path) {
    const qint32 docID = pagefiles::currentDocID(v);
    const db::Recordset& rows = v.docPathRows();
    // The re-pointed row is the one the recordset currently stands on, taken by its DocPathID.
    const QVariant rowID = rows.value(QStringLiteral("DocPathID"));
    link.sharedConn().exec(
        QStringLiteral(
            "update tbldocpath set DocID = ?, ImagePath = ?, ObjectPath = NULL where DocPathID = ?"),
        {docID, path, rowID});
    refreshFileRows(link, v, docID);
}

QString UpdateFileRow(Session& s, WorkspaceView& v, const QString& relativePath) {
    const qint32 docID = pagefiles::currentDocID(v);
    // The rows are read again so the add-or-update choice rests on the database as it is now, not
    // on rows loaded earlier.
    refreshFileRows(s.link, v, docID);
    const db::Recordset& rows = v.docPathRows();
    // No row yet: one is added, and "" tells the caller there is no old file to delete.
    if (rows.recordCount() == 0) {
        AddDocPathRow(s.link, v, relativePath);
        return QString();
    }
    QString replaced = rows.text(QStringLiteral("ImagePath"));
    const QString object = rows.text(QStringLiteral("ObjectPath"));
    // For example, ImagePath "" and ObjectPath "a/y.pdf" give replaced "a/y.pdf". That file is
    // then the one deleted, so it is not also marked below.
    if (replaced.isEmpty()) replaced = object;
    UpdateDocPathRow(s.link, v, relativePath);
    // A second file the row named by its ObjectPath is named no more: the
    // sweep after a log-in removes it once no row names it.
    const QString second = namedPath(object);
    // For example, with ImagePath "a/x.tif" and ObjectPath "a/y.pdf", x.tif is returned for
    // deletion and y.pdf gets a marker. The marker is only set when markerOf yields a name.
    if (!second.isEmpty() && second != namedPath(replaced) && !markerOf(second).isEmpty()) {
        try {
            // A marker that cannot be reserved is only logged, because the row has already been
            // re-pointed and the import goes on.
            reserveMarker(slashes(s.link.ImageStoragePath.trimmed()), markerOf(second));
        } catch (const MirlError& e) {
            qCWarning(lcCore).noquote() << "no marker names" << second << "for the sweep:" << e.description();
        }
    }
    return replaced;
}

// ---- stamp and show ---------------------------------------------------------

void UpdateBatesField(Link& link, WorkspaceView& v, const QString& text) {
    const QStringList names = v.docColumnNames();
    // Column 0 holds the document's ID (currentDocID reads docValue(0)), so the search for BATES
    // starts at 1.
    for (int i = 1; i < names.size(); ++i) {
        // Only the first column matching BATES in any case is written; the return below stops the
        // search.
        if (names[i].toUpper() != QLatin1String("BATES")) continue;
        db::Connection& conn = link.sharedConn();
        const qint32 docID = pagefiles::currentDocID(v);
        conn.exec(QStringLiteral("update tblDocuments set %1 = ? where DocID = ?")
                      .arg(conn.dialect().quoteField(names[i].toUpper())),
                  {text, docID});
        v.setDocValue(i, text);
        return;
    }
}

Result<QString> StampAndShow(Link& link, WorkspaceView& v, const QString& file) {
    // Shown, and shown again once stamped, through its folder as the
    // trees' folders are reached: a name swapped for a link is not followed.
    const FileAt at = filemodes::heldFileAt(file);
    // When the file's folder cannot be held, this throws a system error built from errno instead
    // of showing anything.
    if (at.isNull())
        throwSystemError(errno, QStringLiteral("QVModule"),
                         QStringLiteral("Cannot open the folder of ") + file);
    return StampAndShow(link, v, at);
}

Result<QString> StampAndShow(Link& link, WorkspaceView& v, const FileAt& at) {
    imaging::PageDocument& doc = v.pageDocument();
    // The page document is opened on the held file before stamping, so the stamp works on what is
    // shown.
    doc.setImage(at);
    doc.open();
    // The zoom is read before the stamp, so it can be put back once the page is shown again.
    const imaging::ViewScale scale = imaging::scaleOf(v.ImgEdit1());
    Result<QString> stamped = StampBates(link, at);
    // The viewer comes back, and the number goes into the document, once the
    // stamp's boxes are closed.
    stamped.outcome = std::move(stamped.outcome).thenShown([&link, &v, scale, text = stamped.value] {
        // This runs only after the stamp's boxes are closed. It makes the viewer visible, goes
        // back to page 1 and reopens the document at the saved zoom.
        imaging::ImageEdit& img = v.ImgEdit1();
        imaging::PageDocument& doc = v.pageDocument();
        img.setViewVisible(true);
        doc.setPage(1);
        imaging::restoreScale(img, scale);
        doc.open();
        // A stamp result of "", FAILED or OFF leaves the BATES field as it was.
        if (isStampText(text)) UpdateBatesField(link, v, text);
        return Outcome();
    });
    return stamped;
}

// ---- the imports ------------------------------------------------------------

Outcome ImportFile(Session& s, WorkspaceView& v) {
    // Shared so the body, its continuations and the error handler all see the same scope, which
    // restores OrigImagePath unless done() is reached.
    const auto orig = std::make_shared<OrigImagePathScope>(s);
    const auto placed = std::make_shared<PlacedFile>(); // our file in the store, until a row names it
    return guarded(
        [&s, &v, orig, placed]() -> Outcome {
            CommonDialog& dlg = v.CommonDialog1();
            firstDialogFolder(s.handover, dlg);
            dlg.FileName.clear();
            dlg.DialogTitle = QStringLiteral("Select File");
            dlg.Flags = CommonDialog::cdlOFNExplorer | CommonDialog::cdlOFNFileMustExist;
            dlg.Filter = QStringLiteral("All files");
            const QStringList chosen = chooseFiles(dlg);
            // A cancel is not a failure: the current document is simply shown again.
            if (chosen.isEmpty()) return GetImage(s, v);
            // What follows the choice reads and writes under the command's lock.
            return Outcome::beforeWrite([&s, &v, orig, placed, chosen] {
                s.handover.OrigImagePath = chosen.first();
                QString ext = QFileInfo(s.handover.OrigImagePath).suffix();
                // Only the first three letters are kept, so "report.tiff" gives "tif" and
                // "scan.jpeg" gives "jpe".
                if (ext.size() > 3) ext = ext.left(3);

                const qint32 mainID = pagefiles::currentFolderNumber(v);
                s.handover.DocFolderName = GetDocFolder(s.link, mainID);
                *placed = placeInStoreUnique(s.link.ImageStoragePath, *openOwnFile(s.handover.OrigImagePath),
                                             mainID, QStringLiteral("f"), ext);
                // The relative path of the placed file; its last part becomes TargetFileName and
                // the whole path is turned into TargetFilePath.
                const QString relative = placed->imagePath();
                s.handover.TargetFileName = relative.section(QLatin1Char('/'), -1);
                s.handover.TargetFilePath = storeFilePath(s.link.ImageStoragePath, relative);

                // The row is written before keep(), so a failure here reaches the handler while
                // the placed file is still discardable.
                const QString replaced = UpdateFileRow(s, v, relative);
                placed->keep();
                const FileAt at = placed->at();
                // The steps after the optional stamp. They hide the file pane, delete the replaced
                // file, mark the import done, and show any box about a file left behind before
                // GetImage.
                const auto rest = [&s, &v, orig, replaced, placed] {
                    v.WebBrowser1().setViewVisible(false);
                    const QString left = pagefiles::deleteReplacedFile(s.link, replaced, *placed);
                    orig->done();
                    return pagefiles::replacedFileBox(left).thenShown([&s, &v] { return GetImage(s, v); });
                };
                const QString kind = ext.toUpper();
                // The kind comes from the trimmed extension: "tiff" becomes "TIF" and is stamped,
                // while "pdf" becomes "PDF" and goes straight to rest.
                if (kind != QLatin1String("TIF") && kind != QLatin1String("IFF")) return rest();
                return StampAndShow(s.link, v, at).outcome.thenShown(rest);
            });
        },
        [placed](const MirlError& e) {
            // Every failure calls discard on the placed file and is logged with its number before
            // the "Cannot import file" box.
            placed->discard();
            qCWarning(lcCore) << "ImportFile:" << e.number() << e.description();
            return cannotImport(e);
        },
        QString());
}

Outcome ImportTifFiles(Session& s, WorkspaceView& v) {
    const auto orig = std::make_shared<OrigImagePathScope>(s);
    // Set just before the replaced file is deleted, so the handler can tell a permission failure
    // there from one earlier in the import.
    const auto deleting = std::make_shared<bool>(false);
    const auto placed = std::make_shared<PlacedFile>(); // our file in the store, until a row names it
    return guarded(
        [&s, &v, orig, deleting, placed]() -> Outcome {
            CommonDialog& dlg = v.CommonDialog1();
            firstDialogFolder(s.handover, dlg);
            // A configured DocuCentrePath overrides the documents folder the first dialog would
            // use.
            if (!s.settings.DocuCentrePath.isEmpty()) dlg.InitDir = s.settings.DocuCentrePath;
            dlg.FileName.clear();
            dlg.DialogTitle = QStringLiteral("Select Tif Files");
            dlg.MaxFileSize = 32000;
            dlg.Flags = CommonDialog::cdlOFNExplorer | CommonDialog::cdlOFNFileMustExist |
                        CommonDialog::cdlOFNAllowMultiselect;
            dlg.Filter = QStringLiteral("TIF Files(*.tif)|*.tif;*.tiff");
            const QStringList chosen = chooseFiles(dlg);
            if (chosen.isEmpty()) return GetImage(s, v);
            // What follows the choice reads and writes under the command's lock.
            return Outcome::beforeWrite([&s, &v, orig, deleting, placed, chosen] {
                const qint32 mainID = pagefiles::currentFolderNumber(v);
                s.handover.DocFolderName = GetDocFolder(s.link, mainID);
                // The chosen files are merged into one temporary TIFF, and that merged file
                // becomes OrigImagePath.
                Result<QString> combined = CombineFiles(s.link, chosen);
                s.handover.OrigImagePath = combined.value;
                // An empty path means the merge failed; its outcome carries the CombineFiles box.
                if (s.handover.OrigImagePath.isEmpty()) return std::move(combined.outcome); // says why
                // The stamp's boxes are closed before the file is stored.
                return StampAndShow(s.link, v, s.handover.OrigImagePath)
                    .outcome.thenShown([&s, &v, orig, deleting, placed, mainID] {
                        // Unique in the store's folder, not only in the temporary folder.
                        *placed = placeInStoreUnique(
                            s.link.ImageStoragePath, *openOwnFile(s.handover.OrigImagePath), mainID,
                            QStringLiteral("i"), QStringLiteral("tif"), Placement::Move);
                        // The merged file is moved into the store only after the stamp, under a
                        // name unique within the store's folder.
                        const QString relative = placed->imagePath();
                        s.handover.TargetFilePath = storeFilePath(s.link.ImageStoragePath, relative);

                        const QString replaced = UpdateFileRow(s, v, relative);
                        // keep() comes only after UpdateFileRow has made a row name the placed
                        // file.
                        placed->keep();
                        v.WebBrowser1().setViewVisible(false);
                        *deleting = true;
                        const QString left = pagefiles::deleteReplacedFile(s.link, replaced, *placed);
                        orig->done();
                        return pagefiles::replacedFileBox(left).thenShown(
                            [&s, &v] { return GetImage(s, v); });
                    });
            });
        },
        [&s, &v, orig, deleting, placed](const MirlError& e) -> Outcome {
            placed->discard();
            // Permission denied while deleting: the new file is already the document's, so the
            // import counts as done and the document is shown without a box.
            if (e.number() == mirl::err::PermissionDenied && *deleting) {
                // The replaced file stays; the new one is the document's file.
                qCWarning(lcCore) << "ImportTifFiles: replaced file left:" << e.description();
                orig->done();
                return GetImage(s, v);
            }
            // Permission denied before deleting gets the import box; any other error is reported
            // as "ImportTifFiles".
            if (e.number() == mirl::err::PermissionDenied) return cannotImport(e);
            return Outcome::failed(QStringLiteral("ImportTifFiles"), e);
        },
        QString());
}

Outcome RunTifImport(Session& s, WorkspaceView& v) {
    return ImportTifFiles(s, v);
}

Outcome StartTifImport(Session& s, WorkspaceView& v) {
    try {
        return RunTifImport(s, v);
    } catch (const MirlError& e) {
        // An error numbered 0 ends the import quietly, with an empty outcome.
        if (e.number() == 0) return {};
        return Outcome::failed(e, {QStringLiteral("%1 %2").arg(e.number()).arg(e.description()), ui::vbOKOnly});
    }
}

Result<QString> CombineFiles(Link& link, const QStringList& files) {
    try {
        // Pages are joined into a new file in the link's temp folder, falling back to the private
        // temp, with names prefixed "i".
        return {joinTiffPages(files, pagefiles::tempFolder(link), QStringLiteral("i")), {}};
    } catch (const MirlError& e) {
        return {QString(), Outcome::failed(QStringLiteral("CombineFiles"), e, Outcome::Form::SourceNumberDescription)};
    }
}

// ---- windows ----------------------------------------------------------------

void ShowEmailImport(Session&, WorkspaceView& v) {
    v.showModalWindow(QStringLiteral("frmOutlook"));
}

Outcome ShowDocs(Session&, WorkspaceView& v, qint32 searchID) {
    // The hourglass shows for as long as this scope lasts, covering both the folder display and
    // the data load.
    ui::Hourglass busy;
    Outcome out;
    try {
        v.showFolderReadOnly();
        v.LoadData(searchID);
    } catch (const MirlError& e) {
        // Any error while showing the folder or loading documents becomes a "ShowDocs" failure
        // with its source, number and description.
        out = Outcome::failed(QStringLiteral("ShowDocs"), e, Outcome::Form::SourceNumberDescription);
    }
    return out;
}

} // namespace mirl::core
