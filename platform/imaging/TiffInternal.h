#pragma once
// Shared by the files that make up TiffFile, TiffWriter and TiffSnapshot;
// nothing outside this folder includes it.

#include "platform/imaging/OutputFile.h"
#include "platform/imaging/TiffFile.h"

#include "platform/base/FileLock.h"
#include "platform/base/HeldFolder.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <tiffio.h>

#include <sys/stat.h>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace mirl::imaging::detail {

// Private tag holding a page's annotations (see PageAnnotations::serialize).
constexpr ttag_t kAnnotationTag = 65311;
inline const QString kTiffInternalSource = QStringLiteral("Imaging");
// The most memory one page may take decoded, and libtiff for one buffer: the
// sizes come from the file's tags, which a damaged file can set to anything.
constexpr qint64 kMaxPageBytes = qint64(1) << 30;

// libtiff's last error on this thread, told with the failure it caused.
// Every call clears it first (fresh()), so an error that ended a call quietly
// never names itself in a later, unrelated failure.
extern thread_local QString lastTiffError;
void fresh();
// Our tag and our error handlers, set up once.
void initLibTiff();
[[noreturn]] void fail(long number, const QString& what);
[[noreturn]] void failErrno(int e, const QString& what);

// ---- streams (TiffStreams.cpp) ----

// A page in memory.
struct MemStream {
    QByteArray data;
    qint64 pos = 0;
    bool owned = false; // deleted when its TIFF handle closes
};
// A handle on `m` from its start.
TIFF* memOpen(MemStream* m, const char* mode);

// A page file put together in memory before it is written in one go. Each
// thread keeps its buffers, so a run of pages allocates nothing per page.
constexpr size_t kKeptPageBuffer = size_t(4) << 20;
struct PageBuffer {
    std::vector<char> data;
    size_t size = 0;
    size_t pos = 0;
};
TIFF* pageBufferOpen(PageBuffer* b, const char* mode);

// Up to `n` bytes at `at`, fewer at the end of the file; -1 when nothing could be read.
qint64 preadFull(int fd, char* buf, qint64 n, qint64 at);

// A page whose strips go into a file as libtiff codes them (TiffWriter::
// addImage), at the file's own positions: its strips are appended where the
// file ends; what libtiff writes before them (its header) and once they are
// done (its own directory) goes nowhere.
struct TailStream {
    OutputFile* out = nullptr;
    qint64 start = 0; // where the page's strips begin
    qint64 pos = 0;
    qint64 far = 0;           // the furthest position written past the file
    bool done = false;        // the strips are written
    std::exception_ptr error; // what the file threw, thrown again once libtiff has returned
};
TIFF* tailOpen(TailStream* s);

// ---- sources (TiffSource.cpp) ----

// The layout of the page `t` stands on, from its tags.
PageInfo readInfo(TIFF* t);

// Which file a path named when it was read: a save elsewhere replaces the
// file (a new inode) or, by a writer in place, changes its size or times.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modified = 0; // nanoseconds
    qint64 changed = 0;

    static FileStamp of(const struct stat& st);
    // In a held folder the name itself, not where a link would lead.
    static FileStamp of(const FileAt& file);
    // The same through an open: on NFS an open asks the server for the
    // file's attributes (close-to-open), where a stat may answer from the
    // client's cache. For the check a writer makes under the file's lock.
    static FileStamp opened(const FileAt& file);
    bool operator==(const FileStamp&) const = default;
};

// An open file, shared by every handle that reads it.
struct FileHandle {
    int fd = -1;
    qint64 size = 0;
    FileStamp stamp;
    ~FileHandle();
};

// A file (or a page we encoded, in memory) that pages are read from. The
// main handle walks the directories under `mutex`; decoding opens a handle of
// its own, so pages of one source decode on several threads at once.
struct Source {
    FileAt where; // the file read (null for a page in memory)
    QString name; // for people
    std::shared_ptr<FileHandle> file; // a file on disk, or
    QByteArray bytes;                 // a page we encoded
    TIFF* tif = nullptr;
    mutable std::mutex mutex;
    QList<toff_t> offsets; // one directory offset per page
    QList<PageInfo> infos; // read in the same pass, so opening reads each directory once
    // The one strip of a single-strip page, from the same pass: copying it
    // out (a PDF) needs no second reading of its directory.
    struct OneStrip {
        uint64_t offset = 0;
        uint64_t size = 0;
        bool lsbFirst = false;
        bool known = false;
    };
    QList<OneStrip> oneStrip;

    ~Source() {
        if (tif) TIFFClose(tif);
    }

    // A new handle on the same data; `headerOnly` skips the first directory.
    TIFF* open(bool headerOnly) const;

    // The main handle on page `dir`, held while the lock lives.
    struct Dir {
        std::unique_lock<std::mutex> lock;
        TIFF* t = nullptr;
        TIFF* operator->() const { return t; }
        operator TIFF*() const { return t; }
    };
    Dir at(int dir) const;

    // A private handle on page `dir`, closed with the object.
    struct Own {
        TIFF* t = nullptr;
        ~Own() {
            if (t) TIFFClose(t);
        }
    };
    void openOwn(Own& own, int dir) const;

    void readOffsets();
};

// Opens the file `at` names (HeldFolder.h: a file of a held folder only as
// a plain file of one name) and reads its directories.
std::shared_ptr<Source> openFileSource(const FileAt& at);
// The same from `fd`, the file `at` names as someone opened it: a duplicate
// of it is read, nothing is opened by name.
std::shared_ptr<Source> openFileSource(const FileAt& at, int fd);
std::shared_ptr<Source> openMemorySource(QByteArray bytes);
QByteArray readAnnotationTag(TIFF* t);
// Byte count of a strip or tile, refused when it claims more than the whole
// file holds (a damaged or hostile file must not make us allocate it).
qsizetype strileSize(TIFF* t, uint32_t index, const QString& name);

// ---- the codec (TiffCodec.cpp) ----

QImage decode(const Source& src, int dir, const PageInfo& info);
// `givenUp`: the caller's image is given up, and its rows may be worked in.
std::shared_ptr<Source> encode(QImage image, const EncodeOptions& opt, bool givenUp = false);
// The page's tags and its strips, coded into `out` as encode() codes them
// (no directory): libtiff writes the coded bytes through its stream as they
// come, never the page whole. False when the page cannot be coded or
// written, or when `keepGoing`, asked before each strip or row, says no.
bool codePage(TIFF* out, QImage image, const EncodeOptions& opt, bool givenUp,
              const std::function<bool()>& keepGoing);
// Turns an image clockwise by a multiple of 90 degrees, pixel for pixel.
QImage turned(const QImage& img, int degrees);
struct Samples;
// A page edited on its samples as stored; null when its layout needs the
// decoded image instead.
std::shared_ptr<Source> rewritten(const Source& src, int dir, const PageInfo& info,
                                  const std::function<bool(Samples&, TIFF*)>& edit, bool swapResolution);

// ---- pages told by their content (TiffSnapshot.cpp) ----

// A file as it was read: held open, so its pages can still be told by
// their content after the file on disk was replaced.
struct Base {
    FileAt where;
    std::shared_ptr<Source> src;
    std::mutex mutex;
    QList<QByteArray> data;   // dataPrint of each page, read when first needed
    QList<QByteArray> prints; // pagePrint of each page

    FileStamp stamp() const { return src->file->stamp; }
    int pageCount() const { return int(src->offsets.size()); }
    const QList<QByteArray>& pagePrints();
};

std::shared_ptr<Base> baseOf(std::shared_ptr<Source> src);
// Annotations in one spelling, so marks read and written back unchanged
// compare equal.
QByteArray canonicalMarks(const QByteArray& raw);
// What a page's coded data is, by content: its layout and every strip.
QByteArray dataPrint(const Source& src, int dir, const PageInfo& info);
QByteArray pagePrint(const QByteArray& data, const QByteArray& marks);
QList<QByteArray> printsOf(const Source& src);

// ---- pages being edited, and written ----

// One page entry of a file being edited.
struct PageEntry {
    std::shared_ptr<Source> src;
    int dir = 0;
    PageInfo info;
    bool annotationsSet = false; // else the tag in the source holds them
    PageAnnotations annotations;
    int origin = -1; // the page of the file as read that this one stands for; -1 added
};

inline bool copiesRaw(const PageInfo& info) {
    return info.compression != COMPRESSION_OJPEG;
}

// Writes the page alone into the new file `target` (TiffTagCopy.cpp).
qint64 writeSinglePage(const PageEntry& e, int page, const FileAt& target);

} // namespace mirl::imaging::detail

namespace mirl::imaging {

namespace detail {
class Ifd;
}

// The writer's state (TiffDirectoryWriter.cpp).
struct TiffWriter::Impl {
    FileLock lock; // the target's, until the writer is done with it
    OutputFile out;
    int total = 0;
    int written = 0;
    qint64 nextLinkAt = 4; // where the offset of the next directory goes
    QList<qint64> pageNumberAt;

    Impl(const FileAt& target, int total);
    // Writes page `dir` of `src` as it is stored, with `annotations`.
    void put(const detail::Source& src, int dir, const PageInfo& info, const QByteArray& annotations);
    // Codes `image` into the file as it is coded (TiffWriter::addImage).
    bool putCoded(QImage image, const EncodeOptions& options, const std::function<bool()>& keepGoing);
    // The directory of a page whose strips lie at `offsets`, linked after
    // the one before.
    void putDirectory(detail::Ifd& ifd, const PageInfo& info, const std::vector<uint32_t>& offsets,
                      const std::vector<uint32_t>& counts, const QByteArray& annotations);
};

} // namespace mirl::imaging
