#pragma once
// A multi-page TIFF file held as a list of pages. Pages that an edit does not
// touch are written back as their compressed strips, byte for byte; pages we
// encode are written as one strip (bilevel pages as CCITT G4). Every save
// writes a temporary file beside the target and renames it over the target,
// so a save that stops halfway leaves the old file whole.
//
// Pages count from 1, as everywhere in the suite. Failures throw MirlError.
// Pages taken from another TiffFile share its open file, so a TiffFile and
// the files it took pages from are used from one thread at a time.
//
// Every save holds the file's FileLock (platform/base/FileLock.h) from its
// check of the file on disk through the rename, so two windows, processes or
// stations never write one file at once; a save that cannot get it throws
// the lock's refusal and changes nothing, in memory or on disk.
//
// A file is rewritten only from its state on disk: a TiffFile remembers the
// file as it read it, and save() applies its own edits (pages changed,
// deleted, inserted) to the file as it is then, so a save never undoes what
// another window or station saved meanwhile. An edit that can no longer
// apply (its page was changed or removed there) is refused whole.

#include "platform/imaging/Annotations.h"
#include "platform/imaging/TiffSnapshot.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

namespace mirl::imaging {

// TIFF's own compression and photometric codes.
namespace compression {
constexpr int None = 1;
constexpr int CcittRle = 2;
constexpr int CcittG3 = 3;
constexpr int CcittG4 = 4;
constexpr int Lzw = 5;
constexpr int OldJpeg = 6;
constexpr int Jpeg = 7;
constexpr int AdobeDeflate = 8; // the Deflate code readers know best
constexpr int Deflate = 32946;  // the older code for the same coding
constexpr int PackBits = 32773;
} // namespace compression

namespace photometric {
constexpr int MinIsWhite = 0;
constexpr int MinIsBlack = 1;
constexpr int Rgb = 2;
constexpr int Palette = 3;
constexpr int YCbCr = 6;
} // namespace photometric

// Error numbers of this layer (beyond the shared ones in MirlError.h).
namespace err {
constexpr long BadPage = 380;      // page number out of range ("Invalid property value")
constexpr long BadImageFile = 321; // not a TIFF file we can read ("Invalid file format")
constexpr long WriteFailed = 75;   // the file could not be written
// The file was changed by someone else since it was read, so that an edit
// can no longer apply; nothing was written.
constexpr long ChangedElsewhere = 3197;
} // namespace err

struct PageInfo {
    int width = 0;
    int height = 0;
    int bitsPerSample = 1;
    int samplesPerPixel = 1;
    int photometric = photometric::MinIsWhite;
    int compression = compression::None;
    double xDpi = 0; // 0 when the file gives no resolution
    double yDpi = 0;
    // The resolution tags as stored: unit 1 none, 2 inch, 3 centimetre; 0
    // when the page has no resolution tags.
    int resolutionUnit = 0;
    double xResolution = 0;
    double yResolution = 0;
    int fillOrder = 1;  // 1 most significant bit first, 2 least
    int stripCount = 0; // strips, or tiles for a tiled page
    bool tiled = false;

    bool isBilevel() const { return bitsPerSample == 1 && samplesPerPixel == 1; }
    // Small code of the colour type: 1 bilevel, 2 gray 4-bit, 3 gray 8-bit,
    // 4 palette 4-bit, 5 palette 8-bit, 6 RGB; 0 any other.
    int imageType() const;
    bool isSingleStripG4() const { return compression == compression::CcittG4 && stripCount == 1 && !tiled; }
    bool isSingleStripJpeg() const { return compression == compression::Jpeg && stripCount == 1 && !tiled; }
};

// A page's coded data ready to be embedded elsewhere (a PDF image stream).
struct RawPage {
    enum class Kind { Other, G4, Jpeg, Deflate };
    Kind kind = Kind::Other;
    PageInfo info;
    // G4: the strip with the most significant bit first (reversed when the
    // file stores it the other way). Jpeg: a complete JPEG stream (the
    // page's shared tables merged in). Deflate: the one strip of a page
    // deflateStrips() describes, as stored, starting as plainZlibHeader()
    // wants. Empty for Other.
    QByteArray data;
    // G4 on a MinIsBlack page: 1 bits are black.
    bool blackIs1 = false;
    // Length of `data` (also when it was not read).
    qint64 size = 0;
};

// A page's samples of 8 bits, grey (0 black) or red, green and blue, as
// its rows decode, upright and packed: what a format of plain samples
// takes as they are.
struct PlainSamples {
    int width = 0;
    int height = 0;
    int channels = 0; // 1 grey, 3 colour
    QByteArray rows;
};

// True when a zlib stream starting with these two bytes is one every Flate
// reader takes: Deflate, a window of at most 32 KB, no preset dictionary.
bool plainZlibHeader(uchar cmf, uchar flg);

// A page stored as Deflate strips of 8-bit samples, grey (0 black) or red,
// green and blue, upright, in strips of whole rows with the horizontal
// predictor or none, no more of them than a page read whole may hold: what
// a Flate image of a PDF takes as the strips are.
struct DeflateStrips {
    int width = 0;
    int height = 0;
    int channels = 0; // 1 grey, 3 colour
    bool predictor = false;
    int rowsPerStrip = 0;
    qint64 codedBytes = 0; // of all its strips
};

// How a page we encode is written.
struct EncodeOptions {
    enum class Colour { FromImage, Bilevel, Gray, Palette, Rgb };
    Colour colour = Colour::FromImage; // the image is converted to this colour type
    int compression = 0;               // 0: G4 for bilevel images, LZW otherwise
    int photometric = -1; // -1: MinIsWhite for bilevel, MinIsBlack for gray, RGB (YCbCr for JPEG) for colour
    int jpegQuality = 90;
    double xDpi = 0; // 0: taken from the image (dots per metre), else none
    double yDpi = 0;
    // -1: the resolution is xDpi/yDpi as above. Otherwise the tags written
    // as given: 0 none at all, 1 unitless, 2 inch, 3 centimetre, with
    // xResolution/yResolution in that unit.
    int resolutionUnit = -1;
    double xResolution = 0;
    double yResolution = 0;
    int fillOrder = 1;

    // The options that keep a page's colour type, compression, photometric,
    // fill order and resolution tags (a page without them stays without).
    static EncodeOptions like(const PageInfo& page);
};

namespace detail {
struct Source;
}

class OutputFile;
class TiffWriter;

// A page coded by encodePage, ready to be written.
class EncodedPage {
public:
    EncodedPage();
    ~EncodedPage();
    EncodedPage(const EncodedPage&);
    EncodedPage& operator=(const EncodedPage&);
    bool isNull() const;
    PageInfo info() const;
    // The coded data of the page's one strip.
    QByteArray rawStrip() const;

private:
    friend class TiffFile;
    friend class TiffWriter;
    friend EncodedPage encodePage(const QImage&, const EncodeOptions&);
    friend EncodedPage encodePageInPlace(QImage&&, const EncodeOptions&);
    std::shared_ptr<detail::Source> src_;
};

// Codes a page as a page of ours is stored (one strip). Safe to call from
// several threads at once; this is the one page coder of the suite, run in
// parallel through PagePipeline where many pages are coded.
EncodedPage encodePage(const QImage& image, const EncodeOptions& options = {});
// The same for an image the caller gives up: the coder works in its rows,
// changing them, rather than in a copy, unless something else holds them.
EncodedPage encodePageInPlace(QImage&& image, const EncodeOptions& options = {});

class TiffFile {
public:
    // An empty file with no pages (the first save creates it).
    TiffFile();
    // Opens an existing file; throws FileNotFound or BadImageFile.
    explicit TiffFile(const QString& path);
    // A file named in a held folder (platform/base/HeldFolder.h): read only
    // as a plain file of that one name (else PermissionDenied, saying why),
    // and saved through the folder's descriptor (a temporary file in that
    // folder, renamed over the name), never by its path.
    explicit TiffFile(const FileAt& at);
    // The file `at` names, read from `openedFd` (a descriptor of it opened
    // and checked by the caller; a duplicate is kept): nothing is opened by
    // name. Saves go to `at` as above.
    TiffFile(const FileAt& at, int openedFd);
    // The pages of a file as they were read then, to edit: save() applies
    // the edits to the file as it is at that time.
    explicit TiffFile(const TiffSnapshot& seen);
    // A file to add pages to: opened when it holds pages, else empty with
    // path() set (a missing file, or the empty file a reserved name leaves).
    static TiffFile openOrNew(const QString& path);
    ~TiffFile();
    TiffFile(TiffFile&&) noexcept;
    TiffFile& operator=(TiffFile&&) noexcept;
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;

    QString path() const;
    // Where it is read from and saved to.
    FileAt at() const;
    int pageCount() const;

    // The file as it was last read or saved (null for a new file).
    TiffSnapshot snapshot() const;
    // True when the file on disk is no longer the one read (or last saved).
    bool changedOnDisk() const;

    // Pages are read by readPage, and coded by encodePage, from several
    // threads at once; the other members are used from one thread at a time.

    // Page count of a file on disk without keeping it open; 0 for a missing
    // or unreadable file.
    static int pageCountOf(const QString& path);
    // The same for the file open as `fd` (`at` names it in messages).
    static int pageCountOf(const FileAt& at, int fd);
    // True when the file on disk starts as a TIFF file.
    static bool isTiff(const QString& path);

    PageInfo pageInfo(int page) const;
    // The page decoded: bilevel pages as Format_Mono (colour 0 white, 1 black),
    // gray as Format_Grayscale8, palette as Format_Indexed8, others as
    // Format_RGB32 (or ARGB32 with alpha). Resolution is set on the image.
    QImage readPage(int page) const;
    // The page's samples as PlainSamples; none for a page of another kind
    // (fewer bits, a palette, white at 0, samples beside the colours) or
    // whose data cannot be read so (readPage() tells why).
    std::optional<PlainSamples> readPlainSamples(int page) const;

    // The page's layout as DeflateStrips; none for a page of another kind.
    std::optional<DeflateStrips> deflateStrips(int page) const;
    // Each strip's (or tile's) coded data as stored, in order, handed to
    // `take` (valid during the call) until it says no. Read on a handle of
    // its own, as readPage() reads, so pages are read so from several
    // threads at once.
    void readStrips(int page, const std::function<bool(const QByteArray&)>& take) const;
    // Raw coded data of one strip (or tile), as stored.
    int stripCount(int page) const;
    QByteArray rawStrip(int page, int strip) const;
    // The page's data for pass-through embedding; kind Other when it is not
    // a single-strip G4, JPEG or Deflate page of those kinds.
    RawPage rawPage(int page) const;
    // The same without reading the data (`data` stays empty, `size` is set),
    // and the data written to `out`: copied from file to file where it is
    // stored as it is embedded.
    RawPage rawPageInfo(int page) const;
    void writeRawPage(int page, OutputFile& out) const;

    // Page edits; nothing reaches the disk before save().
    // Adds `count` pages of `source` from `first` (-1: to its end).
    void appendPages(const TiffFile& source, int first = 1, int count = -1);
    // Inserts them so the first inserted page becomes page `before`
    // (pageCount()+1 appends).
    void insertPages(int before, const TiffFile& source, int first = 1, int count = -1);
    void appendImage(const QImage& image, const EncodeOptions& options = {});
    void insertImage(int before, const QImage& image, const EncodeOptions& options = {});
    void deletePages(int page, int count = 1);
    // Moves page `from` so that it becomes page `to`.
    void movePage(int from, int to);
    // Replaces a page by another file's page, copied as it is stored.
    void replacePage(int page, const TiffFile& source, int sourcePage);
    // Replaces a page's pixels, keeping its compression, photometric and
    // resolution (where the image's colour type allows) and its annotations.
    void replacePage(int page, const QImage& image);
    void replacePage(int page, const QImage& image, const EncodeOptions& options);
    // Replaces a page's pixels by a page coded already; its annotations stay.
    void replacePage(int page, const EncodedPage& encoded);
    // Clockwise by 90, 180 or 270 degrees; annotations turn with the page.
    void rotatePage(int page, int degrees);
    // Mirror left-right (Qt::Horizontal) or top-bottom (Qt::Vertical).
    void flipPage(int page, Qt::Orientation direction);

    // The page's annotation groups; setting them marks the file modified.
    PageAnnotations annotations(int page) const;
    void setAnnotations(int page, const PageAnnotations& annotations);
    // Paints all marks (group "" ) or one named group into the page's pixels
    // and drops those marks; the page keeps its compression and colour type.
    void burnIn(int page, const QString& group = QString());

    // Writes the pages to path() through a temporary file renamed over it.
    // When the file on disk changed since it was read, only this file's own
    // edits are applied to the pages there: pages changed here replace
    // theirs, pages deleted here go, pages added here go in beside the
    // pages they were put beside (also when those were changed there). An
    // edit whose page was changed or removed there meanwhile throws
    // ChangedElsewhere and nothing is written; so does a file removed
    // meanwhile (its document deleted), up to the moment the new file
    // would replace it. The file is read again afterwards.
    void save();
    // The same into the stored file this file is a working copy of: its
    // pages stand, page for page, for those of `stored` (pages past its end
    // are new). path() becomes the stored file's.
    void saveInto(const TiffSnapshot& stored);
    // Writes every page to `path` (a new file, or one replaced whole), which
    // then becomes path().
    void saveAs(const QString& path);
    // The same into a file of a held folder, through its descriptor.
    void saveAs(const FileAt& file);
    // Where page `page`, as numbered before the last save, is now; 0 when it
    // was not saved.
    int pageAfterSave(int page) const;

    // Writes the pages of `sources`, in order, into `target` (replaced atomically).
    static void merge(const QStringList& sources, const QString& target);
    // The same with files of a held folder: each read only as a plain file
    // of one name, the target written through its folder's descriptor.
    static void merge(const QList<FileAt>& sources, const FileAt& target);

    // Writes page `page` alone into the new file `target`: its strips (or
    // tiles) byte for byte and its tags, laid out as libtiff's own page
    // split lays out a page, so a page's file size does not depend on which
    // of the two cut it. The file is created exclusively: when `target`
    // exists it is left untouched and FileAlreadyExists is thrown. Returns
    // the new file's size in bytes. May be called from several threads at
    // once, as readPage.
    qint64 writePageFile(int page, const QString& target) const;
    // The same into a name of a held folder, made through its descriptor.
    qint64 writePageFile(int page, const FileAt& target) const;

    // Creates an empty file "<prefix><n>.<extension>" in `folder` that did not
    // exist before (exclusive create) and returns its name without folder.
    static QString reserveUniqueName(const QString& folder, const QString& prefix, const QString& extension);
    // The same in a held folder, through its descriptor.
    static QString reserveUniqueName(const std::shared_ptr<const HeldFolder>& folder, const QString& prefix,
                                     const QString& extension);
    // A name of that form, not reserved (the caller creates it exclusively).
    static QString uniqueNameCandidate(const QString& prefix, const QString& extension);

    // Called after the temporary file is complete and before it replaces the
    // target (tests stop a save there).
    static void setBeforeRenameHook(std::function<void(const QString& tempPath)> hook);

private:
    friend class TiffWriter;
    static QString reserveUniqueName(const FileAt& in, const QString& prefix, const QString& extension);
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Writes a new multi-page file one page at a time, so memory holds one page
// however long the file grows. The pages go to a temporary file beside the
// target, which replaces the target (on disk first) at commit(); a writer
// destroyed before commit() leaves the target as it was.
class TiffWriter {
public:
    // `totalPages` is stored with every page ("page n of total"); 0 when it
    // is not known yet: it is then filled in at commit().
    explicit TiffWriter(const QString& target, int totalPages = 0);
    // A target in a held folder, written through the folder's descriptor.
    explicit TiffWriter(const FileAt& target, int totalPages = 0);
    ~TiffWriter();
    TiffWriter(const TiffWriter&) = delete;
    TiffWriter& operator=(const TiffWriter&) = delete;

    // A page of another file as it is stored (its strips byte for byte),
    // with its annotations.
    void addPage(const TiffFile& source, int page);
    void addPage(const EncodedPage& page, const PageAnnotations& annotations = {});
    // A page coded as encodePageInPlace() codes it (the image given up), and
    // written as it is coded: the coded page is never held whole. False,
    // with nothing of the page left in the file, when `keepGoing` (asked
    // before each strip or row) says no; a failure throws.
    bool addImage(QImage&& image, const EncodeOptions& options = {},
                  const std::function<bool()>& keepGoing = {});
    int pageCount() const;
    void commit();
    // OutputFile::commitIf.
    bool commitIf(const std::function<bool()>& stillSo);
    // OutputFile::commitReplacing.
    bool commitReplacing(dev_t device, ino_t inode, const std::function<bool()>& stillSo);
    // OutputFile::takeWritten.
    int takeWritten();

private:
    friend class TiffFile;
    void finishPages();
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace mirl::imaging
