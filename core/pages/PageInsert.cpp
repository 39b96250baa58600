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

// A step of the insertion that failed: reported, and the next step runs.
Outcome stepFailed(const MirlError& e) {
    return Outcome::failed(
        e, {QStringLiteral("%1 - %2 %3").arg(e.source()).arg(e.number()).arg(e.description()), ui::vbOKOnly});
}

Outcome step(const std::function<void()>& body) {
    try {
        body();
        return {};
    } catch (const MirlError& e) {
        return stepFailed(e);
    }
}

} // namespace

Outcome InsertAppendPages(Session& s, WorkspaceView& v, const QString& mode) {
    imaging::ImageEdit& img = v.ImgEdit1();
    CommonDialog& dlg = v.CommonDialog1();
    Outcome out;
    QStringList chosen;
    out.add(step([&] {
        dlg.FileName.clear();
        dlg.DialogTitle = QStringLiteral("Select Tif Files");
        dlg.Flags = CommonDialog::cdlOFNExplorer | CommonDialog::cdlOFNFileMustExist |
                    CommonDialog::cdlOFNAllowMultiselect;
        dlg.Filter = QStringLiteral("TIF Files(*.tif)|*.tif;*.tiff");
        dlg.CancelError = true;
        dlg.ShowOpen();
        chosen = dlg.FileNames();
    }));
    if (chosen.isEmpty()) return out;

    out.add(step([&] { s.handover.DocFolderName = GetDocFolder(s.link, pagefiles::currentFolderNumber(v)); }));
    Result<QString> merged = CombineFiles(s.link, chosen);
    out.add(std::move(merged.outcome));
    const QString combined = merged.value;
    // Nothing merged (CombineFiles has said why): the document stays as it is.
    if (combined.isEmpty()) return out;

    QString original;
    int page = 1;
    // The file as the user saw it: the pages go in beside the page shown,
    // wherever another window's save has moved it since.
    imaging::TiffSnapshot seen;
    out.add(step([&] {
        original = img.image();
        page = img.page();
        seen = img.snapshot();
    }));
    imaging::ViewScale scale;
    QString stamp;
    out.add(step([&] {
        img.setImage(combined);
        img.setPage(1);
        img.display();
        scale = imaging::scaleOf(img);
    }));
    out.add(step([&] {
        Result<QString> stamped = StampBates(s.link, combined);
        stamp = stamped.value;
        out.add(std::move(stamped.outcome));
    }));
    out.add(step([&] {
        img.setPage(1);
        imaging::restoreScale(img, scale);
        img.display();
        if (isStampText(stamp)) UpdateBatesField(s.link, v, stamp);
    }));
    out.add(step([&] {
        img.setImage(original);
        img.display();
        img.setViewVisible(true);
    }));

    const auto finish = [&s, &v, combined] {
        if (QFileInfo::exists(combined)) QFile::remove(combined);
        Outcome last;
        last.add(GetImageVariables(s, v));
        return last;
    };
    const bool insert = mode.compare(QLatin1String("Insert"), Qt::CaseInsensitive) == 0;
    const bool append = mode.compare(QLatin1String("Append"), Qt::CaseInsensitive) == 0;
    if (!insert && !append) return std::move(out).endWith(finish());

    // While another station saves the file the user may try again; when they
    // stop, the pages are left out and the steps after go on.
    Outcome added = guarded(
        [&] {
            return writeOrOfferRetry(
                [seen, original, combined, at = insert ? page : 0] {
                    if (!seen.isNull() && pagefiles::samePath(seen.path(), original))
                        addTiffPages(seen, combined, at);
                    else
                        addTiffPages(original, combined, at);
                },
                [] { return Outcome(); });
        },
        stepFailed, QString());
    const auto reshow = [&v, original, append] {
        Outcome shown = step([&] {
            imaging::ImageEdit& img = v.ImgEdit1();
            img.setImage(original);
            img.display();
        });
        if (append) ui::setBusy(false);
        return shown;
    };
    return std::move(out).endWith(std::move(added)).thenAnyway(reshow).thenAnyway(finish);
}

Outcome FScanner(Session& s, WorkspaceView& v) {
    QString reserved; // the empty file that holds the name until pages are in it
    Outcome out;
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
            ui::setBusy(false);
            const QString text = QStringLiteral("Scanner Error Return #: %1").arg(code);
            return Outcome::failed(MirlError(code, QStringLiteral("FScanner"), text), {text, ui::vbOKOnly});
        }
        reserved.clear();

        out.add(StampAndShow(s.link, v, file).outcome);
        // A document that already has a file gets the scan as its file, as
        // the imports do; the replaced file goes.
        const QString replaced = UpdateFileRow(s, v, s.handover.DocFolderName + QLatin1Char('/') + s.handover.TargetFileName);
        pagefiles::deleteReplacedFile(s.link, replaced, file);
        out.add(GetImageVariables(s, v));
    } catch (const MirlError& e) {
        if (!reserved.isEmpty() && QFileInfo(reserved).size() == 0) QFile::remove(reserved);
        out = std::move(out).endWith(Outcome::failed(QStringLiteral("FScanner"), e));
    }
    ui::setBusy(false);
    return out;
}

} // namespace mirl::core
