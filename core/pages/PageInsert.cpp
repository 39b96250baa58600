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
#include <memory>
#include <vector>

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

// Runs each step once the boxes of the step before have been shown.
using Steps = std::vector<std::function<Outcome()>>;
Outcome inTurn(const std::shared_ptr<const Steps>& steps, std::size_t next = 0) {
    if (next == steps->size()) return {};
    return (*steps)[next]().thenShown([steps, next] { return inTurn(steps, next + 1); });
}

// What the steps of one insertion hand on to each other.
struct Insertion {
    QString combined;
    QString original;
    int page = 1;
    // The file as the user saw it: the pages go in beside the page shown,
    // wherever another window's save has moved it since.
    imaging::TiffSnapshot seen;
    imaging::ViewScale scale;
    QString stamp;
};

} // namespace

Outcome InsertAppendPages(Session& s, WorkspaceView& v, const QString& mode) {
    QStringList chosen;
    Outcome asked = step([&] {
        CommonDialog& dlg = v.CommonDialog1();
        dlg.FileName.clear();
        dlg.DialogTitle = QStringLiteral("Select Tif Files");
        dlg.Flags = CommonDialog::cdlOFNExplorer | CommonDialog::cdlOFNFileMustExist |
                    CommonDialog::cdlOFNAllowMultiselect;
        dlg.Filter = QStringLiteral("TIF Files(*.tif)|*.tif;*.tiff");
        dlg.CancelError = true;
        dlg.ShowOpen();
        chosen = dlg.FileNames();
    });
    if (chosen.isEmpty()) return asked;

    const auto st = std::make_shared<Insertion>();
    const bool insert = mode.compare(QLatin1String("Insert"), Qt::CaseInsensitive) == 0;
    const bool append = mode.compare(QLatin1String("Append"), Qt::CaseInsensitive) == 0;
    // When the pages could not be merged the steps still run, each saying
    // why it cannot: nothing reaches the document's file without them.
    Steps steps{
        [&s, &v] {
            return step([&] { s.handover.DocFolderName = GetDocFolder(s.link, pagefiles::currentFolderNumber(v)); });
        },
        [&s, st, chosen] {
            Result<QString> merged = CombineFiles(s.link, chosen);
            st->combined = merged.value;
            return std::move(merged.outcome);
        },
        [&v, st] {
            return step([&] {
                imaging::ImageEdit& img = v.ImgEdit1();
                st->original = img.image();
                st->page = img.page();
                st->seen = img.snapshot();
            });
        },
        [&v, st] {
            return step([&] {
                imaging::ImageEdit& img = v.ImgEdit1();
                img.setImage(st->combined);
                img.setPage(1);
                img.display();
                st->scale = imaging::scaleOf(img);
            });
        },
        [&s, st] {
            try {
                Result<QString> stamped = StampBates(s.link, st->combined);
                st->stamp = stamped.value;
                return std::move(stamped.outcome);
            } catch (const MirlError& e) {
                return stepFailed(e);
            }
        },
        [&s, &v, st] {
            return step([&] {
                imaging::ImageEdit& img = v.ImgEdit1();
                img.setPage(1);
                imaging::restoreScale(img, st->scale);
                img.display();
                if (isStampText(st->stamp)) UpdateBatesField(s.link, v, st->stamp);
            });
        },
        [&v, st] {
            return step([&] {
                imaging::ImageEdit& img = v.ImgEdit1();
                img.setImage(st->original);
                img.display();
                img.setViewVisible(true);
            });
        },
    };
    if (insert || append) {
        // While another station saves the file the user may try again; when
        // they stop, the pages are left out and the steps after go on.
        steps.push_back([st, insert] {
            return guarded(
                [st, insert] {
                    return writeOrOfferRetry(
                        [st, insert] {
                            const int at = insert ? st->page : 0;
                            if (!st->seen.isNull() && pagefiles::samePath(st->seen.path(), st->original))
                                addTiffPages(st->seen, st->combined, at);
                            else
                                addTiffPages(st->original, st->combined, at);
                            return Outcome();
                        },
                        [] { return Outcome(); });
                },
                stepFailed, QString());
        });
        steps.push_back([&v, st, append] {
            Outcome shown = step([&] {
                imaging::ImageEdit& img = v.ImgEdit1();
                img.setImage(st->original);
                img.display();
            });
            if (append) ui::setBusy(false);
            return shown;
        });
    }
    steps.push_back([&s, &v, st] {
        if (!st->combined.isEmpty() && QFileInfo::exists(st->combined)) QFile::remove(st->combined);
        return GetImageVariables(s, v);
    });
    return std::move(asked).thenShown(
        [all = std::make_shared<const Steps>(std::move(steps))] { return inTurn(all); });
}

Outcome FScanner(Session& s, WorkspaceView& v) {
    // The empty file that holds the name until pages are in it.
    const auto reserved = std::make_shared<QString>();
    return guarded(
        [&s, &v, reserved]() -> Outcome {
            s.handover.DocFolderName = GetDocFolder(s.link, pagefiles::currentFolderNumber(v));
            const QString folder = s.link.ImageStoragePath + s.handover.DocFolderName;
            s.handover.TargetFileName =
                imaging::TiffFile::reserveUniqueName(folder, QStringLiteral("i"), QStringLiteral("tif"));
            const QString file = folder + QLatin1Char('/') + s.handover.TargetFileName;
            *reserved = file;

            imaging::ScanControl& scan = v.ImgScan1();
            scan.setDestinationFile(QString());
            scan.setDestinationFile(file);
            const long code = scan.startScan();
            if (code != kScanOk && code != kScanOkToo) {
                QFile::remove(file);
                reserved->clear();
                ui::setBusy(false);
                const QString text = QStringLiteral("Scanner Error Return #: %1").arg(code);
                return Outcome::failed(MirlError(code, QStringLiteral("FScanner"), text), {text, ui::vbOKOnly});
            }
            reserved->clear();

            // The stamp's boxes are closed before the scan becomes the
            // document's file. A document that already has a file gets the
            // scan as its file, as the imports do; the replaced file goes.
            const QString relative = s.handover.DocFolderName + QLatin1Char('/') + s.handover.TargetFileName;
            return StampAndShow(s.link, v, file).outcome.thenShown([&s, &v, file, relative] {
                const QString replaced = UpdateFileRow(s, v, relative);
                pagefiles::deleteReplacedFile(s.link, replaced, file);
                Outcome out = GetImageVariables(s, v);
                ui::setBusy(false);
                return out;
            });
        },
        [reserved](const MirlError& e) {
            if (!reserved->isEmpty() && QFileInfo(*reserved).size() == 0) QFile::remove(*reserved);
            ui::setBusy(false);
            return Outcome::failed(QStringLiteral("FScanner"), e);
        },
        QString());
}

} // namespace mirl::core
