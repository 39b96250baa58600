#pragma once
// The document a page viewer shows: the file it read (from a descriptor its
// caller opened and checked, or through the file's held folder), the page
// shown, that page's marks not yet saved, the edits held in memory, the
// file read again when another window saved it, and the save, which applies
// only these changes to the file as it is then and replaces only the file
// that was read. The window that shows it owns it, and any number of views
// observe it through its signals; it needs no window itself.
//
// Pages count from 1, annotation groups from 0. Failures throw MirlError.

#include "platform/base/HeldFolder.h"
#include "platform/imaging/Annotations.h"
#include "platform/imaging/PagePosition.h"
#include "platform/imaging/TiffSnapshot.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <utility>

namespace mirl::imaging {

class ShownPages;
class TiffFile;
struct MarksShown;

// What a page file is shown as ("file type"): 1 a TIFF page image.
inline constexpr int kFileTypeTiff = 1;

class PageDocument : public QObject {
    Q_OBJECT
public:
    explicit PageDocument(QObject* parent = nullptr);
    ~PageDocument() override;

    // The file worked on; "" or a null file closes the document. Setting it
    // neither reads the file nor changes the page number. With `openedFd`
    // (that very file, opened and checked by the caller) the next open()
    // reads from a duplicate of it, once, instead of opening the name.
    QString image() const { return imageAt_.path(); }
    void setImage(const QString& path);
    void setImage(const FileAt& file, int openedFd = -1);
    const FileAt& imageAt() const { return imageAt_; }

    // Reads the file from disk again at the current page: marks not yet
    // saved are dropped. A page beyond the file's last reads the last.
    void open();
    // Drops what was read; the file stays set.
    void close();
    bool isOpen() const { return open_; }
    // kFileTypeTiff while open, 0 otherwise.
    int fileType() const { return open_ ? kFileTypeTiff : 0; }
    // Changes not yet saved (marks drawn, deleted or burned in, turns).
    bool isModified() const { return modified_; }

    int page() const { return position_->page(); }
    // Asks the page position to move; open() reads where it says.
    void setPage(int page);
    int pageCount() const;
    // Where the page number is kept (see PagePosition.h): the model of the
    // window that owns the document, say. A position given must outlive the
    // document or be taken back first; nullptr gives the document its own
    // again, at the page it was at.
    void setPagePosition(PagePosition* position);
    // The file as read, with the edits held in memory (only while open).
    const TiffFile& file() const;

    // ---- Marks of the page shown, not yet saved ----
    const PageAnnotations& marks() const { return marks_; }
    int annotationGroupCount() const { return marks_.groupCount(); }
    QString annotationGroup(int index) const { return marks_.groupName(index); }
    // Adds a mark to the group (created when missing).
    void addMark(const QString& group, const Mark& mark);
    // Removes the group's marks (not from disk); false when there were none.
    bool deleteAnnotationGroup(const QString& name);
    // Removes marks by (group, mark) index; groups left empty go.
    void deleteMarks(QList<std::pair<int, int>> marks);

    // ---- Edits of the page shown, in memory until saved ----
    // Turns the page by 90, 180 or 270 degrees clockwise.
    void rotate(int degrees);
    // Paints every mark (group "") or one group's into the page's pixels.
    void burnIn(const QString& group = QString());

    // ---- Saving ----
    // Writes the changes into the file as it is now; what another window
    // saved meanwhile stays. When a change can no longer apply, nothing is
    // written, the file is read as it is now (or closed when it is gone or
    // cannot be read), saveRefused is emitted and ChangedElsewhere thrown.
    void save();
    // The changes made to this file (a working copy of `stored`) go into the
    // stored file as it is now; refused as above.
    void saveInto(const TiffSnapshot& stored);
    // The file as it was read (null while closed).
    TiffSnapshot snapshot() const;
    // The pages as they are now, to print them, with the marks `shown`
    // lets through. Null while closed.
    std::shared_ptr<const ShownPages> shownPages(const MarksShown& shown) const;

    // ---- Another window's save ----
    enum class Reload { None, Kept, Changed, PageGone, FileGone };
    // Reads the file again when it was saved elsewhere since it was read and
    // nothing here is unsaved, keeping the page that was shown: found by its
    // content wherever it is now (Kept), changed in its place (Changed), or
    // gone, the page at its number read instead (PageGone). A file that is
    // gone closes the document (FileGone); one that cannot be read for now
    // stays as it was read (None).
    Reload reload();
    // Reads `file`, another file holding the page shown (a stored file and
    // its working copy), from `openedFd` when given, at that page, found by
    // its content. False when it does not hold that page as it was: the
    // page changed in its place, else the one at the same number, is read.
    bool showKeepingPage(const FileAt& file, int openedFd = -1);

signals:
    // A page was read from the file (opened, read again, moved by a save).
    void pageRead(int page, int pageCount);
    // The page's pixels changed in memory (turned, burned in).
    void pageEdited();
    void marksChanged();
    // Marks were removed: indexes into marks() taken before may be stale.
    void marksRemoved();
    void modifiedChanged(bool modified);
    // What was read is dropped; `wasOpen` when a page had been read.
    void closed(bool wasOpen);
    // Read again because someone else saved the file.
    void reloadedFromDisk(int page, int pageCount);
    // A save was refused because the file changed elsewhere: the changes
    // made here are gone.
    void saveRefused();

private:
    void requireOpen(const char* what) const;
    void readPage();
    void editedInMemory();
    void setModified(bool on);
    void saveShown(void (PageDocument::*save)());
    void saveInPlace();

    FileAt imageAt_;
    std::shared_ptr<int> opened_; // a descriptor for the next open, once
    // Shared with a print under way, which reads the pages as they were shown.
    std::shared_ptr<TiffFile> file_;
    OwnPagePosition ownPosition_;
    PagePosition* position_ = &ownPosition_;
    bool open_ = false;
    bool modified_ = false;
    PageAnnotations marks_;
};

} // namespace mirl::imaging
