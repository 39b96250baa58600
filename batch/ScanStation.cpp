#include "batch/ScanStation.h"

#include "batch/BatchRecords.h"
#include "batch/Log.h"
#include "core/Session.h"
#include "core/pages/ScannerCommands.h"
#include "core/pages/TiffJoin.h"
#include "core/store/Counters.h"
#include "core/store/ImageStore.h"
#include "core/store/SiteTrees.h"
#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/imaging/ImageControls.h"
#include "platform/imaging/TiffFile.h"
#include "platform/scanner/Scanner.h"
#include "platform/ui/BoxStyle.h"
#include "platform/ui/Hourglass.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

#include <sys/stat.h>

namespace mirl::batch {

namespace {

MirlError asMirlError(const std::exception& e) {
    if (auto* m = dynamic_cast<const MirlError*>(&e)) return *m;
    return MirlError(0, QString(), QString::fromUtf8(e.what()));
}

// A split's failure, said as the error's source, number and text alone.
core::Outcome splitFailed(const MirlError& e) {
    return core::Outcome::failed(e, core::Box(sourceNumberDescription(e), ui::vbOKOnly));
}

constexpr auto kScanBySource = core::Outcome::Form::SourceNumberDescription;

} // namespace

ScanStation::ScanStation(core::Session& s)
    : s_(s), batch_{s.handover.CurrentBatchID, s.handover.CurrentBatchName, s.handover.BatchFolderPath,
                    s.handover.BatchThreshold, s.handover.BatchDocSep != 0},
      made_(s.handover.BatchFolderHeld) {}

core::BatchArea ScanStation::walk(const BatchRow& row, bool make) const {
    const core::SiteTrees trees = core::SiteTrees::of(s_.link);
    core::BatchArea area = make && !made_ ? trees.makeArea(row.jobFolder, row.batchID) : row.area(trees);
    // The folder this batch's start made, found again by its name only
    // while the name leads to that very folder.
    if (made_ && area.ok()) {
        const HeldFolderPtr& found = area.folder.folder();
        if (!found || found->device() != made_->device() || found->inode() != made_->inode()) {
            area.refusal =
                QStringLiteral("Its folder %1 is no longer the folder its start made: another folder "
                               "or a link has taken its name.")
                    .arg(area.path);
            area.folder = {};
            area.path.clear();
        }
    }
    return area;
}

bool ScanStation::batchFolderReady() {
    // Walked and held, made through the folders walked where it is missing:
    // from here on every file of it is read and written through the folder
    // that was judged.
    if (!area_.folder.isNull()) return true;
    const std::optional<BatchRow> row = readBatch(s_.link.sharedConn(), batch_.id);
    const QString own = row ? row->folder() : QString();
    if (own.isEmpty() || QDir::cleanPath(own) != QDir::cleanPath(batch_.folder))
        throw MirlError(err::PathNotFound, QStringLiteral("ScanStation"),
                        QStringLiteral("The station's folder %1 is not the folder of batch %2.")
                            .arg(batch_.folder, batch_.name));
    area_ = walk(*row, true);
    if (!area_.ok())
        throw MirlError(err::PathNotFound, QStringLiteral("ScanStation"),
                        QStringLiteral("The folder of batch %1 is not used: %2").arg(batch_.name, area_.refusal));
    return !area_.folder.isNull();
}

MirlError ScanStation::folderMoved() const {
    qCWarning(lcBatch) << "the folder" << area_.folder.path() << "of batch" << batch_.id
                       << "no longer has its place";
    return MirlError(err::PathNotFound, QStringLiteral("ScanStation"),
                     QStringLiteral("The folder %1 of batch %2 was moved or replaced after this station opened it, "
                                    "so nothing more is put into it.")
                         .arg(batch_.folder, batch_.name));
}

void ScanStation::requireFolderInPlace() const {
    // Pages go only where the batch's rows will find them: into the folder
    // still named as the batch's, never into one moved aside.
    if (!area_.folder.isNull() && !area_.folder.stillNamed()) throw folderMoved();
}

FileAt ScanStation::fileAt(const QString& path) const {
    const QFileInfo fi(path);
    if (!area_.folder.isNull() && QDir::cleanPath(fi.path()) == QDir::cleanPath(batch_.folder))
        return area_.folder.file(fi.fileName());
    return FileAt(path);
}

core::Result<SplitOutcome> ScanStation::SplitImage(const QString& file) {
    return splitFile(fileAt(file));
}

core::Result<SplitOutcome> ScanStation::splitFile(const FileAt& at) {
    const QString file = at.path();
    SplitOutcome outcome;
    ui::Hourglass busy;
    try {
        // A batch folder that cannot be made stops the split before anything
        // changed; the input stays for another try.
        if (!batchFolderReady()) return {outcome, {}};
        if (!area_.folder.stillNamed()) {
            // Its pages would lie where no row finds them: the input goes.
            if (at.inHeldFolder()) area_.folder.removeFile(at.name());
            throw folderMoved();
        }
    } catch (const std::exception& e) {
        return {outcome, splitFailed(asMirlError(e))};
    }
    outcome.ran = true;

    QList<SplitPage> written;
    std::optional<MirlError> failure;
    try {
        // A reserved name that never received pages is an input of no pages.
        // One in the batch folder is read through the folder that was held,
        // as a plain file of one name only.
        struct stat st {};
        if (!(at.status(st) && S_ISREG(st.st_mode) && st.st_size == 0)) {
            const imaging::TiffFile input(at);
            writePageFiles(s_.link.sharedConn(), input, area_.folder.folder(), written);
        }
    } catch (const std::exception& e) {
        failure = asMirlError(e);
    }

    // The pages that made it into the folder go into the tree in every case,
    // so a failure part way loses none of them.
    const TreeState state{NextDocNum, tree_.document(NextDocNum - 1) != nullptr};
    applyPlan(planSplit(written, SplitRules{batch_.threshold, batch_.docSep}, state), outcome);
    for (const SplitPage& p : written)
        PageCounter = std::max(PageCounter, p.number + 1);

    if (failure) {
        qCWarning(lcBatch) << "split of" << file << "stopped after" << written.size()
                           << "pages:" << failure->description();
        return {outcome, splitFailed(*failure)};
    }
    if (at.inHeldFolder()) {
        if (!area_.folder.removeFile(at.name()))
            qCWarning(lcBatch) << "the split input" << file << "could not be removed";
    } else if (QFileInfo::exists(file) && !QFile::remove(file)) {
        qCWarning(lcBatch) << "the split input" << file << "could not be removed";
    }
    outcome.complete = true;
    return {outcome, {}};
}

void ScanStation::applyPlan(const SplitPlan& plan, SplitOutcome& outcome) {
    for (const PlannedDocument& d : plan.documents) {
        if (d.isNew) tree_.addDocument(d.number);
        for (qint64 page : d.pages) {
            tree_.addPage(d.number, pageName(page));
            outcome.addedPages << pageName(page);
        }
    }
    for (qint64 page : plan.blanks)
        outcome.blankPages << pageName(page);
    NextDocNum = plan.nextDocNum;
    // A last document without pages goes, whoever made it.
    if (!tree_.isEmpty() && tree_.documents().last().pages.isEmpty()) {
        const qint64 number = tree_.documents().last().number;
        tree_.removeDocument(number);
        if (number == NextDocNum - 1) --NextDocNum;
    }
    if (!outcome.addedPages.isEmpty())
        outcome.shownPage =
            batch_.folder + QLatin1Char('/') + outcome.addedPages.last() + QStringLiteral(".tif");
}

core::Result<SplitOutcome> ScanStation::Scan(imaging::ScanControl& ImgScan1) {
    FileAt temp;
    try {
        {
            ui::Hourglass busy;
            if (!batchFolderReady()) return {};
            requireFolderInPlace();
            temp = area_.folder.file(imaging::TiffFile::reserveUniqueName(area_.folder.folder(), QStringLiteral("Temp"),
                                                                          QStringLiteral("tmp")));
        }
        // No hourglass while scanning: the progress window's Cancel is there
        // to be pressed. The scanner writes through the folder held here, so
        // its pages land in it whatever its path leads to meanwhile.
        ImgScan1.setDestination(temp);
        const long code = ImgScan1.startScan();
        if (imaging::ScanControl::pagesWritten(code)) {
            // A run that stopped early is told, then its pages go in.
            core::Outcome told = core::ScanWritten(ImgScan1, code);
            core::Result<SplitOutcome> split = splitFile(temp);
            return {split.value, std::move(told).endWith(std::move(split.outcome))};
        }
        area_.folder.removeFile(temp.name());
        qCInfo(lcBatch) << "scan ended with" << code;
        // No scanner driver shows its own message here, so a scan that
        // failed says so; the user's own Cancel needs no word.
        return {{}, core::ScanFailed(ImgScan1, code)};
    } catch (const std::exception& e) {
        struct stat st {};
        if (!temp.isNull() && temp.status(st) && S_ISREG(st.st_mode) && st.st_size == 0)
            area_.folder.removeFile(temp.name());
        ui::hourglassOff();
        return {{}, core::Outcome::failed(QStringLiteral("Scan"), e, kScanBySource)};
    }
    return {};
}

core::Result<QString> ScanStation::CombineFiles(const QStringList& files) {
    ui::Hourglass busy;
    try {
        if (!batchFolderReady()) return {};
        requireFolderInPlace();
        // Reserved and written through the folder held here.
        const QString joined = core::joinTiffPages(files, area_.folder.folder(), QStringLiteral("Temp"));
        return {joined.isEmpty() ? QString() : batch_.folder + QLatin1Char('/') + joined, {}};
    } catch (const std::exception& e) {
        return {QString(), core::Outcome::failed(QStringLiteral("CombineFiles"), e, kScanBySource)};
    }
}

core::Outcome ScanStation::GetNextNum() {
    ui::Hourglass busy;
    try {
        const QVariant next = s_.link.sharedConn().scalar(QStringLiteral("SELECT MAX(NextNum) FROM tblSeq"));
        if (!next.isNull()) PageCounter = next.toLongLong();
    } catch (const std::exception& e) {
        return core::Outcome::failed(QStringLiteral("GetNextNum"), e, kScanBySource);
    }
    return {};
}

QString ScanStation::fGetSpecialFolder(int csidl) {
    return folders::specialFolder(csidl);
}

core::Outcome ScanStation::EmptyBatchFolder() {
    try {
        const std::optional<BatchRow> row = readBatch(s_.link.sharedConn(), batch_.id);
        const QString own = row ? row->folder() : QString();
        if (own.isEmpty() || QDir::cleanPath(own) != QDir::cleanPath(batch_.folder)) {
            qCWarning(lcBatch) << "the station's folder" << batch_.folder << "is not the folder of batch"
                               << batch_.id << "; nothing emptied";
            return {};
        }
        const core::BatchArea area = walk(*row, false);
        if (!area.ok())
            return core::Outcome::stopped({QStringLiteral("The folder of batch ") + batch_.name +
                                               QStringLiteral(" is not emptied: ") + area.refusal,
                                           ui::vbOKOnly | ui::vbExclamation});
        // Held from here on: the station works in the folder it emptied.
        area_ = area;
        core::SiteTrees::emptyBatchFolder(area_);
    } catch (const std::exception& e) {
        ui::hourglassOff();
        return core::Outcome::failed(QStringLiteral("Form_Load"), e, kScanBySource);
    }
    return {};
}

bool ScanStation::CreateDocument(const QString& pageName) {
    if (!tree_.pageToNewDocument(pageName, NextDocNum)) return false;
    ++NextDocNum;
    return true;
}

bool ScanStation::SplitDoc(const QString& pageName) {
    if (!tree_.splitAt(pageName, NextDocNum)) return false;
    ++NextDocNum;
    return true;
}

void ScanStation::Discard() {
    tree_.clear();
    discarded_ = true;
}

core::Result<bool> ScanStation::DeleteBatch(qint32 batchID) {
    ui::Hourglass busy;
    try {
        if (!deleteBatch(s_.link.sharedConn(), core::SiteTrees::of(s_.link), batchID, BatchFolder::Remove))
            qCInfo(lcBatch) << "batch" << batchID << "was deleted already";
        return {true, {}};
    } catch (const std::exception& e) {
        return {false, core::Outcome::failed(QStringLiteral("DeleteBatch"), e, kScanBySource)};
    }
}

core::Outcome ScanStation::CloseBatch() {
    closed_ = CloseOutcome::Stay;
    if (discarded_ || tree_.isEmpty()) {
        // A batch that could not be deleted keeps its window, so it is not
        // left behind In Progress without one.
        core::Result<bool> deleted = DeleteBatch(batch_.id);
        if (deleted.value) closed_ = CloseOutcome::Deleted;
        return std::move(deleted.outcome);
    }
    return core::Outcome::ask({QStringLiteral("Close ") + batch_.name + QLatin1Char('?'),
                               ui::vbYesNo | ui::vbQuestion, QStringLiteral("Close Batch")},
                              [this](int answer) {
                                  if (answer != ui::vbYes) return core::Outcome::cancelled();
                                  return closeAnswered();
                              });
}

core::Outcome ScanStation::closeAnswered() {
    ui::Hourglass busy;
    QStringList made;      // document files written by this close
    QStringList pageFiles; // page files in them, removed after the commit
    core::SiteTrees trees;
    // In the folder the station holds: what it reads and writes is there.
    const auto undo = [&] { core::SiteTrees::removeBatchFiles(area_, made); };
    try {
        trees = core::SiteTrees::of(s_.link);
        if (!batchFolderReady())
            throw MirlError(err::PathNotFound, QStringLiteral("ScanStation"),
                            QStringLiteral("Path not found: ") + batch_.folder);
        const core::WalkedFolder& folder = area_.folder;
        QList<NewBatchDoc> docs;
        for (const BatchTree::Document& d : tree_.documents()) {
            if (d.pages.isEmpty()) continue;
            QList<FileAt> files;
            for (const QString& page : d.pages) {
                files << folder.file(page + QStringLiteral(".tif"));
                pageFiles << files.last().name();
            }
            const FileAt doc = folder.file(
                imaging::TiffFile::reserveUniqueName(folder.folder(), QStringLiteral("i"), QStringLiteral("tif")));
            made << doc.name();
            imaging::TiffFile::merge(files, doc);
            docs << NewBatchDoc{int(docs.size()) + 1, imaging::TiffFile(doc).pageCount(), doc.path()};
        }
        // Documents that are all empty: the rows go, the folder and its files stay.
        const bool written = docs.isEmpty() ? deleteBatch(s_.link.sharedConn(), trees, batch_.id, BatchFolder::Keep)
                                            : closeScan(s_.link.sharedConn(), batch_.id, docs);
        if (!written) {
            undo();
            closed_ = CloseOutcome::Gone;
            return core::Outcome::stopped(
                {QStringLiteral("The batch ") + batch_.name +
                     QStringLiteral(" is no longer available for scanning: another station deleted it or "
                                    "moved it on. Nothing was written."),
                 ui::vbOKOnly | ui::vbExclamation, QStringLiteral("Close Batch")});
        }
        if (docs.isEmpty()) {
            closed_ = CloseOutcome::Emptied;
            return {};
        }
    } catch (const std::exception& e) {
        undo();
        return core::Outcome::failed(QStringLiteral("CloseBatch"), e, kScanBySource);
    }
    core::SiteTrees::removeBatchFiles(area_, pageFiles);
    closed_ = CloseOutcome::Queued;
    return {};
}

} // namespace mirl::batch
