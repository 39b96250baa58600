// Reading a page file: its directories walked once, each page's layout read
// from its tags, and which file a path named when it was read.

#include "platform/imaging/TiffInternal.h"

#include "platform/base/MirlError.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace mirl::imaging::detail {

// Each time is folded into one nanosecond count: tv_sec 2 and tv_nsec 500 give 2000000500.
FileStamp FileStamp::of(const struct stat& st) {
    FileStamp f;
    f.exists = true;
    f.device = st.st_dev;
    f.inode = st.st_ino;
    f.size = st.st_size;
    f.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    f.changed = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return f;
}

// A file whose status cannot be read gives a value-initialized stamp instead of an error.
FileStamp FileStamp::of(const FileAt& file) {
    struct stat st {};
    if (!file.status(st)) return {};
    return of(st);
}

// Stats through an opened descriptor, so the stamp describes the file that open reached; if
// opening fails it falls back to status by name, and a failing fstat gives an empty stamp.
FileStamp FileStamp::opened(const FileAt& file) {
    const int fd = file.open(O_RDONLY);
    if (fd < 0) return of(file);
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0;
    ::close(fd);
    return ok ? of(st) : FileStamp{};
}

// A negative fd means no descriptor is owned, so nothing is closed.
FileHandle::~FileHandle() {
    if (fd >= 0) ::close(fd);
}

namespace {

// A resolution no device gives (a damaged tag) counts as none.
constexpr double kMaxDpi = 100000;

// The !(value > 0) test also rejects NaN. Centimetre values are scaled by 2.54, so 118.11 per cm
// gives about 300 dpi; results above kMaxDpi become 0.
double toDpi(float value, uint16_t unit) {
    if (!(value > 0) || unit == RESUNIT_NONE) return 0;
    const double dpi = unit == RESUNIT_CENTIMETER ? value * 2.54 : value;
    return dpi <= kMaxDpi ? dpi : 0;
}

} // namespace

PageInfo readInfo(TIFF* t) {
    PageInfo p;
    uint32_t w = 0, h = 0;
    uint16_t bps = 1, spp = 1, comp = COMPRESSION_NONE, photo = 0, unit = RESUNIT_INCH;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &comp);
    // A missing photometric tag is inferred: 1 bit and 1 sample gives min-is-white, 3 or more
    // samples gives RGB, anything else gives min-is-black.
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photo))
        photo = (bps == 1 && spp == 1) ? PHOTOMETRIC_MINISWHITE
                                       : (spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    float xr = 0, yr = 0;
    TIFFGetField(t, TIFFTAG_XRESOLUTION, &xr);
    TIFFGetField(t, TIFFTAG_YRESOLUTION, &yr);
    p.width = int(w);
    p.height = int(h);
    p.bitsPerSample = bps;
    p.samplesPerPixel = spp;
    p.compression = comp;
    p.photometric = photo;
    p.xDpi = toDpi(xr, unit);
    p.yDpi = toDpi(yr, unit);
    // The raw resolution and unit are stored only when at least one value is positive; otherwise
    // these PageInfo fields keep their defaults.
    if (xr > 0 || yr > 0) {
        p.resolutionUnit = unit;
        p.xResolution = xr > 0 ? xr : 0;
        p.yResolution = yr > 0 ? yr : 0;
    }
    uint16_t fill = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &fill);
    p.fillOrder = fill;
    p.tiled = TIFFIsTiled(t);
    // For tiled pages this count holds tiles, not strips.
    p.stripCount = int(p.tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t));
    return p;
}

// The returned Dir holds the mutex for its lifetime. The shared handle is moved only when it is
// not already on that directory, so repeated reads of one page skip the reseek. Errors give the
// page number 1-based.
Source::Dir Source::at(int dir) const {
    Dir d{std::unique_lock(mutex), tif};
    if (TIFFCurrentDirOffset(tif) != offsets[dir] && !TIFFSetSubDirectory(tif, offsets[dir]))
        fail(err::BadImageFile, QStringLiteral("Cannot read page %1 of %2").arg(dir + 1).arg(name));
    return d;
}

// Opens a second, header-only handle positioned at the page, separate from the shared tif and its
// mutex.
void Source::openOwn(Own& own, int dir) const {
    own.t = open(true);
    if (!own.t || !TIFFSetSubDirectory(own.t, offsets[dir]))
        fail(err::BadImageFile, QStringLiteral("Cannot read page %1 of %2").arg(dir + 1).arg(name));
}

// Walks every directory once, keeping offsets, infos and oneStrip index-aligned. For untiled
// single-strip pages it records the strip's offset, byte count and whether its bits are LSB-first;
// other pages get a default OneStrip.
void Source::readOffsets() {
    do {
        offsets.append(TIFFCurrentDirOffset(tif));
        infos.append(readInfo(tif));
        OneStrip one;
        if (infos.last().stripCount == 1 && !infos.last().tiled) {
            uint16_t fill = FILLORDER_MSB2LSB;
            TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
            one = {TIFFGetStrileOffset(tif, 0), TIFFGetStrileByteCount(tif, 0), fill == FILLORDER_LSB2MSB, true};
        }
        oneStrip.append(one);
    } while (TIFFReadDirectory(tif));
    lastTiffError.clear(); // a bad link after the last good page only ends the list
}

namespace {

// Non-regular files are refused. The size and stamp come from the same fstat on the open
// descriptor; fdSeek and fdSize use this size instead of querying the file again.
std::shared_ptr<Source> readFileSource(const FileAt& at, std::shared_ptr<FileHandle> file) {
    const QString path = at.path();
    struct stat st {};
    if (::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode))
        fail(err::BadImageFile, QStringLiteral("Not a readable TIFF file: ") + path);
    file->size = st.st_size;
    file->stamp = FileStamp::of(st);
    auto src = std::make_shared<Source>();
    src->where = at;
    src->name = path;
    src->file = std::move(file);
    lastTiffError.clear();
    src->tif = src->open(false);
    if (!src->tif) fail(err::BadImageFile, QStringLiteral("Not a readable TIFF file: ") + path);
    src->readOffsets();
    return src;
}

} // namespace

// errno is read at once so nothing can overwrite it. ENOENT or ENOTDIR gives FileNotFound (an
// empty path reads "no file was named."), and EACCES or EPERM gives PermissionDenied. In a held
// folder heldFileRefusal may supply the message; any other error goes to failErrno.
std::shared_ptr<Source> openFileSource(const FileAt& at) {
    initLibTiff();
    const QString path = at.path();
    auto file = std::make_shared<FileHandle>();
    file->fd = at.open(O_RDONLY);
    if (file->fd < 0) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR)
            throw MirlError(mirl::err::FileNotFound, kTiffInternalSource,
                            QStringLiteral("File not found: ") +
                                (path.isEmpty() ? QStringLiteral("no file was named.") : path));
        if (e == EACCES || e == EPERM)
            throw MirlError(mirl::err::PermissionDenied, kTiffInternalSource,
                            QStringLiteral("Permission denied: ") + path);
        if (at.inHeldFolder())
            if (const QString why = heldFileRefusal(e, path); !why.isEmpty())
                throw MirlError(mirl::err::PermissionDenied, kTiffInternalSource, why);
        failErrno(e, QStringLiteral("Cannot open ") + path);
    }
    return readFileSource(at, std::move(file));
}

std::shared_ptr<Source> openFileSource(const FileAt& at, int fd) {
    initLibTiff();
    auto file = std::make_shared<FileHandle>();
    // The caller's descriptor is duplicated with close-on-exec, so the source owns its own copy
    // and the caller still closes theirs.
    file->fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (file->fd < 0) failErrno(errno, QStringLiteral("Cannot open ") + at.path());
    return readFileSource(at, std::move(file));
}

std::shared_ptr<Source> openMemorySource(QByteArray bytes) {
    // With no file set, open() takes its in-memory stream branch over bytes.
    auto src = std::make_shared<Source>();
    src->name = QStringLiteral("new page");
    src->bytes = std::move(bytes);
    src->tif = src->open(false);
    if (!src->tif) fail(err::BadImageFile, QStringLiteral("Cannot read back an encoded page"));
    src->readOffsets();
    return src;
}

QByteArray readAnnotationTag(TIFF* t) {
    uint32_t count = 0;
    void* data = nullptr;
    // A missing tag, a null pointer or a zero count all give an empty array; the bytes are copied
    // out of libtiff's storage.
    if (TIFFGetField(t, kAnnotationTag, &count, &data) && data && count)
        return QByteArray(static_cast<const char*>(data), qsizetype(count));
    return {};
}

qsizetype strileSize(TIFF* t, uint32_t index, const QString& name) {
    const uint64_t size = TIFFGetStrileByteCount(t, index);
    const uint64_t fileSize = uint64_t(TIFFGetSizeProc(t)(TIFFClientdata(t)));
    // A byte count larger than the whole stream is taken as damage: 10 MB claimed in a 2 MB file
    // throws, so buffers sized from this value never exceed the file.
    if (size > fileSize) fail(err::BadImageFile, QStringLiteral("Damaged page data in ") + name);
    return qsizetype(size);
}

} // namespace mirl::imaging::detail
