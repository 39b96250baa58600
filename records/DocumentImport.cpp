#include "records/DocumentImport.h"

#include "core/Session.h"
#include "core/store/ImageStore.h"
#include "core/store/StorePlacement.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/imaging/TiffFile.h"

#include <QFile>

namespace mirl::records {

namespace {

const QString kSource = QStringLiteral("frmBatchImport");

// The files joined in the temporary folder; gone with this.
struct TempFile {
    QString path;
    ~TempFile() {
        if (!path.isEmpty()) QFile::remove(path);
    }
};

} // namespace

core::Outcome importJoined(core::Session& s, const QString& folderNumber, const QStringList& files,
                           const std::function<void(int)>& progress) {
    try {
        bool ok = false;
        const qint32 mainID = folderNumber.trimmed().toInt(&ok);
        if (!ok) throw MirlError(err::TypeMismatch, kSource, QStringLiteral("Type mismatch"));
        s.handover.DocFolderName = core::GetDocFolder(s.link, mainID);
        s.handover.OrigImagePath = files.first();

        TempFile joinedFile;
        const QString temp = s.link.SystemTempPath;
        joinedFile.path = temp + QLatin1Char('/') +
                          imaging::TiffFile::reserveUniqueName(temp, QStringLiteral("i"), QStringLiteral("tif"));
        imaging::TiffFile joined(files.first());
        for (int i = 1; i < files.size(); ++i) {
            if (!files.at(i).trimmed().isEmpty()) joined.appendPages(imaging::TiffFile(files.at(i)));
            progress(i);
        }
        joined.saveAs(joinedFile.path);

        core::PlacedFile placed = core::placeInStoreUnique(s.link.ImageStoragePath, joinedFile.path, mainID,
                                                           QStringLiteral("i"), QStringLiteral("tif"),
                                                           core::Placement::Move);
        // The document record that follows names it.
        placed.keep();
        joinedFile.path.clear();
        s.handover.TargetFileName = placed.imagePath().section(QLatin1Char('/'), -1);
        s.handover.TargetFilePath = placed.path();
        return {};
    } catch (...) {
        const MirlError e = currentError(kSource, QStringLiteral("Unknown failure"));
        return core::Outcome::failed(e, {numberDescription(e, QStringLiteral(" ")), ui::vbOKOnly});
    }
}

} // namespace mirl::records
