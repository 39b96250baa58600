#include "core/pages/PageInsert.h"

#include "core/Session.h"
#include "core/pages/DocImport.h"
#include "core/pages/PageFileOps.h"
#include "core/pages/TiffJoin.h"
#include "core/Outcome.h"
#include "core/store/Bates.h"
#include "core/store/ImageStore.h"
#include "core/viewer/CommonDialog.h"
#include "core/viewer/ViewerState.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/base/MirlError.h"
#include "platform/imaging/ImageControls.h"
#include "platform/imaging/TiffFile.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Prompt.h"

#include <QFile>
#include <QFileInfo>

#include <functional>

namespace mirl::core {

namespace {

// Scan results that count as pages written.
constexpr long kScanOk = 0;
constexpr long kScanOkToo = 9254;

bool isStampText(const QString& r) {
    return !r.isEmpty() && r.compare(QLatin1String("FAILED"), Qt::CaseInsensitive) != 0 &&
           r.compare(QLatin1String("OFF"), Qt::CaseInsensitive) != 0;
}

// One step of the insertion: a failure is shown and the next step runs.
bool step(const std::function<void()>& body) {
    try {
        body();
        return true;
    } catch (const MirlError& e) {
        ui::MsgBox(QStringLiteral("%1 - %2 %3").arg(e.source()).arg(e.number()).arg(e.description()),
                   ui::vbOKOnly);
        return false;
    }
}

} // namespace

void InsertAppendPages(Session& s, WorkspaceView& v, const QString& mode) {
    imaging::ImageEdit& img = v.ImgEdit1();
    CommonDialog& dlg = v.CommonDialog1();
    QStringList chosen;
    step([&] {
        dlg.FileName.clear();
        dlg.DialogTitle = QStringLiteral("Select Tif Files");
        dlg.Flags = CommonDialog::cdlOFNExplorer | CommonDialog::cdlOFNFileMustExist |
                    CommonDialog::cdlOFNAllowMultiselect;
        dlg.Filter = QStringLiteral("TIF Files(*.tif)|*.tif;*.tiff");
        dlg.CancelError = true;
        dlg.ShowOpen();
        chosen = dlg.FileNames();
    });
    if (chosen.isEmpty()) return;

    step([&] { s.handover.DocFolderName = GetDocFolder(s.link, pagefiles::currentFolderNumber(v)); });
    const QString combined = CombineFiles(s.link, chosen);
    // Nothing merged (CombineFiles has said why): the document stays as it is.
    if (combined.isEmpty()) return;

    QString original;
    int page = 1;
    // The file as the user saw it: the pages go in beside the page shown,
    // wherever another window's save has moved it since.
    imaging::TiffSnapshot seen;
    step([&] {
        original = img.image();
        page = img.page();
        seen = img.snapshot();
    });
    imaging::ViewScale scale;
    QString stamp;
    step([&] {
        img.setImage(combined);
        img.setPage(1);
        img.display();
        scale = imaging::scaleOf(img);
    });
    step([&] {
        const Result<QString> stamped = StampBates(s.link, combined);
        for (const Outcome::Report& r : stamped.outcome.reports())
            ui::MsgBox(r.box.text, r.box.style, r.box.title);
        stamp = stamped.value;
    });
    step([&] {
        img.setPage(1);
        imaging::restoreScale(img, scale);
        img.display();
        if (isStampText(stamp)) UpdateBatesField(s.link, v, stamp);
    });
    step([&] {
        img.setImage(original);
        img.display();
        img.setViewVisible(true);
    });

    const bool insert = mode.compare(QLatin1String("Insert"), Qt::CaseInsensitive) == 0;
    const bool append = mode.compare(QLatin1String("Append"), Qt::CaseInsensitive) == 0;
    if (insert || append) {
        step([&] {
            // While another station saves the file the user may try again.
            ui::saveUnlessBusy([&] {
                if (!seen.isNull() && pagefiles::samePath(seen.path(), original))
                    addTiffPages(seen, combined, insert ? page : 0);
                else
                    addTiffPages(original, combined, insert ? page : 0);
            });
        });
        step([&] {
            img.setImage(original);
            img.display();
        });
        if (append) ui::setBusy(false);
    }
    if (QFileInfo::exists(combined)) QFile::remove(combined);
    GetImageVariables(s, v);
}

void FScanner(Session& s, WorkspaceView& v) {
    QString reserved; // the empty file that holds the name until pages are in it
    try {
        s.handover.DocFolderName = GetDocFolder(s.link, pagefiles::currentFolderNumber(v));
        const QString folder = s.link.ImageStoragePath + s.handover.DocFolderName;
        s.handover.TargetFileName =
            imaging::TiffFile::reserveUniqueName(folder, QStringLiteral("i"), QStringLiteral("tif"));
        const QString file = folder + QLatin1Char('/') + s.handover.TargetFileName;
        reserved = file;

        imaging::ScanControl& scan = v.ImgScan1();
        scan.setDestinationFile(QString());
        scan.setDestinationFile(file);
        const long code = scan.startScan();
        if (code != kScanOk && code != kScanOkToo) {
            QFile::remove(reserved);
            ui::MsgBox(QStringLiteral("Scanner Error Return #: %1").arg(code), ui::vbOKOnly);
            ui::setBusy(false);
            return;
        }
        reserved.clear();

        StampAndShow(s.link, v, file);
        // A document that already has a file gets the scan as its file, as
        // the imports do; the replaced file goes.
        const QString replaced = UpdateFileRow(s, v, s.handover.DocFolderName + QLatin1Char('/') + s.handover.TargetFileName);
        pagefiles::deleteReplacedFile(s.link, replaced, file);
        GetImageVariables(s, v);
    } catch (const MirlError& e) {
        if (!reserved.isEmpty() && QFileInfo(reserved).size() == 0) QFile::remove(reserved);
        ui::MsgBox(ui::errorText(QStringLiteral("FScanner"), e), ui::vbOKOnly);
    }
    ui::setBusy(false);
}

} // namespace mirl::core
