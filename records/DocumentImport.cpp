/*
 * Builds one multi-page TIFF from several files, either in the temporary folder (joinChosen) or
 * moved into the folder's image store (importJoined, which then fills the session hand-over with
 * the stored names). Each intermediate file is held by a TempFile that deletes it on any exit
 * unless its path was cleared to keep it, and every exception becomes a failed Outcome rather than
 * leaving this code.
 */
#include "records/DocumentImport.h"

#include "core/Session.h"
#include "core/store/ImageStore.h"
#include "core/store/StorePlacement.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/imaging/TiffFile.h"

#include <QFile>

#include <utility>

namespace mirl::records {

namespace {

const QString kDocumentImportSource = QStringLiteral("frmBatchImport");

// The files joined in the temporary folder; gone with this.
struct TempFile {
    // An empty path means nothing to delete, so clearing it is how a caller keeps the file.
    QString path;
    ~TempFile() {
        if (!path.isEmpty()) QFile::remove(path);
    }
};

// A new name "i<unique>.tif" in the temporary folder, reserved.
QString reservedTempFile(const core::Session& s) {
    const QString temp = s.link.SystemTempPath;
    return temp + QLatin1Char('/') +
           imaging::TiffFile::reserveUniqueName(temp, QStringLiteral("i"), QStringLiteral("tif"));
}

core::Outcome failedHere() {
    const MirlError e = currentError(kDocumentImportSource, QStringLiteral("Unknown failure"));
    return core::Outcome::failed(e, {numberDescription(e, QStringLiteral(" ")), ui::vbOKOnly});
}

} // namespace

core::Result<QString> joinChosen(core::Session& s, const QStringList& pages) {
    TempFile built;
    try {
        built.path = reservedTempFile(s);
        // The chosen files in list order, not in the order they were chosen.
        imaging::TiffFile::merge(pages, built.path);
        // Exchanging the path with an empty one disarms the TempFile, so on success the merged
        // file outlives this call while any throw above still removes it.
        return {std::exchange(built.path, QString()), {}};
    } catch (...) {
        return {QString(), failedHere()};
    }
}

core::Outcome importJoined(core::Session& s, const QString& folderNumber, const QStringList& files,
                           const std::function<void(int)>& progress) {
    try {
        bool ok = false;
        // Trimmed first, so " 42 " gives 42; text that is not a whole number throws before
        // anything is written.
        const qint32 mainID = folderNumber.trimmed().toInt(&ok);
        if (!ok) throw MirlError(err::TypeMismatch, kDocumentImportSource, QStringLiteral("Type mismatch"));
        s.handover.DocFolderName = core::GetDocFolder(s.link, mainID);
        s.handover.OrigImagePath = files.first();

        TempFile joinedFile;
        joinedFile.path = reservedTempFile(s);
        imaging::TiffFile joined(files.first());
        // The first file is the base and each later one is appended in list order; blank entries
        // are skipped but still reported, so progress(i) follows list positions, not pages.
        for (int i = 1; i < files.size(); ++i) {
            if (!files.at(i).trimmed().isEmpty()) joined.appendPages(imaging::TiffFile(files.at(i)));
            progress(i);
        }
        joined.saveAs(joinedFile.path);

        core::PlacedFile placed =
            core::placeInStoreUnique(s.link.ImageStoragePath, *core::openOwnFile(joinedFile.path), mainID,
                                     QStringLiteral("i"), QStringLiteral("tif"), core::Placement::Move);
        // The document record that follows names it.
        placed.keep();
        // Cleared after keep() so the TempFile's destructor does not remove the path once the file
        // has been handed to the store.
        joinedFile.path.clear();
        // Only the last path segment is kept as the file name, e.g. "store/12/i5.tif" gives
        // "i5.tif".
        s.handover.TargetFileName = placed.imagePath().section(QLatin1Char('/'), -1);
        s.handover.TargetFilePath = placed.path();
        return {};
    } catch (...) {
        return failedHere();
    }
}

} // namespace mirl::records
