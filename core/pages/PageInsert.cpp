#include "core/pages/PageInsert.h"

#include "core/Outcome.h"
#include "core/Session.h"
#include "core/pages/DocImport.h"
#include "core/pages/PageFileOps.h"
#include "core/pages/ScannerCommands.h"
#include "core/pages/TiffJoin.h"
#include "core/store/Bates.h"
#include "core/store/ImageStore.h"
#include "core/store/StorePlacement.h"
#include "core/viewer/CommonDialog.h"
#include "core/viewer/ViewerState.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/base/MirlError.h"
#include "platform/imaging/ImageControls.h"
#include "platform/imaging/PageDocument.h"
#include "platform/imaging/TiffFile.h"
#include "platform/ui/BoxStyle.h"

#include <QFile>
#include <QFileInfo>

#include <functional>
#include <memory>
#include <vector>

namespace mirl::core {

namespace {

bool isInsertStampText(const QString& r) {
    return !r.isEmpty() && r.compare(QLatin1String("FAILED"), Qt::CaseInsensitive) != 0 &&
           r.compare(QLatin1String("OFF"), Qt::CaseInsensitive) != 0;
}

// A step of the insertion that failed: reported, and the next step runs.
Outcome stepFailed(const MirlError& e) {
    return Outcome::failed(
        e, {QStringLiteral("%1 - %2 %3").arg(e.source()).arg(e.number()).arg(e.description()), ui::vbOKOnly});
}

Outcome insertionStep(const std::function<void()>& body) {
    return step(body, stepFailed);
}

// What the steps of one insertion hand on to each other.
struct Insertion {
    QString combined;
    FileAt original; // the document's file as the viewer holds it
    int page = 1;
    // The file as the user saw it: the pages go in beside the page shown,
    // wherever another window's save has moved it since.
    imaging::TiffSnapshot seen;
    imaging::ViewScale scale;
    QString stamp;
    // The document's file was found gone when it was shown again: said
    // there, once; the steps that would write or show it pass.
    bool gone = false;
    // A command left at a wait for its lock ends here: the merged file goes.
    ~Insertion() {
        if (!combined.isEmpty()) QFile::remove(combined);
    }
};
using InsertionState = std::shared_ptr<Insertion>;

// The files to insert, from the workspace's file dialog; a cancel is the
// dialog's error 32755, told as the step's failure.
Outcome choosePages(WorkspaceView& v, QStringList& chosen) {
    return insertionStep([&] {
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
}

// The chosen files merged into one, stamped and shown in the viewer, then
// the document's own file shown again. When the pages could not be merged
// the steps still run, each saying why it cannot: nothing reaches the
// document's file without them.
Steps mergeAndStampSteps(Session& s, WorkspaceView& v, const InsertionState& st, const QStringList& chosen) {
    return {
        [&s, &v] {
            return insertionStep(
                [&] { s.handover.DocFolderName = GetDocFolder(s.link, pagefiles::currentFolderNumber(v)); });
        },
        [&s, st, chosen] {
            Result<QString> merged = CombineFiles(s.link, chosen);
            st->combined = merged.value;
            return std::move(merged.outcome);
        },
        [&v, st] {
            return insertionStep([&] {
                const imaging::PageDocument& doc = v.pageDocument();
                st->original = doc.imageAt();
                st->page = doc.page();
                st->seen = doc.snapshot();
            });
        },
        [&v, st] {
            return insertionStep([&] {
                imaging::PageDocument& doc = v.pageDocument();
                doc.setImage(st->combined);
                doc.setPage(1);
                doc.open();
                st->scale = imaging::scaleOf(v.ImgEdit1());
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
            return insertionStep([&] {
                imaging::PageDocument& doc = v.pageDocument();
                doc.setPage(1);
                imaging::restoreScale(v.ImgEdit1(), st->scale);
                doc.open();
                if (isInsertStampText(st->stamp)) UpdateBatesField(s.link, v, st->stamp);
            });
        },
        [&v, st] {
            return insertionStep([&] {
                imaging::PageDocument& doc = v.pageDocument();
                st->gone = st->original.inHeldFolder() && !st->original.present();
                doc.setImage(st->original);
                doc.open();
                v.ImgEdit1().setViewVisible(true);
            });
        },
    };
}

// The merged pages put into the document's file, before the page shown or
// after the last, and the file shown with them. While another station saves
// the file the user may try again; when they stop, the pages are left out
// and the steps after go on.
Steps addPagesSteps(WorkspaceView& v, const InsertionState& st, bool insert) {
    return {
        [st, insert] {
            if (st->gone) return Outcome();
            return guarded(
                [st, insert] {
                    return writeOrOfferRetry(
                        [st, insert] {
                            // Into the file the viewer read, through its
                            // folder: never a name that may lead elsewhere.
                            if (st->seen.isNull())
                                throw MirlError(mirl::err::InvalidProcedureCall, QStringLiteral("QVModule"),
                                                QStringLiteral("The document's pages are not shown; no page "
                                                               "was added."));
                            addTiffPages(st->seen, st->combined, insert ? st->page : 0);
                            return Outcome();
                        },
                        [] { return Outcome(); });
                },
                stepFailed, QString());
        },
        [&v, st] {
            return insertionStep([&] {
                imaging::PageDocument& doc = v.pageDocument();
                if (st->gone) {
                    doc.close();
                    doc.setImage(QString());
                    return;
                }
                doc.setImage(st->original);
                doc.open();
            });
        },
    };
}

} // namespace

Outcome InsertAppendPages(Session& s, WorkspaceView& v, const QString& mode) {
    QStringList chosen;
    Outcome asked = choosePages(v, chosen);
    if (chosen.isEmpty()) return asked;

    const auto st = std::make_shared<Insertion>();
    const bool insert = mode.compare(QLatin1String("Insert"), Qt::CaseInsensitive) == 0;
    const bool append = mode.compare(QLatin1String("Append"), Qt::CaseInsensitive) == 0;
    Steps steps = mergeAndStampSteps(s, v, st, chosen);
    if (insert || append) {
        for (auto& add : addPagesSteps(v, st, insert))
            steps.push_back(std::move(add));
    }
    // The merged file goes, and the workspace reads the document again.
    steps.push_back([&s, &v, st] {
        if (!st->combined.isEmpty() && QFileInfo::exists(st->combined)) QFile::remove(st->combined);
        return GetImageVariables(s, v);
    });
    // What follows the choice reads and writes under the command's lock.
    return std::move(asked).thenShown(
        [steps = std::move(steps)] { return Outcome::beforeWrite([steps] { return inTurn(steps); }); });
}

Outcome FScanner(Session& s, WorkspaceView& v) {
    // The scan goes to a file of this account's own first; it enters the
    // store as every placement does (locked, and marked for the sweep until
    // its row is committed), so a station killed at any point leaves no
    // file there for ever.
    // A scan left at the wait for the command's lock goes with it.
    const std::shared_ptr<QString> scanned(new QString, [](QString* file) {
        if (!file->isEmpty()) QFile::remove(*file);
        delete file;
    });
    const auto placed = std::make_shared<PlacedFile>();
    return guarded(
        [&s, &v, scanned, placed]() -> Outcome {
            const QString temp = pagefiles::tempFolder(s.link);
            *scanned = temp + QLatin1Char('/') +
                       imaging::TiffFile::reserveUniqueName(temp, QStringLiteral("i"), QStringLiteral("tmp"));

            imaging::ScanControl& scan = v.ImgScan1();
            scan.setDestinationFile(QString());
            scan.setDestinationFile(*scanned);
            const long code = scan.startScan();
            if (!imaging::ScanControl::pagesWritten(code)) {
                QFile::remove(*scanned);
                scanned->clear();
                return ScanFailed(scan, code);
            }
            // What follows the scan reads and writes under the command's lock.
            return Outcome::beforeWrite([&s, &v, scanned, placed, code] {
                imaging::ScanControl& scan = v.ImgScan1();
                const qint32 mainID = pagefiles::currentFolderNumber(v);
                s.handover.DocFolderName = GetDocFolder(s.link, mainID);
                *placed = placeInStoreUnique(s.link.ImageStoragePath, *openOwnFile(*scanned), mainID,
                                             QStringLiteral("i"), QStringLiteral("tif"), Placement::Move);
                scanned->clear();
                const QString relative = placed->imagePath();
                s.handover.TargetFileName = relative.section(QLatin1Char('/'), -1);
                // Shown and stamped in the folder it was placed in, held: its
                // path is not looked up again.
                const FileAt at = placed->at();

                // A run that stopped early is told first; its pages go on. The
                // stamp's boxes are closed before the scan becomes the
                // document's file. A document that already has a file gets the
                // scan as its file, as the imports do; the replaced file goes.
                return ScanWritten(scan, code).thenShown([&s, &v, at, relative, placed] {
                    return StampAndShow(s.link, v, at).outcome.thenShown([&s, &v, relative, placed] {
                        const QString replaced = UpdateFileRow(s, v, relative);
                        placed->keep();
                        const QString left = pagefiles::deleteReplacedFile(s.link, replaced, *placed);
                        return pagefiles::replacedFileBox(left).thenShown(
                            [&s, &v] { return GetImageVariables(s, v); });
                    });
                });
            });
        },
        [scanned, placed](const MirlError& e) {
            if (!scanned->isEmpty()) QFile::remove(*scanned);
            placed->discard();
            return Outcome::failed(QStringLiteral("FScanner"), e);
        },
        QString());
}

} // namespace mirl::core
