/*
 * Steps through deleting pages from a document's page file. open() checks the Pages deletion right
 * before a PageDeletion exists, cut() turns the user's range answer into a PageCut, and
 * deletePages() or removeFile() carries it out. The snapshot taken when the pages were shown lets
 * cut() and save() detect changes made elsewhere in the meantime.
 */
#include "workspace/PageDeletion.h"

#include "core/Session.h"
#include "core/records/DeletionRights.h"
#include "core/records/Removal.h"
#include "core/store/DocumentFiles.h"
#include "core/store/StoreRemoval.h"
#include "platform/base/MirlError.h"
#include "platform/db/Recordset.h"
#include "platform/imaging/TiffFile.h"
#include "platform/ui/BoxStyle.h"

namespace mirl::workspace {

PageDeletion::PageDeletion(core::Session& s, imaging::TiffSnapshot seen, int page, int count)
    : s_(s), seen_(std::move(seen)), page_(page), count_(count) {}

core::Outcome PageDeletion::allowed(core::Session& s) {
    return core::mayDelete(s, core::Deletion::Pages, 0);
}

core::Result<std::optional<PageDeletion>> PageDeletion::open(core::Session& s, imaging::TiffSnapshot seen,
                                                             int page, int count) {
    core::Outcome may = allowed(s);
    // A refused right returns no object, so cut() and deletePages() are reached only when deletion
    // is allowed.
    if (!may.isDone()) return {std::nullopt, std::move(may)};
    return {PageDeletion(s, std::move(seen), page, count), {}};
}

PageCut PageDeletion::cut(const PageRange& answer) const {
    // A range of exactly 1 to count_ counts as the whole file, e.g. 1 to 5 of 5 pages.
    const bool rangeIsFile = answer.choice == PageRange::Range && answer.from == 1 && answer.to == count_;
    const bool wholeFile = count_ == 1 || answer.choice == PageRange::All || rangeIsFile;
    if (answer.choice == PageRange::Cancel) return {};
    // The on-disk check runs here only for a whole-file removal; a partial cut is checked again by
    // save() in deletePages().
    if (wholeFile && seen_.changedOnDisk()) return {PageCut::ChangedElsewhere};
    switch (answer.choice) {
    case PageRange::Current:
        // A single-page file has no page to cut alone, so Current removes the whole file.
        return count_ == 1 ? PageCut{PageCut::WholeFile} : PageCut{PageCut::Pages, page_, 1};
    case PageRange::All:
        return {PageCut::WholeFile};
    case PageRange::Range:
        if (rangeIsFile) return {PageCut::WholeFile};
        // E.g. 3 to 2, or 4 to 6 of 5 pages, is invalid; 2 to 4 of 5 cuts 3 pages starting at page
        // 2.
        if (answer.from > count_ || answer.from > answer.to || answer.to > count_ || answer.from < 1 ||
            answer.to < 1)
            return {PageCut::InvalidRange};
        return {PageCut::Pages, answer.from, answer.to - answer.from + 1};
    case PageRange::Cancel:
        break;
    }
    return {};
}

bool PageDeletion::deletePages(int from, int pages) {
    imaging::TiffFile file(seen_);
    file.deletePages(from, pages);
    try {
        file.save();
    } catch (const MirlError& e) {
        // Only the changed-elsewhere error becomes false; any other save error propagates to the
        // caller.
        if (e.number() != imaging::err::ChangedElsewhere) throw;
        return false;
    }
    return true;
}

QStringList PageDeletion::removeFile(const QVariant& docPathID) {
    db::Connection& conn = s_.link.sharedConn();
    core::RemovedFiles files;
    // The file rows matching docPathID are taken inside runRemoval's callback, and the list it
    // returns is passed back to the caller.
    return core::runRemoval(conn, "DeletePage", files, [&] {
        files =
            core::takeFileRows(conn, s_.link.ImageStoragePath, QStringLiteral("DocPathID = ?"), {docPathID});
    });
}

db::CommandLock PageDeletion::removalLock(QObject* owner) {
    return {{QStringLiteral("tblDocPath")}, db::LockKind::Writes, owner};
}

db::Recordset PageDeletion::fileRows(core::Session& s, qint32 docID) {
    return core::documentFileRows(s.link.sharedConn(), docID);
}

core::Outcome PageDeletion::changedElsewhere() {
    return core::Outcome::stopped(
        {QStringLiteral("The document's pages were changed in another window or at "
                        "another station while you chose, so nothing was deleted. The "
                        "pages are shown as they are now."),
         ui::vbOKOnly | ui::vbExclamation});
}

core::Outcome PageDeletion::invalidRange() {
    return core::Outcome::stopped({QStringLiteral("Invalid Range Entry: Please select a valid page range."),
                                   ui::vbOKOnly | ui::vbCritical});
}

} // namespace mirl::workspace
