#include "core/pages/PageDisplay.h"

#include "core/Session.h"
#include "core/StepSeam.h"
#include "core/pages/PageFileOps.h"
#include "core/pages/WorkingCopies.h"
#include "core/store/DocumentFiles.h"
#include "core/store/RowPaths.h"
#include "core/store/StorePaths.h"
#include "core/viewer/ViewerState.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/imaging/ImageControls.h"
#include "platform/imaging/PageDocument.h"
#include "platform/ui/BoxStyle.h"
#include "platform/ui/Hourglass.h"

#include <QDir>
#include <QFileInfo>

namespace mirl::core {

namespace {

using imaging::FileView;
using imaging::ThumbnailView;

void emptyViewer(WorkspaceView& v) {
    imaging::PageDocument& doc = v.pageDocument();
    doc.setImage(QString());
    v.ImgEdit1().setViewVisible(false);
    doc.close();
}

void emptyThumbnails(ThumbnailView& thumb) {
    thumb.setImage(QString());
    thumb.setViewVisible(false);
}

// The pages are read from the file the resolver opened, and read again and
// saved through its folder: never through a name that may lead elsewhere
// by then.
void showInViewer(WorkspaceView& v, const DocumentFile& file) {
    v.WebBrowser1().setViewVisible(false);
    v.ImgEdit1().setViewVisible(true);
    imaging::PageDocument& doc = v.pageDocument();
    doc.setImage(file.file->at(), file.fd());
    doc.setPage(1);
    doc.open();
}

// The desktop's program reads the file whenever it likes: it gets a copy of
// this account's alone, made from the file opened, which stays until the
// next start.
void showInFilePane(WorkspaceView& v, const DocumentFile& file) {
    PrivateCopy copy(*file.file, QFileInfo(file.path).fileName());
    copy.keep();
    imaging::PageDocument& doc = v.pageDocument();
    doc.setImage(QString());
    doc.close();
    v.ImgEdit1().setViewVisible(false);
    emptyThumbnails(v.ImgThumbnail1());
    v.WebBrowser1().navigate(copy.path(), file.path);
    v.WebBrowser1().setViewVisible(true);
}

Outcome missing(const QString& text) {
    return Outcome::stopped({text, ui::vbOKOnly});
}

// The row names a file that is not there: the box that says so, then the
// views emptied once the user has closed it, then `finish`.
Outcome fileNotFound(Session& s, WorkspaceView& v, const StoredFileRow& row, const DocumentFile& file,
                     bool pages, const std::function<Outcome()>& finish) {
    Outcome told = missing(CouldNotLocateText(s.link.ImageStoragePath, row, file, pages));
    return std::move(told).thenShown([&v, pages, finish] {
        if (pages) {
            imaging::PageDocument& doc = v.pageDocument();
            doc.setImage(QString());
            doc.close();
            v.ImgEdit1().setViewVisible(false);
            emptyThumbnails(v.ImgThumbnail1());
        } else {
            v.pageDocument().close();
            emptyThumbnails(v.ImgThumbnail1());
            v.WebBrowser1().setViewVisible(false);
        }
        v.EnableDocButtons();
        return finish();
    });
}

} // namespace

QString CouldNotLocateText(const QString& store, const StoredFileRow& row, const DocumentFile& file,
                           bool pages) {
    QString looked = row.archived ? file.archived : file.live;
    if (looked.isEmpty() && !row.archived && file.refused) {
        // A live file refused names no file: the path it was looked for at.
        const QString named = namedPath(row.imagePath);
        if (!store.trimmed().isEmpty() && !named.isEmpty())
            looked = joined(QDir::cleanPath(slashes(store.trimmed())), named);
    }
    // A stored path refused for leaving its tree is named as stored.
    if (looked.isEmpty()) looked = row.imagePath;
    const QString text = row.archived ? QStringLiteral("Could not locate an archived file to display - ")
                         : pages      ? QStringLiteral("Could not locate image file to display - ")
                                      : QStringLiteral("Could not locate a file to display - ");
    // There, but not used: why.
    const QString why =
        file.refused && !file.refusal.isEmpty() ? QLatin1Char('\n') + file.refusal : QString();
    return text + looked + QLatin1Char('.') + why;
}

bool IsPageFileKind(const QString& imagePath) {
    const QString ext = imagePath.mid(imagePath.lastIndexOf(QLatin1Char('.')) + 1);
    return imagePath.contains(QLatin1Char('.')) &&
           (ext.compare(QLatin1String("tif"), Qt::CaseInsensitive) == 0 ||
            ext.compare(QLatin1String("tiff"), Qt::CaseInsensitive) == 0);
}

Outcome GetImage(Session& s, WorkspaceView& v) {
    ui::Hourglass busy;
    // Every way out refreshes the viewer state.
    const auto finish = [&s, &v] { return GetImageVariables(s, v); };
    return guarded(
        [&s, &v, finish]() -> Outcome {
            // Whatever working copy belonged to the document shown so far is
            // done with: a later save must not write into that document's file.
            ClearWorkingCopyState(s);
            v.WebBrowser1().setViewVisible(false);

            if (v.docRowCount() == 0) {
                v.WebBrowser1().setViewVisible(false);
                emptyViewer(v);
                emptyThumbnails(v.ImgThumbnail1());
                return finish();
            }
            if (v.docValue(0).isNull()) return finish();
            const qint32 docID = pagefiles::currentDocID(v);
            db::Recordset& rows = v.docPathRows();
            rows = s.link.sharedConn().query(
                QStringLiteral("select * from tblDocPath where docid = ? order by docpathid"), {docID});
            if (rows.recordCount() == 0) {
                v.WebBrowser1().setViewVisible(false);
                emptyViewer(v);
                return finish();
            }
            const QString imagePath = rows.text(QStringLiteral("ImagePath"));
            if (imagePath.trimmed().isEmpty()) {
                emptyViewer(v);
                v.WebBrowser1().setViewVisible(false);
                v.DisableDocButtons();
                v.setMainCommandEnabled(QStringLiteral("mnuPrint2"), false);
                return finish();
            }

            const StoredFileRow row = storedFileRow(rows);
            const DocumentFile file = resolveDocumentFile(fileTrees(s.link), row);
            const bool pages = IsPageFileKind(imagePath);
            if (file.ok()) {
                // Whatever the file's name leads to from here on, what is
                // shown is what was judged.
                seam::reach("document file opened");
                if (pages)
                    showInViewer(v, file);
                else
                    showInFilePane(v, file);
                v.EnableDocButtons();
                return finish();
            }

            return fileNotFound(s, v, row, file, pages, finish);
        },
        [](const MirlError& e) {
            return Outcome::failed(
                e, {QStringLiteral("GetImage: %1%2 %3").arg(e.source()).arg(e.number()).arg(e.description()),
                    ui::vbOKOnly});
        },
        QString());
}

} // namespace mirl::core
