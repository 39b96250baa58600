#include "core/pages/PdfOutput.h"

#include "core/Session.h"
#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "platform/pdf/PdfWriter.h"
#include "platform/ui/BoxStyle.h"
#include "platform/zip/ZipWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mirl::core {
namespace {

// The organisation named as the author of every PDF the program writes.
const QString kPdfAuthor = QStringLiteral("Mirl");

// A handler's failure: its box.
Result<QString> failed(const QString& tag, const std::exception& e, Outcome::Form form) {
    return {QString(), Outcome::failed(tag, e, form)};
}

} // namespace

Result<QString> ConvertPDF(Link& link, const QString& SourcePath, QString& Title, const QString& Summary,
                   const QString& Keywords) {
    try {
        const QFileInfo source(SourcePath);
        const QString ext = source.suffix().toUpper();
        if (ext != QLatin1String("TIF") && ext != QLatin1String("TIFF")) return {};
        const QString folder = link.SystemTempPath.isEmpty() ? folders::privateTemp() : link.SystemTempPath;
        const QString pdfName = source.completeBaseName() + QStringLiteral(".pdf");
        const QString pdfPath = QDir(folder).filePath(pdfName);
        if (Title.isEmpty()) Title = pdfName;
        // A PDF left from another document of the same base name must not be
        // taken for this one if the conversion fails.
        if (QFileInfo::exists(pdfPath) && !QFile::remove(pdfPath))
            throw MirlError(err::PermissionDenied, QStringLiteral("ConvertPDF"),
                            QStringLiteral("Cannot remove the old %1").arg(pdfPath));
        pdf::DocumentInfo info;
        info.title = Title;
        info.subject = Summary;
        info.keywords = Keywords;
        info.author = kPdfAuthor;
        info.creator = ui::programTitle();
        info.producer = ui::programTitle();
        info.created = QDateTime::currentDateTime();
        pdf::convertTiff(SourcePath, pdfPath, info);
        return {pdfPath, {}};
    } catch (const std::exception& e) {
        return failed(QStringLiteral("ConvertPDF"), e, Outcome::Form::NumberDescription);
    }
}

Result<QString> GetZipFolder() {
    QString path;
    try {
        path = folders::privateTemp() + QStringLiteral("/MirlZip");
        if (!QFileInfo(path).isDir()) {
            try {
                folders::privateTempSub(QStringLiteral("MirlZip"));
            } catch (const MirlError& e) {
                return {QString(), Outcome::failed(e, {QStringLiteral("Unable to create ") + path, ui::vbOKOnly})};
            }
            return {path, {}};
        }
        folders::privateTempSub(QStringLiteral("MirlZip")); // refuses a planted link or a foreign owner
        const QFileInfoList files =
            QDir(path).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& f : files) {
            // Deletion is not forced: a read-only file stops the preparation
            // rather than disappear under the user (the mode bits are read,
            // since root may write anything).
            if (!f.isSymLink() && !(f.permissions() & QFile::WriteOwner))
                throw MirlError(err::PermissionDenied, ui::programTitle(),
                                QStringLiteral("Permission denied: %1").arg(f.fileName()));
            if (!QFile::remove(f.absoluteFilePath()))
                throw MirlError(err::PermissionDenied, ui::programTitle(),
                                QStringLiteral("Permission denied: %1").arg(f.fileName()));
        }
        return {path, {}};
    } catch (const std::exception& e) {
        return failed(QStringLiteral("GetZipFolder"), e, Outcome::Form::SourceNumberDescription);
    }
}

Result<QString> CompressFiles(const QString& FileList, const QString& ZipPath) {
    try {
        zip::writeZip(FileList.split(QLatin1Char('*'), Qt::SkipEmptyParts), ZipPath);
        return {ZipPath, {}};
    } catch (const std::exception& e) {
        return failed(QStringLiteral("CompressFiles"), e, Outcome::Form::SourceNumberDescription);
    }
}

} // namespace mirl::core
