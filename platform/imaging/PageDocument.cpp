#include "platform/imaging/PageDocument.h"

#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/imaging/ShownPages.h"
#include "platform/imaging/TiffFile.h"

#include <QFileInfo>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace mirl::imaging {

namespace {

const QString kPageDocumentSource = QStringLiteral("PageView");

// A save whose file went meanwhile: its document was deleted.
QString savedIntoDeletedText(const QString& path) {
    return QStringLiteral(
               "File not found: %1\nThe document was deleted in another window or at another station "
               "since it was shown, so your change could not be saved.")
        .arg(path);
}

// The same file named twice: the same name in the same held folder, or two
// spellings of one path.
bool sameFile(const FileAt& a, const FileAt& b) {
    // A held file and the path it was held by name one file.
    if (a.inHeldFolder() || b.inHeldFolder()) return a == b || (!a.isNull() && a.path() == b.path());
    return QFileInfo(a.name()).absoluteFilePath() == QFileInfo(b.name()).absoluteFilePath();
}

// The pages of the file in memory with the marks shown when the print began.
class DocumentPages final : public ShownPages {
public:
    DocumentPages(std::shared_ptr<const TiffFile> file, QList<QList<Mark>> marks)
        : file_(std::move(file)), marks_(std::move(marks)) {}
    int pageCount() const override { return int(marks_.size()); }
    QImage page(int page) const override { return file_->readPage(page); }
    QList<Mark> marks(int page) const override { return marks_.value(page - 1); }

private:
    std::shared_ptr<const TiffFile> file_;
    QList<QList<Mark>> marks_;
};

} // namespace

PageDocument::PageDocument(QObject* parent) : QObject(parent) {}

PageDocument::~PageDocument() = default;

// ---- file and page --------------------------------------------------------

void PageDocument::setImage(const QString& path) {
    setImage(path.isEmpty() ? FileAt() : FileAt(path));
}

void PageDocument::setImage(const FileAt& file, int openedFd) {
    imageAt_ = file;
    opened_.reset();
    if (openedFd >= 0) {
        const int fd = ::fcntl(openedFd, F_DUPFD_CLOEXEC, 0);
        if (fd >= 0)
            opened_ = std::shared_ptr<int>(new int(fd), [](int* p) {
                ::close(*p);
                delete p;
            });
    }
    if (file.isNull()) close();
}

void PageDocument::requireOpen(const char* what) const {
    if (!open_ || !file_)
        throw MirlError(mirl::err::InvalidProcedureCall, kPageDocumentSource,
                        QStringLiteral("No image is displayed (%1).").arg(QLatin1String(what)));
}

void PageDocument::open() {
    if (imageAt_.isNull())
        throw MirlError(mirl::err::InvalidProcedureCall, kPageDocumentSource,
                        QStringLiteral("No image file is set."));
    // Opened again every time: the file on disk is what is shown. A file its
    // caller opened (and checked) is read from that opening, once.
    const std::shared_ptr<int> opened = std::move(opened_);
    auto fresh =
        opened ? std::make_unique<TiffFile>(imageAt_, *opened) : std::make_unique<TiffFile>(imageAt_);
    if (fresh->pageCount() < 1)
        throw MirlError(err::BadImageFile, kPageDocumentSource,
                        QStringLiteral("The file has no pages: ") + imageAt_.path());
    file_ = std::move(fresh);
    position_->movePage(std::clamp(page(), 1, file_->pageCount()));
    readPage();
    setModified(false);
}

void PageDocument::readPage() {
    marks_ = file_->annotations(page());
    open_ = true;
    emit pageRead(page(), file_->pageCount());
    emit marksChanged();
}

// After an edit of the page held in memory (rotation, burn-in).
void PageDocument::editedInMemory() {
    marks_ = file_->annotations(page());
    emit pageEdited();
    setModified(true);
    emit marksChanged();
}

void PageDocument::close() {
    const bool was = open_;
    open_ = false;
    file_.reset();
    marks_ = {};
    emit closed(was);
    setModified(false);
}

void PageDocument::setPage(int page) {
    if (page < 1)
        throw MirlError(err::BadPage, kPageDocumentSource,
                        QStringLiteral("Invalid page number %1.").arg(page));
    position_->movePage(page);
}

void PageDocument::setPagePosition(PagePosition* position) {
    // Back on its own, the document stays at the page it was at.
    if (!position) ownPosition_.movePage(page());
    position_ = position ? position : &ownPosition_;
}

int PageDocument::pageCount() const {
    return file_ ? file_->pageCount() : 0;
}

const TiffFile& PageDocument::file() const {
    requireOpen("read");
    return *file_;
}

void PageDocument::setModified(bool on) {
    if (modified_ == on) return;
    modified_ = on;
    emit modifiedChanged(on);
}

// ---- marks and edits ------------------------------------------------------

void PageDocument::addMark(const QString& group, const Mark& mark) {
    requireOpen("annotate");
    marks_.add(group, mark);
    setModified(true);
    emit marksChanged();
}

bool PageDocument::deleteAnnotationGroup(const QString& name) {
    if (!open_ || !marks_.removeGroup(name)) return false;
    emit marksRemoved();
    setModified(true);
    emit marksChanged();
    return true;
}

void PageDocument::deleteMarks(QList<std::pair<int, int>> marks) {
    if (marks.isEmpty()) return;
    // From the back, so earlier indexes stay valid.
    std::sort(marks.begin(), marks.end(), std::greater<>());
    for (const auto& [group, mark] : marks)
        marks_.groups[group].marks.removeAt(mark);
    marks_.groups.removeIf([](const AnnotationGroup& g) { return g.marks.isEmpty(); });
    emit marksRemoved();
    setModified(true);
    emit marksChanged();
}

void PageDocument::rotate(int degrees) {
    requireOpen(degrees == 180 ? "flip" : "rotate");
    file_->setAnnotations(page(), marks_);
    file_->rotatePage(page(), degrees);
    editedInMemory();
}

void PageDocument::burnIn(const QString& group) {
    requireOpen("burn in");
    file_->setAnnotations(page(), marks_);
    file_->burnIn(page(), group);
    editedInMemory();
}

// ---- saving ---------------------------------------------------------------

void PageDocument::saveInPlace() {
    file_->save();
}

void PageDocument::saveShown(void (PageDocument::*save)()) {
    const int shownPage = page();
    const int count = file_->pageCount();
    try {
        (this->*save)();
    } catch (const MirlError& e) {
        if (e.number() != err::ChangedElsewhere) throw;
        if (!file_->at().present()) {
            // Its document was deleted meanwhile: nothing left to show.
            emit saveRefused();
            throw MirlError(err::ChangedElsewhere, kPageDocumentSource, savedIntoDeletedText(file_->path()));
        }
        // Our change cannot go in: the file as it is now, at this page number.
        try {
            open();
        } catch (const MirlError& replaced) {
            // Put in its place meanwhile, and not to be read: nothing is shown.
            close();
            emit saveRefused();
            throw MirlError(
                err::ChangedElsewhere, kPageDocumentSource,
                QStringLiteral("The document's file was replaced since it was shown, so your change "
                               "could not be saved: ") +
                    replaced.description());
        }
        emit saveRefused();
        emit reloadedFromDisk(page(), pageCount());
        throw MirlError(
            err::ChangedElsewhere, kPageDocumentSource,
            QStringLiteral("The page was changed in another window or at another station since it was "
                           "shown, so your change could not be saved. The pages are shown as they are "
                           "now.\n") +
                e.description());
    }
    // Pages saved elsewhere meanwhile may have moved ours.
    const int now = file_->pageAfterSave(shownPage);
    if (now > 0 && (now != shownPage || file_->pageCount() != count)) {
        position_->movePage(now);
        readPage();
    }
    setModified(false);
}

void PageDocument::save() {
    requireOpen("save");
    file_->setAnnotations(page(), marks_);
    saveShown(&PageDocument::saveInPlace);
}

void PageDocument::saveInto(const TiffSnapshot& stored) {
    requireOpen("save");
    file_->setAnnotations(page(), marks_);
    try {
        file_->saveInto(stored);
    } catch (const MirlError& e) {
        if (e.number() != err::ChangedElsewhere) throw;
        emit saveRefused();
        if (!stored.at().present())
            throw MirlError(err::ChangedElsewhere, kPageDocumentSource, savedIntoDeletedText(stored.path()));
        throw MirlError(
            err::ChangedElsewhere, kPageDocumentSource,
            QStringLiteral("The document's pages were changed in another window or at another station "
                           "since this copy was made, so your change could not be saved into them. "
                           "The pages are shown as they are now.\n") +
                e.description());
    }
    setModified(false);
}

TiffSnapshot PageDocument::snapshot() const {
    return open_ && file_ ? file_->snapshot() : TiffSnapshot();
}

std::shared_ptr<const ShownPages> PageDocument::shownPages(const MarksShown& filter) const {
    if (!open_ || !file_) return {};
    QList<QList<Mark>> shown;
    for (int p = 1; p <= file_->pageCount(); ++p) {
        // The shown page's marks are the document's own until it is saved.
        shown.append(filter.any ? filter.of(p == page() ? marks_ : file_->annotations(p)) : QList<Mark>());
    }
    return std::make_shared<DocumentPages>(file_, std::move(shown));
}

// ---- another window's save ------------------------------------------------

PageDocument::Reload PageDocument::reload() {
    if (!open_ || !file_ || modified_ || imageAt_.isNull()) return Reload::None;
    if (!sameFile(file_->at(), imageAt_)) return Reload::None;
    if (!file_->changedOnDisk()) return Reload::None;
    const TiffSnapshot seen = file_->snapshot();
    const int seenPage = page();
    std::unique_ptr<TiffFile> fresh;
    try {
        fresh = std::make_unique<TiffFile>(imageAt_);
    } catch (const MirlError&) {
        if (imageAt_.present()) return Reload::None; // unreadable for now: what was read stays
        // Deleted: no page of it is left to show.
        close();
        return Reload::FileGone;
    }
    if (fresh->pageCount() < 1) return Reload::None;
    // The page the user saw, wherever it is now.
    bool same = false;
    const int now = seen.pageIn(fresh->snapshot(), seenPage, &same);
    file_ = std::move(fresh);
    position_->movePage(now > 0 ? now : std::clamp(seenPage, 1, file_->pageCount()));
    readPage();
    setModified(false);
    emit reloadedFromDisk(page(), pageCount());
    return now <= 0 ? Reload::PageGone : same ? Reload::Kept : Reload::Changed;
}

bool PageDocument::showKeepingPage(const FileAt& file, int openedFd) {
    const TiffSnapshot seen = open_ && file_ ? file_->snapshot() : TiffSnapshot();
    const int seenPage = page();
    auto fresh =
        openedFd >= 0 ? std::make_unique<TiffFile>(file, openedFd) : std::make_unique<TiffFile>(file);
    if (fresh->pageCount() < 1)
        throw MirlError(err::BadImageFile, kPageDocumentSource,
                        QStringLiteral("The file has no pages: ") + file.path());
    bool same = false;
    const int now = seen.isNull() ? 0 : seen.pageIn(fresh->snapshot(), seenPage, &same);
    imageAt_ = file;
    opened_.reset();
    file_ = std::move(fresh);
    position_->movePage(now > 0 ? now : std::clamp(seenPage, 1, file_->pageCount()));
    readPage();
    setModified(false);
    return same;
}

} // namespace mirl::imaging
