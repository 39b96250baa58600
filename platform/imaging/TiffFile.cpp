#include "platform/imaging/TiffFile.h"

#include "platform/imaging/OutputFile.h"
#include "platform/imaging/PageMerge.h"
#include "platform/imaging/PageSamples.h"

#include "platform/base/FileLock.h"
#include "platform/base/FileModes.h"
#include "platform/base/MirlError.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTransform>

#include <tiffio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <vector>

Q_LOGGING_CATEGORY(lcImaging, "mirl.imaging")

namespace mirl::imaging {

namespace {

// Private tag holding a page's annotations (see PageAnnotations::serialize).
constexpr ttag_t kAnnotationTag = 65311;
const QString kSource = QStringLiteral("Imaging");
// The most memory one page may take decoded, and libtiff for one buffer: the
// sizes come from the file's tags, which a damaged file can set to anything.
constexpr qint64 kMaxPageBytes = qint64(1) << 30;

// libtiff's last error on this thread, told with the failure it caused.
// Every call clears it first (fresh()), so an error that ended a call quietly
// never names itself in a later, unrelated failure.
thread_local QString lastTiffError;
void fresh() {
    lastTiffError.clear();
}

void tiffErrorHandler(const char* module, const char* fmt, va_list ap) {
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    lastTiffError =
        module ? QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(module), QString::fromLocal8Bit(buf))
               : QString::fromLocal8Bit(buf);
    qCWarning(lcImaging).noquote() << lastTiffError;
}

void tiffWarningHandler(const char* module, const char* fmt, va_list ap) {
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    qCDebug(lcImaging).noquote() << (module ? module : "") << buf;
}

TIFFExtendProc parentExtender = nullptr;

void tagExtender(TIFF* tif) {
    static const TIFFFieldInfo info[] = {{kAnnotationTag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_UNDEFINED,
                                          FIELD_CUSTOM, 1, 1, const_cast<char*>("MirlAnnotations")}};
    TIFFMergeFieldInfo(tif, info, 1);
    if (parentExtender) parentExtender(tif);
}

void initLibTiff() {
    static std::once_flag once;
    std::call_once(once, [] {
        parentExtender = TIFFSetTagExtender(tagExtender);
        TIFFSetErrorHandler(tiffErrorHandler);
        TIFFSetWarningHandler(tiffWarningHandler);
    });
}

[[noreturn]] void fail(long number, const QString& what) {
    QString text = what;
    if (!lastTiffError.isEmpty()) text += QStringLiteral(" (") + lastTiffError + QLatin1Char(')');
    lastTiffError.clear();
    throw MirlError(number, kSource, text);
}

[[noreturn]] void failErrno(int e, const QString& what) {
    long number = err::WriteFailed;
    if (e == EACCES || e == EPERM || e == EROFS)
        number = mirl::err::PermissionDenied;
    else if (e == ENOENT || e == ENOTDIR)
        number = mirl::err::PathNotFound;
    else if (e == EEXIST)
        number = mirl::err::FileAlreadyExists;
    throw MirlError(number, kSource, what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(e)));
}

// ---- TIFF streams: files read with pread (no memory mapping, so a file
// truncated by someone else cannot crash us), pages we encode in memory ----

struct MemStream {
    QByteArray data;
    qint64 pos = 0;
    bool owned = false; // deleted when its TIFF handle closes
};

tmsize_t memRead(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<MemStream*>(h);
    const qint64 avail = m->data.size() - m->pos;
    if (n <= 0 || avail <= 0) return 0;
    if (n > avail) n = tmsize_t(avail);
    std::memcpy(buf, m->data.constData() + m->pos, size_t(n));
    m->pos += n;
    return n;
}

tmsize_t memWrite(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<MemStream*>(h);
    if (n <= 0) return 0;
    const qint64 end = m->pos + n;
    if (end > m->data.size()) {
        const qint64 old = m->data.size();
        if (end > m->data.capacity()) m->data.reserve(std::max(end, 2 * m->data.capacity()));
        m->data.resize(end);
        if (m->pos > old) std::memset(m->data.data() + old, 0, size_t(m->pos - old));
    }
    std::memcpy(m->data.data() + m->pos, buf, size_t(n));
    m->pos = end;
    return n;
}

toff_t memSeek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemStream*>(h);
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = m->pos;
    else if (whence == SEEK_END)
        base = m->data.size();
    const qint64 target = base + qint64(off);
    if (target < 0) return toff_t(-1);
    m->pos = target;
    return toff_t(target);
}

int memClose(thandle_t h) {
    auto* m = static_cast<MemStream*>(h);
    if (m->owned) delete m;
    return 0;
}
toff_t memSize(thandle_t h) {
    return toff_t(static_cast<MemStream*>(h)->data.size());
}
int noMap(thandle_t, void**, toff_t*) {
    return 0;
}
void noUnmap(thandle_t, void*, toff_t) {}

TIFF* memOpen(MemStream* m, const char* mode) {
    m->pos = 0;
    return TIFFClientOpen("memory", mode, m, memRead, memWrite, memSeek, memClose, memSize, noMap, noUnmap);
}

} // namespace

namespace detail {

// Which file a path named when it was read: a save elsewhere replaces the
// file (a new inode) or, by a writer in place, changes its size or times.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modified = 0; // nanoseconds
    qint64 changed = 0;

    static FileStamp of(const struct stat& st) {
        FileStamp f;
        f.exists = true;
        f.device = st.st_dev;
        f.inode = st.st_ino;
        f.size = st.st_size;
        f.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        f.changed = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        return f;
    }
    static FileStamp of(const QString& path) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
        return of(st);
    }
    // The same through an open: on NFS an open asks the server for the
    // file's attributes (close-to-open), where a stat may answer from the
    // client's cache. For the check a writer makes under the file's lock.
    static FileStamp opened(const QString& path) {
        const QByteArray name = QFile::encodeName(path);
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return of(path);
        struct stat st {};
        const bool ok = ::fstat(fd, &st) == 0;
        ::close(fd);
        return ok ? of(st) : FileStamp{};
    }
    bool operator==(const FileStamp&) const = default;
};

// An open file, shared by every handle that reads it.
struct FileHandle {
    int fd = -1;
    qint64 size = 0;
    FileStamp stamp;
    ~FileHandle() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace detail

namespace {

using detail::FileHandle;
using detail::FileStamp;

// Reads through pread with a small cache, so the many little reads of a
// directory cost one call; large reads (strips) go straight to the caller.
struct FdStream {
    std::shared_ptr<FileHandle> file;
    qint64 pos = 0;
    qint64 cacheAt = 0;
    qint64 cacheLen = 0;
    char cache[16384];
};

qint64 preadFull(int fd, char* buf, qint64 n, qint64 at) {
    qint64 done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, buf + done, size_t(n - done), off_t(at + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return done > 0 ? done : -1;
        if (r == 0) break;
        done += r;
    }
    return done;
}

tmsize_t fdRead(thandle_t h, void* buf, tmsize_t n) {
    auto* s = static_cast<FdStream*>(h);
    if (n <= 0) return 0;
    if (n >= tmsize_t(sizeof s->cache)) {
        const qint64 got = preadFull(s->file->fd, static_cast<char*>(buf), n, s->pos);
        if (got > 0) s->pos += got;
        return tmsize_t(got);
    }
    if (s->pos < s->cacheAt || s->pos + n > s->cacheAt + s->cacheLen) {
        const qint64 got = preadFull(s->file->fd, s->cache, qint64(sizeof s->cache), s->pos);
        if (got < 0) return -1;
        s->cacheAt = s->pos;
        s->cacheLen = got;
    }
    const qint64 avail = std::min<qint64>(n, s->cacheAt + s->cacheLen - s->pos);
    if (avail <= 0) return 0;
    std::memcpy(buf, s->cache + (s->pos - s->cacheAt), size_t(avail));
    s->pos += avail;
    return tmsize_t(avail);
}

tmsize_t fdWrite(thandle_t, void*, tmsize_t) {
    return -1;
}

toff_t fdSeek(thandle_t h, toff_t off, int whence) {
    auto* s = static_cast<FdStream*>(h);
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = s->pos;
    else if (whence == SEEK_END)
        base = s->file->size;
    const qint64 target = base + qint64(off);
    if (target < 0) return toff_t(-1);
    s->pos = target;
    return toff_t(target);
}

int fdClose(thandle_t h) {
    delete static_cast<FdStream*>(h);
    return 0;
}

toff_t fdSize(thandle_t h) {
    return toff_t(static_cast<FdStream*>(h)->file->size);
}

PageInfo readInfo(TIFF* t);

} // namespace

namespace detail {

// A file (or a page we encoded, in memory) that pages are read from. The
// main handle walks the directories under `mutex`; decoding opens a handle of
// its own, so pages of one source decode on several threads at once.
struct Source {
    QString name;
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
    TIFF* open(bool headerOnly) const {
        const char* mode = headerOnly ? "rh" : "r";
        const QByteArray label = QFile::encodeName(name);
        std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                             TIFFOpenOptionsFree);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxPageBytes);
        if (file) {
            auto* s = new FdStream;
            s->file = file;
            TIFF* t = TIFFClientOpenExt(label.constData(), mode, s, fdRead, fdWrite, fdSeek, fdClose, fdSize,
                                        noMap, noUnmap, options.get());
            // libtiff calls the close procedure only from TIFFClose, never
            // when opening fails: the stream (and the file it holds) is ours.
            if (!t) delete s;
            return t;
        }
        auto* m = new MemStream;
        m->data = bytes;
        m->owned = true;
        TIFF* t = TIFFClientOpenExt(label.constData(), mode, m, memRead, memWrite, memSeek, memClose, memSize, noMap,
                                    noUnmap, options.get());
        if (!t) delete m;
        return t;
    }

    // The main handle on page `dir`, held while the lock lives.
    struct Dir {
        std::unique_lock<std::mutex> lock;
        TIFF* t = nullptr;
        TIFF* operator->() const { return t; }
        operator TIFF*() const { return t; }
    };
    Dir at(int dir) const {
        Dir d{std::unique_lock(mutex), tif};
        if (TIFFCurrentDirOffset(tif) != offsets[dir] && !TIFFSetSubDirectory(tif, offsets[dir]))
            fail(err::BadImageFile, QStringLiteral("Cannot read page %1 of %2").arg(dir + 1).arg(name));
        return d;
    }

    // A private handle on page `dir`, closed with the object.
    struct Own {
        TIFF* t = nullptr;
        ~Own() {
            if (t) TIFFClose(t);
        }
    };
    void openOwn(Own& own, int dir) const {
        own.t = open(true);
        if (!own.t || !TIFFSetSubDirectory(own.t, offsets[dir]))
            fail(err::BadImageFile, QStringLiteral("Cannot read page %1 of %2").arg(dir + 1).arg(name));
    }

    void readOffsets() {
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
};

} // namespace detail

namespace {

using detail::Source;

std::shared_ptr<Source> openFileSource(const QString& path) {
    initLibTiff();
    const QByteArray local = QFile::encodeName(path);
    auto file = std::make_shared<FileHandle>();
    file->fd = ::open(local.constData(), O_RDONLY | O_CLOEXEC);
    if (file->fd < 0) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR)
            throw MirlError(mirl::err::FileNotFound, kSource, QStringLiteral("File not found: ") + path);
        if (e == EACCES || e == EPERM)
            throw MirlError(mirl::err::PermissionDenied, kSource, QStringLiteral("Permission denied: ") + path);
        failErrno(e, QStringLiteral("Cannot open ") + path);
    }
    struct stat st {};
    if (::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode))
        fail(err::BadImageFile, QStringLiteral("Not a readable TIFF file: ") + path);
    file->size = st.st_size;
    file->stamp = FileStamp::of(st);
    auto src = std::make_shared<Source>();
    src->name = path;
    src->file = std::move(file);
    lastTiffError.clear();
    src->tif = src->open(false);
    if (!src->tif) fail(err::BadImageFile, QStringLiteral("Not a readable TIFF file: ") + path);
    src->readOffsets();
    return src;
}

std::shared_ptr<Source> openMemorySource(QByteArray bytes) {
    auto src = std::make_shared<Source>();
    src->name = QStringLiteral("new page");
    src->bytes = std::move(bytes);
    src->tif = src->open(false);
    if (!src->tif) fail(err::BadImageFile, QStringLiteral("Cannot read back an encoded page"));
    src->readOffsets();
    return src;
}

// A resolution no device gives (a damaged tag) counts as none.
constexpr double kMaxDpi = 100000;

double toDpi(float value, uint16_t unit) {
    if (!(value > 0) || unit == RESUNIT_NONE) return 0;
    const double dpi = unit == RESUNIT_CENTIMETER ? value * 2.54 : value;
    return dpi <= kMaxDpi ? dpi : 0;
}

PageInfo readInfo(TIFF* t) {
    PageInfo p;
    uint32_t w = 0, h = 0;
    uint16_t bps = 1, spp = 1, comp = COMPRESSION_NONE, photo = 0, unit = RESUNIT_INCH;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &comp);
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
    if (xr > 0 || yr > 0) {
        p.resolutionUnit = unit;
        p.xResolution = xr > 0 ? xr : 0;
        p.yResolution = yr > 0 ? yr : 0;
    }
    uint16_t fill = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &fill);
    p.fillOrder = fill;
    p.tiled = TIFFIsTiled(t);
    p.stripCount = int(p.tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t));
    return p;
}

QByteArray readAnnotationTag(TIFF* t) {
    uint32_t count = 0;
    void* data = nullptr;
    if (TIFFGetField(t, kAnnotationTag, &count, &data) && data && count)
        return QByteArray(static_cast<const char*>(data), qsizetype(count));
    return {};
}

// Byte count of a strip or tile, refused when it claims more than the whole
// file holds (a damaged or hostile file must not make us allocate it).
qsizetype strileSize(TIFF* t, uint32_t index, const QString& name) {
    const uint64_t size = TIFFGetStrileByteCount(t, index);
    const uint64_t fileSize = uint64_t(TIFFGetSizeProc(t)(TIFFClientdata(t)));
    if (size > fileSize) fail(err::BadImageFile, QStringLiteral("Damaged page data in ") + name);
    return qsizetype(size);
}

// ---- pixel helpers ----

QImage withResolution(QImage img, double xDpi, double yDpi) {
    if (xDpi > 0) img.setDotsPerMeterX(qRound(xDpi / 0.0254));
    if (yDpi > 0) img.setDotsPerMeterY(qRound(yDpi / 0.0254));
    return img;
}

double dpiOf(int dotsPerMeter) {
    if (dotsPerMeter <= 0) return 0;
    const double dpi = dotsPerMeter * 0.0254;
    const double whole = std::round(dpi);
    return std::abs(dpi - whole) < 0.05 ? whole : dpi;
}

QList<QRgb> bilevelTable() {
    return {qRgb(255, 255, 255), qRgb(0, 0, 0)};
}

// Turns an image clockwise by a multiple of 90 degrees, pixel for pixel.
QImage turned(const QImage& img, int degrees) {
    degrees = ((degrees % 360) + 360) % 360;
    if (degrees == 0) return img;
    if (degrees == 180) return img.mirrored(true, true);
    if (img.depth() != 1) return img.transformed(QTransform().rotate(degrees));
    // Bilevel: Qt's rotation would leave the one-bit formats.
    const int w = img.width(), h = img.height();
    QImage out(h, w, QImage::Format_Mono);
    out.setColorTable(img.colorTable());
    out.fill(0);
    for (int y = 0; y < h; ++y) {
        const uchar* line = img.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            if (!(line[x >> 3] & (0x80 >> (x & 7)))) continue;
            const int nx = degrees == 90 ? h - 1 - y : y;
            const int ny = degrees == 90 ? x : w - 1 - x;
            out.scanLine(ny)[nx >> 3] |= uchar(0x80 >> (nx & 7));
        }
    }
    return out;
}

QImage applyOrientation(const QImage& img, uint16_t orientation) {
    switch (orientation) {
    case ORIENTATION_TOPRIGHT:
        return img.mirrored(true, false);
    case ORIENTATION_BOTRIGHT:
        return img.mirrored(true, true);
    case ORIENTATION_BOTLEFT:
        return img.mirrored(false, true);
    case ORIENTATION_LEFTTOP:
        return turned(img, 90).mirrored(true, false);
    case ORIENTATION_RIGHTTOP:
        return turned(img, 90);
    case ORIENTATION_RIGHTBOT:
        return turned(img, 270).mirrored(true, false);
    case ORIENTATION_LEFTBOT:
        return turned(img, 270);
    default:
        return img;
    }
}

QImage decode(const Source& src, int dir, const PageInfo& info) {
    Source::Own own;
    src.openOwn(own, dir);
    TIFF* t = own.t;
    const bool gray =
        info.photometric == PHOTOMETRIC_MINISWHITE || info.photometric == PHOTOMETRIC_MINISBLACK;
    const bool oneBit = info.bitsPerSample == 1 && info.samplesPerPixel == 1 && gray;
    const bool gray8 = info.bitsPerSample == 8 && info.samplesPerPixel == 1 && gray;
    const bool pal8 =
        info.bitsPerSample == 8 && info.samplesPerPixel == 1 && info.photometric == PHOTOMETRIC_PALETTE;
    const bool scanlines = (oneBit || gray8 || pal8) && !info.tiled && info.compression != COMPRESSION_OJPEG;
    if (info.width <= 0 || info.height <= 0)
        fail(err::BadImageFile, QStringLiteral("Page %1 of %2 has no size").arg(dir + 1).arg(src.name));
    const int depth = scanlines ? (oneBit ? 1 : 8) : 32;
    if ((qint64(info.width) * depth + 31) / 32 * 4 * info.height > kMaxPageBytes)
        fail(err::BadImageFile, QStringLiteral("Page %1 of %2 is too large to show").arg(dir + 1).arg(src.name));
    QImage img;
    lastTiffError.clear();
    if (scanlines) {
        img = QImage(info.width, info.height,
                     oneBit ? QImage::Format_Mono
                            : (gray8 ? QImage::Format_Grayscale8 : QImage::Format_Indexed8));
        if (img.isNull()) fail(err::BadImageFile, QStringLiteral("Page too large to show"));
        if (tmsize_t(img.bytesPerLine()) < TIFFScanlineSize(t))
            fail(err::BadImageFile, QStringLiteral("Unexpected line size on %1").arg(src.name));
        for (int y = 0; y < info.height; ++y) {
            if (TIFFReadScanline(t, img.scanLine(y), uint32_t(y), 0) < 0)
                fail(err::BadImageFile,
                     QStringLiteral("Cannot decode page %1 of %2").arg(dir + 1).arg(src.name));
        }
        const bool invert = (oneBit && info.photometric == PHOTOMETRIC_MINISBLACK) ||
                            (gray8 && info.photometric == PHOTOMETRIC_MINISWHITE);
        if (invert) img.invertPixels();
        if (oneBit) img.setColorTable(bilevelTable());
        if (pal8) {
            uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
            if (!TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b))
                fail(err::BadImageFile, QStringLiteral("Palette page without colours in %1").arg(src.name));
            // Some writers store 8-bit colour values.
            bool eightBit = true;
            for (int i = 0; i < 256 && eightBit; ++i)
                eightBit = r[i] < 256 && g[i] < 256 && b[i] < 256;
            QList<QRgb> table;
            for (int i = 0; i < 256; ++i)
                table.append(eightBit ? qRgb(r[i], g[i], b[i]) : qRgb(r[i] >> 8, g[i] >> 8, b[i] >> 8));
            img.setColorTable(table);
        }
        uint16_t orientation = ORIENTATION_TOPLEFT;
        TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
        img = applyOrientation(img, orientation);
    } else {
        QImage rgba(info.width, info.height, QImage::Format_RGBA8888);
        if (rgba.isNull()) fail(err::BadImageFile, QStringLiteral("Page too large to show"));
        char emsg[1024] = "";
        if (!TIFFRGBAImageOK(t, emsg))
            fail(err::BadImageFile, QStringLiteral("Cannot show page %1 of %2: %3")
                                        .arg(dir + 1)
                                        .arg(src.name, QString::fromLocal8Bit(emsg)));
        // Packed as R, G, B, A bytes in memory on little-endian machines.
        if (!TIFFReadRGBAImageOriented(t, uint32_t(info.width), uint32_t(info.height),
                                       reinterpret_cast<uint32_t*>(rgba.bits()), ORIENTATION_TOPLEFT, 1))
            fail(err::BadImageFile, QStringLiteral("Cannot decode page %1 of %2").arg(dir + 1).arg(src.name));
        uint16_t extra = 0;
        uint16_t* extraTypes = nullptr;
        const bool alpha = TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes) && extra > 0;
        if (gray && info.samplesPerPixel == 1)
            img = rgba.convertToFormat(QImage::Format_Grayscale8);
        else
            img = rgba.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
    return withResolution(std::move(img), info.xDpi, info.yDpi);
}

// ---- encoding pages we change ----

EncodeOptions::Colour colourOf(const QImage& img) {
    if (img.depth() == 1) return EncodeOptions::Colour::Bilevel;
    if (img.format() == QImage::Format_Grayscale8 || img.format() == QImage::Format_Grayscale16)
        return EncodeOptions::Colour::Gray;
    if (img.format() == QImage::Format_Indexed8) return EncodeOptions::Colour::Palette;
    return EncodeOptions::Colour::Rgb;
}

bool isCcitt(int c) {
    return c == COMPRESSION_CCITTRLE || c == COMPRESSION_CCITTFAX3 || c == COMPRESSION_CCITTFAX4;
}

// The resolution tags as given: unit 0 (or no value) writes none.
void setResolution(TIFF* out, int unit, double x, double y) {
    if (unit <= 0 || (!(x > 0) && !(y > 0))) return;
    TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, uint16_t(unit));
    if (x > 0) TIFFSetField(out, TIFFTAG_XRESOLUTION, float(x));
    if (y > 0) TIFFSetField(out, TIFFTAG_YRESOLUTION, float(y));
}

std::shared_ptr<Source> encode(const QImage& image, const EncodeOptions& opt) {
    initLibTiff();
    if (image.isNull())
        throw MirlError(mirl::err::InvalidProcedureCall, kSource, QStringLiteral("No image to write"));
    auto colour = opt.colour == EncodeOptions::Colour::FromImage ? colourOf(image) : opt.colour;
    if (colour == EncodeOptions::Colour::Palette && image.format() != QImage::Format_Indexed8)
        colour = EncodeOptions::Colour::Rgb;

    int comp = opt.compression;
    if (colour == EncodeOptions::Colour::Bilevel) {
        if (comp == 0 || comp == COMPRESSION_CCITTRLE || comp == COMPRESSION_JPEG ||
            comp == COMPRESSION_OJPEG)
            comp = COMPRESSION_CCITTFAX4;
    } else {
        if (comp == 0 || isCcitt(comp)) comp = COMPRESSION_LZW;
        if (comp == COMPRESSION_OJPEG) comp = COMPRESSION_JPEG;
        if (comp == COMPRESSION_JPEG && colour == EncodeOptions::Colour::Palette) comp = COMPRESSION_LZW;
    }
    if (!TIFFIsCODECConfigured(uint16_t(comp))) comp = COMPRESSION_LZW;

    QImage img;
    int photo = opt.photometric;
    int bps = 8, spp = 1;
    bool alpha = false;
    switch (colour) {
    case EncodeOptions::Colour::Bilevel: {
        img = image.convertToFormat(QImage::Format_Mono, bilevelTable(), Qt::ThresholdDither);
        if (photo != PHOTOMETRIC_MINISBLACK) photo = PHOTOMETRIC_MINISWHITE;
        // Our table holds white at 0 and black at 1, as MinIsWhite wants.
        if (photo == PHOTOMETRIC_MINISBLACK) img.invertPixels();
        bps = 1;
        break;
    }
    case EncodeOptions::Colour::Gray:
        img = image.convertToFormat(QImage::Format_Grayscale8);
        if (photo != PHOTOMETRIC_MINISWHITE) photo = PHOTOMETRIC_MINISBLACK;
        if (photo == PHOTOMETRIC_MINISWHITE) img.invertPixels();
        break;
    case EncodeOptions::Colour::Palette:
        img = image;
        photo = PHOTOMETRIC_PALETTE;
        break;
    default:
        alpha = image.hasAlphaChannel() && comp != COMPRESSION_JPEG;
        img = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        photo = comp == COMPRESSION_JPEG ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB;
        spp = alpha ? 4 : 3;
        break;
    }

    MemStream mem;
    TIFF* out = memOpen(&mem, "w");
    if (!out) fail(err::WriteFailed, QStringLiteral("Cannot start a page"));
    const uint32_t w = uint32_t(img.width()), h = uint32_t(img.height());
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_COMPRESSION, comp);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, photo);
    // JPEG data has no bit order of its own.
    TIFFSetField(out, TIFFTAG_FILLORDER,
                 opt.fillOrder == FILLORDER_LSB2MSB && comp != COMPRESSION_JPEG ? FILLORDER_LSB2MSB
                                                                               : FILLORDER_MSB2LSB);
    TIFFSetField(out, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, h);
    if (alpha) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(out, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (photo == PHOTOMETRIC_PALETTE) {
        std::vector<uint16_t> r(256, 0), g(256, 0), b(256, 0);
        const auto table = img.colorTable();
        for (int i = 0; i < table.size() && i < 256; ++i) {
            r[size_t(i)] = uint16_t(qRed(table[i]) * 257);
            g[size_t(i)] = uint16_t(qGreen(table[i]) * 257);
            b[size_t(i)] = uint16_t(qBlue(table[i]) * 257);
        }
        TIFFSetField(out, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    if (comp == COMPRESSION_JPEG) {
        TIFFSetField(out, TIFFTAG_JPEGQUALITY, qBound(1, opt.jpegQuality, 100));
        if (photo == PHOTOMETRIC_YCBCR) TIFFSetField(out, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if ((comp == COMPRESSION_LZW || comp == COMPRESSION_ADOBE_DEFLATE || comp == COMPRESSION_DEFLATE) &&
        bps == 8 && photo != PHOTOMETRIC_PALETTE)
        TIFFSetField(out, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);

    if (opt.resolutionUnit >= 0) {
        setResolution(out, opt.resolutionUnit, opt.xResolution, opt.yResolution);
    } else {
        const double xDpi = opt.xDpi > 0 ? opt.xDpi : dpiOf(image.dotsPerMeterX());
        const double yDpi = opt.yDpi > 0 ? opt.yDpi : dpiOf(image.dotsPerMeterY());
        if (xDpi > 0 && yDpi > 0) setResolution(out, RESUNIT_INCH, xDpi, yDpi);
    }

    bool ok = true;
    lastTiffError.clear();
    for (uint32_t y = 0; y < h && ok; ++y)
        ok = TIFFWriteScanline(out, const_cast<uchar*>(img.constScanLine(int(y))), y, 0) >= 0;
    ok = ok && TIFFWriteDirectory(out);
    TIFFClose(out);
    if (!ok) fail(err::WriteFailed, QStringLiteral("Cannot encode a page"));
    return openMemorySource(std::move(mem.data));
}

// ---- writing pages: our own directory writer, the strips copied as stored ----

// One directory being put together: entries with their values already in
// the file's byte order (little-endian).
class Ifd {
public:
    enum Type : uint16_t { Byte = 1, Ascii = 2, Short = 3, Long = 4, Rational = 5, Undefined = 7 };

    void set(uint16_t tag, Type type, uint32_t count, QByteArray value) {
        entries_[tag] = Entry{type, count, std::move(value)};
    }
    void shorts(uint16_t tag, const uint16_t* values, uint32_t count) {
        QByteArray v(qsizetype(count) * 2, Qt::Uninitialized);
        for (uint32_t i = 0; i < count; ++i)
            putLe16(v.data() + 2 * i, values[i]);
        set(tag, Short, count, std::move(v));
    }
    void shortValue(uint16_t tag, uint16_t value) { shorts(tag, &value, 1); }
    void longs(uint16_t tag, const uint32_t* values, uint32_t count) {
        QByteArray v(qsizetype(count) * 4, Qt::Uninitialized);
        for (uint32_t i = 0; i < count; ++i)
            putLe32(v.data() + 4 * i, values[i]);
        set(tag, Long, count, std::move(v));
    }
    void longValue(uint16_t tag, uint32_t value) { longs(tag, &value, 1); }
    void rationals(uint16_t tag, const float* values, uint32_t count) {
        QByteArray v(qsizetype(count) * 8, Qt::Uninitialized);
        for (uint32_t i = 0; i < count; ++i) {
            const auto [num, den] = toRational(values[i]);
            putLe32(v.data() + 8 * i, num);
            putLe32(v.data() + 8 * i + 4, den);
        }
        set(tag, Rational, count, std::move(v));
    }
    void ascii(uint16_t tag, const char* text) {
        const QByteArray v(text, qsizetype(std::strlen(text)) + 1);
        set(tag, Ascii, uint32_t(v.size()), v);
    }
    void undefined(uint16_t tag, const void* data, uint32_t count) {
        set(tag, Undefined, count, QByteArray(static_cast<const char*>(data), qsizetype(count)));
    }

    // Writes the directory at the current (word-aligned) position; returns
    // that position. `valueAt` receives the file position of a tag's value.
    qint64 write(OutputFile& out, std::function<void(uint16_t tag, qint64 at)> valueAt = {}) const {
        out.alignToWord();
        const qint64 at = out.pos();
        const qint64 entriesEnd = at + 2 + 12 * qint64(entries_.size()) + 4;
        QByteArray dir(qsizetype(entriesEnd - at), '\0');
        QByteArray outside;
        putLe16(dir.data(), uint16_t(entries_.size()));
        char* e = dir.data() + 2;
        for (const auto& [tag, entry] : entries_) {
            putLe16(e, tag);
            putLe16(e + 2, entry.type);
            putLe32(e + 4, entry.count);
            qint64 valuePos = 0;
            if (entry.value.size() <= 4) {
                std::memcpy(e + 8, entry.value.constData(), size_t(entry.value.size()));
                valuePos = at + (e + 8 - dir.constData());
            } else {
                if (outside.size() & 1) outside.append('\0');
                valuePos = entriesEnd + outside.size();
                putLe32(e + 8, uint32_t(valuePos));
                outside.append(entry.value);
            }
            if (valueAt) valueAt(tag, valuePos);
            e += 12;
        }
        out.write(dir);
        out.write(outside);
        return at;
    }

    int size() const { return int(entries_.size()); }

    static void putLe16(char* p, uint16_t v) {
        p[0] = char(v & 0xFF);
        p[1] = char(v >> 8);
    }
    static void putLe32(char* p, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[i] = char((v >> (8 * i)) & 0xFF);
    }

private:
    struct Entry {
        Type type = Byte;
        uint32_t count = 0;
        QByteArray value;
    };

    static std::pair<uint32_t, uint32_t> toRational(float f) {
        const double v = f;
        if (!(v > 0)) return {0, 1};
        if (v == std::floor(v) && v < 4294967295.0) return {uint32_t(v), 1};
        // The nearest fraction with a denominator up to 10^6 that fits.
        uint32_t den = 1000000;
        while (den > 1 && v * den > 4294967295.0)
            den /= 10;
        uint32_t num = uint32_t(std::llround(v * den));
        const uint32_t g = std::gcd(num, den);
        return {num / std::max<uint32_t>(g, 1), den / std::max<uint32_t>(g, 1)};
    }

    std::map<uint16_t, Entry> entries_;
};

template <class T> bool getField(TIFF* in, ttag_t tag, T* v) {
    return TIFFGetField(in, tag, v) == 1;
}

// The tags a page keeps when it is written again (the strip tags and the
// page number are added by the writer).
void collectTags(TIFF* in, const PageInfo& info, Ifd& ifd) {
    uint32_t u32 = 0;
    uint16_t u16 = 0;
    float f = 0;
    const uint16_t spp = uint16_t(std::max(1, info.samplesPerPixel));
    if (getField(in, TIFFTAG_SUBFILETYPE, &u32)) ifd.longValue(TIFFTAG_SUBFILETYPE, u32);
    if (getField(in, TIFFTAG_IMAGEWIDTH, &u32)) ifd.longValue(TIFFTAG_IMAGEWIDTH, u32);
    if (getField(in, TIFFTAG_IMAGELENGTH, &u32)) ifd.longValue(TIFFTAG_IMAGELENGTH, u32);
    for (ttag_t tag : {TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLEFORMAT})
        if (getField(in, tag, &u16)) {
            const std::vector<uint16_t> perSample(spp, u16);
            ifd.shorts(uint16_t(tag), perSample.data(), spp);
        }
    if (getField(in, TIFFTAG_SAMPLESPERPIXEL, &u16)) ifd.shortValue(TIFFTAG_SAMPLESPERPIXEL, u16);
    ifd.shortValue(TIFFTAG_COMPRESSION, uint16_t(info.compression));
    ifd.shortValue(TIFFTAG_PHOTOMETRIC, uint16_t(info.photometric));
    for (ttag_t tag : {TIFFTAG_PLANARCONFIG, TIFFTAG_FILLORDER, TIFFTAG_ORIENTATION, TIFFTAG_THRESHHOLDING,
                       TIFFTAG_INKSET, TIFFTAG_RESOLUTIONUNIT})
        if (getField(in, tag, &u16)) ifd.shortValue(uint16_t(tag), u16);
    for (ttag_t tag : {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION, TIFFTAG_XPOSITION, TIFFTAG_YPOSITION})
        if (getField(in, tag, &f)) ifd.rationals(uint16_t(tag), &f, 1);
    if (info.tiled) {
        if (getField(in, TIFFTAG_TILEWIDTH, &u32)) ifd.longValue(TIFFTAG_TILEWIDTH, u32);
        if (getField(in, TIFFTAG_TILELENGTH, &u32)) ifd.longValue(TIFFTAG_TILELENGTH, u32);
    } else {
        uint32_t rows = 0;
        TIFFGetFieldDefaulted(in, TIFFTAG_ROWSPERSTRIP, &rows);
        ifd.longValue(TIFFTAG_ROWSPERSTRIP, rows);
    }
    switch (info.compression) {
    case COMPRESSION_LZW:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE:
        if (getField(in, TIFFTAG_PREDICTOR, &u16)) ifd.shortValue(TIFFTAG_PREDICTOR, u16);
        break;
    case COMPRESSION_CCITTFAX3:
        if (getField(in, TIFFTAG_GROUP3OPTIONS, &u32)) ifd.longValue(TIFFTAG_GROUP3OPTIONS, u32);
        break;
    case COMPRESSION_CCITTFAX4:
        if (getField(in, TIFFTAG_GROUP4OPTIONS, &u32)) ifd.longValue(TIFFTAG_GROUP4OPTIONS, u32);
        break;
    case COMPRESSION_JPEG: {
        uint32_t count = 0;
        void* tables = nullptr;
        if (TIFFGetField(in, TIFFTAG_JPEGTABLES, &count, &tables) && count && tables)
            ifd.undefined(TIFFTAG_JPEGTABLES, tables, count);
        break;
    }
    default:
        break;
    }
    {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (info.photometric == PHOTOMETRIC_PALETTE && info.bitsPerSample <= 16 &&
            TIFFGetField(in, TIFFTAG_COLORMAP, &r, &g, &b)) {
            const uint32_t n = 1u << info.bitsPerSample;
            std::vector<uint16_t> map;
            map.reserve(3 * n);
            map.insert(map.end(), r, r + n);
            map.insert(map.end(), g, g + n);
            map.insert(map.end(), b, b + n);
            ifd.shorts(TIFFTAG_COLORMAP, map.data(), uint32_t(map.size()));
        }
    }
    {
        uint16_t count = 0;
        uint16_t* types = nullptr;
        if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &count, &types) && count)
            ifd.shorts(TIFFTAG_EXTRASAMPLES, types, count);
    }
    if (info.photometric == PHOTOMETRIC_YCBCR) {
        uint16_t sub[2] = {2, 2};
        if (TIFFGetField(in, TIFFTAG_YCBCRSUBSAMPLING, &sub[0], &sub[1]))
            ifd.shorts(TIFFTAG_YCBCRSUBSAMPLING, sub, 2);
        if (getField(in, TIFFTAG_YCBCRPOSITIONING, &u16)) ifd.shortValue(TIFFTAG_YCBCRPOSITIONING, u16);
        float* ref = nullptr;
        if (TIFFGetField(in, TIFFTAG_REFERENCEBLACKWHITE, &ref) && ref)
            ifd.rationals(TIFFTAG_REFERENCEBLACKWHITE, ref, 6);
    }
    {
        uint32_t count = 0;
        void* profile = nullptr;
        if (TIFFGetField(in, TIFFTAG_ICCPROFILE, &count, &profile) && count && profile)
            ifd.undefined(TIFFTAG_ICCPROFILE, profile, count);
    }
    for (ttag_t tag :
         {TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE, TIFFTAG_MODEL, TIFFTAG_SOFTWARE,
          TIFFTAG_DATETIME, TIFFTAG_ARTIST, TIFFTAG_HOSTCOMPUTER, TIFFTAG_PAGENAME, TIFFTAG_COPYRIGHT}) {
        char* v = nullptr;
        if (TIFFGetField(in, tag, &v) && v) ifd.ascii(uint16_t(tag), v);
    }
}

bool copiesRaw(const PageInfo& info) {
    return info.compression != COMPRESSION_OJPEG;
}

// One page entry of a file being edited.
struct PageEntry {
    std::shared_ptr<Source> src;
    int dir = 0;
    PageInfo info;
    bool annotationsSet = false; // else the tag in the source holds them
    PageAnnotations annotations;
    int origin = -1; // the page of the file as read that this one stands for; -1 added
};

PageEntry entryFor(const std::shared_ptr<Source>& src, int dir) {
    PageEntry e;
    e.src = src;
    e.dir = dir;
    e.info = src->infos[dir];
    return e;
}

QByteArray annotationBytes(const PageEntry& page) {
    if (page.annotationsSet) return page.annotations.isEmpty() ? QByteArray() : page.annotations.serialize();
    return readAnnotationTag(page.src->at(page.dir));
}

// Annotations in one spelling, so marks read and written back unchanged
// compare equal.
QByteArray canonicalMarks(const QByteArray& raw) {
    if (raw.isEmpty()) return {};
    try {
        const PageAnnotations a = PageAnnotations::deserialize(raw);
        return a.isEmpty() ? QByteArray() : a.serialize();
    } catch (const MirlError&) {
        return raw;
    }
}

// What a page's coded data is, by content: its layout and every strip.
QByteArray dataPrint(const Source& src, int dir, const PageInfo& info) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    const int layout[] = {info.width,       info.height,       info.bitsPerSample, info.samplesPerPixel,
                          info.photometric, info.compression, info.stripCount,    int(info.tiled)};
    h.addData(QByteArrayView(reinterpret_cast<const char*>(layout), sizeof layout));
    std::vector<std::pair<uint64_t, uint64_t>> striles;
    {
        const auto t = src.at(dir);
        for (int i = 0; i < info.stripCount; ++i)
            striles.emplace_back(TIFFGetStrileOffset(t, uint32_t(i)), TIFFGetStrileByteCount(t, uint32_t(i)));
    }
    const qint64 size = src.file ? src.file->size : src.bytes.size();
    std::vector<char> buf(1 << 16);
    for (auto [offset, length] : striles) {
        if (offset > uint64_t(size) || length > uint64_t(size) - offset)
            fail(err::BadImageFile, QStringLiteral("Damaged page data in ") + src.name);
        if (!src.file) {
            h.addData(QByteArrayView(src.bytes.constData() + offset, qsizetype(length)));
            continue;
        }
        while (length > 0) {
            const qint64 n = preadFull(src.file->fd, buf.data(), qint64(std::min<uint64_t>(length, buf.size())),
                                       qint64(offset));
            if (n <= 0) fail(err::BadImageFile, QStringLiteral("Cannot read the data of ") + src.name);
            h.addData(QByteArrayView(buf.data(), n));
            offset += uint64_t(n);
            length -= uint64_t(n);
        }
    }
    return h.result();
}

QByteArray pagePrint(const QByteArray& data, const QByteArray& marks) {
    return data + QCryptographicHash::hash(marks, QCryptographicHash::Sha256);
}

// A page edited on its samples as stored; null when its layout needs the
// decoded image instead.
std::shared_ptr<Source> rewritten(const Source& src, int dir, const PageInfo& info,
                                  const std::function<bool(detail::Samples&, TIFF*)>& edit, bool swapResolution) {
    Source::Own own;
    src.openOwn(own, dir);
    std::optional<detail::Samples> px = detail::readSamples(own.t, info, kMaxPageBytes);
    lastTiffError.clear();
    if (!px || !edit(*px, own.t)) return {};
    MemStream mem;
    TIFF* out = memOpen(&mem, "w");
    if (!out) fail(err::WriteFailed, QStringLiteral("Cannot start a page"));
    const bool ok = detail::writeSamples(own.t, out, info, *px, swapResolution) && TIFFWriteDirectory(out);
    TIFFClose(out);
    lastTiffError.clear();
    if (!ok) return {};
    return openMemorySource(std::move(mem.data));
}

QString randomPart(int length) {
    static const char chars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString s;
    for (int i = 0; i < length; ++i)
        s.append(QLatin1Char(chars[QRandomGenerator::global()->bounded(36)]));
    return s;
}

} // namespace

namespace detail {

// A file as it was read: held open, so its pages can still be told by
// their content after the file on disk was replaced.
struct Base {
    QString path;
    std::shared_ptr<Source> src;
    std::mutex mutex;
    QList<QByteArray> data;   // dataPrint of each page, read when first needed
    QList<QByteArray> prints; // pagePrint of each page

    FileStamp stamp() const { return src->file->stamp; }
    int pageCount() const { return int(src->offsets.size()); }
    const QList<QByteArray>& pagePrints() {
        std::lock_guard lock(mutex);
        if (prints.size() != pageCount()) {
            data.clear();
            prints.clear();
            for (int i = 0; i < pageCount(); ++i) {
                data.append(dataPrint(*src, i, src->infos[i]));
                prints.append(pagePrint(data.last(), canonicalMarks(readAnnotationTag(src->at(i)))));
            }
        }
        return prints;
    }
};

} // namespace detail

namespace {

std::shared_ptr<detail::Base> baseOf(std::shared_ptr<Source> src) {
    auto base = std::make_shared<detail::Base>();
    base->path = src->name;
    base->src = std::move(src);
    return base;
}

QList<QByteArray> printsOf(const Source& src) {
    QList<QByteArray> out;
    for (int i = 0; i < src.offsets.size(); ++i) {
        const QByteArray data = dataPrint(src, i, src.infos[i]);
        out.append(pagePrint(data, canonicalMarks(readAnnotationTag(src.at(i)))));
    }
    return out;
}

bool sameFile(const QString& a, const QString& b) {
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

} // namespace

// ---- single-page files, laid out by libtiff as its own page split does ----

template <class T> void copyField(TIFF* in, TIFF* out, ttag_t tag) {
    T v{};
    if (TIFFGetField(in, tag, &v)) TIFFSetField(out, tag, v);
}

// The tags a page file keeps, set in the order libtiff's page split sets
// them (the order decides nothing in the file, the set does); then what a
// page needs beyond that list to read back the same: a YCbCr layout other
// than the default, ink set, colour profile and our annotations.
void copyPageTags(TIFF* in, TIFF* out, const QByteArray& annotations) {
    copyField<uint32_t>(in, out, TIFFTAG_SUBFILETYPE);
    copyField<uint32_t>(in, out, TIFFTAG_TILEWIDTH);
    copyField<uint32_t>(in, out, TIFFTAG_TILELENGTH);
    copyField<uint32_t>(in, out, TIFFTAG_IMAGEWIDTH);
    copyField<uint32_t>(in, out, TIFFTAG_IMAGELENGTH);
    copyField<uint16_t>(in, out, TIFFTAG_BITSPERSAMPLE);
    copyField<uint16_t>(in, out, TIFFTAG_SAMPLESPERPIXEL);
    uint16_t compression = COMPRESSION_NONE;
    if (TIFFGetField(in, TIFFTAG_COMPRESSION, &compression)) TIFFSetField(out, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_JPEG) {
        uint32_t count = 0;
        void* tables = nullptr;
        if (TIFFGetField(in, TIFFTAG_JPEGTABLES, &count, &tables) && count > 0 && tables)
            TIFFSetField(out, TIFFTAG_JPEGTABLES, count, tables);
    }
    for (ttag_t tag : {TIFFTAG_PHOTOMETRIC, TIFFTAG_PREDICTOR, TIFFTAG_THRESHHOLDING, TIFFTAG_FILLORDER,
                       TIFFTAG_ORIENTATION, TIFFTAG_MINSAMPLEVALUE, TIFFTAG_MAXSAMPLEVALUE})
        copyField<uint16_t>(in, out, tag);
    copyField<float>(in, out, TIFFTAG_XRESOLUTION);
    copyField<float>(in, out, TIFFTAG_YRESOLUTION);
    copyField<uint32_t>(in, out, TIFFTAG_GROUP3OPTIONS);
    copyField<uint32_t>(in, out, TIFFTAG_GROUP4OPTIONS);
    copyField<uint16_t>(in, out, TIFFTAG_RESOLUTIONUNIT);
    copyField<uint16_t>(in, out, TIFFTAG_PLANARCONFIG);
    copyField<uint32_t>(in, out, TIFFTAG_ROWSPERSTRIP);
    copyField<float>(in, out, TIFFTAG_XPOSITION);
    copyField<float>(in, out, TIFFTAG_YPOSITION);
    copyField<uint32_t>(in, out, TIFFTAG_IMAGEDEPTH);
    copyField<uint32_t>(in, out, TIFFTAG_TILEDEPTH);
    copyField<uint16_t>(in, out, TIFFTAG_SAMPLEFORMAT);
    {
        uint16_t count = 0;
        uint16_t* types = nullptr;
        if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &count, &types)) TIFFSetField(out, TIFFTAG_EXTRASAMPLES, count, types);
    }
    {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (TIFFGetField(in, TIFFTAG_COLORMAP, &r, &g, &b)) TIFFSetField(out, TIFFTAG_COLORMAP, r, g, b);
    }
    {
        uint16_t number = 0, total = 0;
        if (TIFFGetField(in, TIFFTAG_PAGENUMBER, &number, &total)) TIFFSetField(out, TIFFTAG_PAGENUMBER, number, total);
    }
    for (ttag_t tag : {TIFFTAG_ARTIST, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE, TIFFTAG_MODEL, TIFFTAG_SOFTWARE,
                       TIFFTAG_DATETIME, TIFFTAG_HOSTCOMPUTER, TIFFTAG_PAGENAME, TIFFTAG_DOCUMENTNAME})
        copyField<char*>(in, out, tag);
    copyField<uint32_t>(in, out, TIFFTAG_BADFAXLINES);
    copyField<uint16_t>(in, out, TIFFTAG_CLEANFAXDATA);
    copyField<uint32_t>(in, out, TIFFTAG_CONSECUTIVEBADFAXLINES);
    copyField<uint32_t>(in, out, TIFFTAG_FAXRECVPARAMS);
    copyField<uint32_t>(in, out, TIFFTAG_FAXRECVTIME);
    copyField<char*>(in, out, TIFFTAG_FAXSUBADDRESS);
    copyField<char*>(in, out, TIFFTAG_FAXDCS);

    // YCbCr layout, only where it is not the default (a reader assumes the
    // default when the tag is missing, so the page reads back the same).
    uint16_t photo = 0;
    if (TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &photo) && photo == PHOTOMETRIC_YCBCR) {
        uint16_t sub[2] = {2, 2};
        if (TIFFGetField(in, TIFFTAG_YCBCRSUBSAMPLING, &sub[0], &sub[1]) && (sub[0] != 2 || sub[1] != 2))
            TIFFSetField(out, TIFFTAG_YCBCRSUBSAMPLING, sub[0], sub[1]);
        uint16_t positioning = YCBCRPOSITION_CENTERED;
        if (TIFFGetField(in, TIFFTAG_YCBCRPOSITIONING, &positioning) && positioning != YCBCRPOSITION_CENTERED)
            TIFFSetField(out, TIFFTAG_YCBCRPOSITIONING, positioning);
        float* ref = nullptr;
        static const float kDefault[6] = {0, 255, 128, 255, 128, 255};
        if (TIFFGetField(in, TIFFTAG_REFERENCEBLACKWHITE, &ref) && ref && !std::equal(ref, ref + 6, kDefault))
            TIFFSetField(out, TIFFTAG_REFERENCEBLACKWHITE, ref);
    }
    copyField<uint16_t>(in, out, TIFFTAG_INKSET);
    {
        uint32_t count = 0;
        void* profile = nullptr;
        if (TIFFGetField(in, TIFFTAG_ICCPROFILE, &count, &profile) && count && profile)
            TIFFSetField(out, TIFFTAG_ICCPROFILE, count, profile);
    }
    if (!annotations.isEmpty())
        TIFFSetField(out, kAnnotationTag, uint32_t(annotations.size()), annotations.constData());
}

// A page file put together in memory before it is written in one go. Each
// thread keeps its buffers, so a run of pages allocates nothing per page.
constexpr size_t kKeptPageBuffer = size_t(4) << 20;
struct PageBuffer {
    std::vector<char> data;
    size_t size = 0;
    size_t pos = 0;
};

tmsize_t bufRead(thandle_t h, void* out, tmsize_t n) {
    auto* b = static_cast<PageBuffer*>(h);
    if (n <= 0 || b->pos >= b->size) return 0;
    const size_t take = std::min(size_t(n), b->size - b->pos);
    std::memcpy(out, b->data.data() + b->pos, take);
    b->pos += take;
    return tmsize_t(take);
}

tmsize_t bufWrite(thandle_t h, void* in, tmsize_t n) {
    auto* b = static_cast<PageBuffer*>(h);
    if (n <= 0) return 0;
    const size_t end = b->pos + size_t(n);
    // Strip data is read straight into its place in the buffer (copyStriles),
    // so the data may already lie where it is written.
    const char* src = static_cast<const char*>(in);
    const bool inside = src >= b->data.data() && src < b->data.data() + b->data.size();
    const size_t at = inside ? size_t(src - b->data.data()) : 0;
    if (end > b->data.size()) b->data.resize(std::max(end, 2 * b->data.size()));
    if (inside) src = b->data.data() + at;
    if (b->pos > b->size) std::memset(b->data.data() + b->size, 0, b->pos - b->size);
    if (src != b->data.data() + b->pos) std::memmove(b->data.data() + b->pos, src, size_t(n));
    b->pos = end;
    b->size = std::max(b->size, end);
    return n;
}

toff_t bufSeek(thandle_t h, toff_t off, int whence) {
    auto* b = static_cast<PageBuffer*>(h);
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = qint64(b->pos);
    else if (whence == SEEK_END)
        base = qint64(b->size);
    const qint64 target = base + qint64(off);
    if (target < 0) return toff_t(-1);
    b->pos = size_t(target);
    return toff_t(target);
}

int bufClose(thandle_t) {
    return 0;
}

toff_t bufSize(thandle_t h) {
    return toff_t(static_cast<PageBuffer*>(h)->size);
}

// The page's strips or tiles, read and written raw, as they are stored. Each
// is read straight to the end of `page`, where the writer appends it.
bool copyStriles(TIFF* in, TIFF* out, PageBuffer& page, const PageInfo& info, const QString& name) {
    for (uint32_t i = 0; i < uint32_t(std::max(0, info.stripCount)); ++i) {
        const qsizetype size = strileSize(in, i, name);
        if (page.size + size_t(size) > page.data.size()) page.data.resize(page.size + size_t(size) + 4096);
        char* at = page.data.data() + page.size;
        const tmsize_t got = info.tiled ? TIFFReadRawTile(in, i, at, size) : TIFFReadRawStrip(in, i, at, size);
        if (got < 0) fail(err::BadImageFile, QStringLiteral("Damaged page data in ") + name);
        const tmsize_t put = info.tiled ? TIFFWriteRawTile(out, i, at, got) : TIFFWriteRawStrip(out, i, at, got);
        if (put < 0) return false;
    }
    return true;
}

// Writes `bytes` into the new file `path`, made exclusively; a file that
// cannot be written whole is removed again.
void writeNewFile(const QString& path, const char* data, qint64 size) {
    const QByteArray local = QFile::encodeName(path);
    const int fd = filemodes::createNew(path, O_WRONLY);
    if (fd < 0) {
        const int e = errno;
        if (e == EEXIST)
            throw MirlError(mirl::err::FileAlreadyExists, kSource, QStringLiteral("File already exists: ") + path);
        failErrno(e, QStringLiteral("Cannot create ") + path);
    }
    qint64 done = 0;
    int e = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            e = n < 0 ? errno : EIO;
            break;
        }
        done += n;
    }
    if (::close(fd) != 0 && e == 0) e = errno;
    if (e != 0) {
        ::unlink(local.constData());
        failErrno(e, QStringLiteral("Cannot write ") + path);
    }
}

// ---- TiffWriter ----

struct TiffWriter::Impl {
    FileLock lock; // the target's, until the writer is done with it
    OutputFile out;
    int total = 0;
    int written = 0;
    qint64 nextLinkAt = 4; // where the offset of the next directory goes
    QList<qint64> pageNumberAt;

    Impl(const QString& target, int total)
        : lock(target), out(target, OutputFile::Durability::Synced), total(total) {
        initLibTiff();
        // Little-endian classic TIFF; the first directory's offset follows.
        out.write("II*\0\0\0\0\0", 8);
    }

    // Writes page `dir` of `src` as it is stored, with `annotations`.
    void put(const Source& src, int dir, const PageInfo& info, const QByteArray& annotations) {
        if (!copiesRaw(info)) {
            // Old-style JPEG cannot be written back as stored; it is coded again.
            auto fresh = encode(decode(src, dir, info), EncodeOptions::like(info));
            put(*fresh, 0, fresh->infos[0], annotations);
            return;
        }
        Ifd ifd;
        std::vector<uint32_t> offsets(size_t(std::max(0, info.stripCount)), 0);
        std::vector<uint32_t> counts(offsets.size(), 0);
        {
            const auto t = src.at(dir);
            collectTags(t, info, ifd);
            const qint64 size = src.file ? src.file->size : src.bytes.size();
            // Strips that follow each other in the source are copied in one go.
            qint64 runStart = -1, runEnd = -1;
            auto flushRun = [&] {
                if (runStart < 0) return;
                if (src.file)
                    out.copyFrom(src.file->fd, runStart, runEnd - runStart);
                else
                    out.write(src.bytes.constData() + runStart, runEnd - runStart);
                runStart = runEnd = -1;
            };
            for (uint32_t i = 0; i < offsets.size(); ++i) {
                const uint64_t off = TIFFGetStrileOffset(t, i);
                const uint64_t len = TIFFGetStrileByteCount(t, i);
                if (len == 0) continue;
                if (off > uint64_t(size) || len > uint64_t(size) - off)
                    fail(err::BadImageFile, QStringLiteral("Damaged page data in ") + src.name);
                if (qint64(off) != runEnd) {
                    flushRun();
                    runStart = qint64(off);
                    runEnd = runStart;
                }
                const qint64 at = out.pos() + (runEnd - runStart);
                if (at + qint64(len) > 0xFFFFFFFFLL)
                    throw MirlError(err::WriteFailed, kSource,
                                    QStringLiteral("The file would grow past 4 GB: ") + out.target());
                offsets[i] = uint32_t(at);
                counts[i] = uint32_t(len);
                runEnd += qint64(len);
            }
            flushRun();
        }
        const uint32_t n = uint32_t(offsets.size());
        ifd.longs(uint16_t(info.tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS), offsets.data(), n);
        ifd.longs(uint16_t(info.tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS), counts.data(), n);
        const uint16_t number[2] = {uint16_t(written), uint16_t(total)};
        ifd.shorts(TIFFTAG_PAGENUMBER, number, 2);
        if (!annotations.isEmpty())
            ifd.undefined(uint16_t(kAnnotationTag), annotations.constData(), uint32_t(annotations.size()));
        qint64 numberAt = 0;
        const qint64 at = ifd.write(out, [&](uint16_t tag, qint64 pos) {
            if (tag == TIFFTAG_PAGENUMBER) numberAt = pos;
        });
        if (at > 0xFFFFFFFFLL)
            throw MirlError(err::WriteFailed, kSource,
                            QStringLiteral("The file would grow past 4 GB: ") + out.target());
        char link[4];
        Ifd::putLe32(link, uint32_t(at));
        out.patch(nextLinkAt, link, 4);
        nextLinkAt = at + 2 + 12 * qint64(ifd.size());
        pageNumberAt.append(numberAt);
        ++written;
    }
};

// ---- PageInfo / EncodeOptions ----

int PageInfo::imageType() const {
    const bool gray = photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
    if (isBilevel()) return 1;
    if (samplesPerPixel == 1 && gray) return bitsPerSample == 4 ? 2 : (bitsPerSample == 8 ? 3 : 0);
    if (samplesPerPixel == 1 && photometric == PHOTOMETRIC_PALETTE)
        return bitsPerSample == 4 ? 4 : (bitsPerSample == 8 ? 5 : 0);
    if (samplesPerPixel >= 3 && bitsPerSample == 8) return 6;
    return 0;
}

EncodeOptions EncodeOptions::like(const PageInfo& page) {
    EncodeOptions o;
    const bool gray =
        page.photometric == PHOTOMETRIC_MINISWHITE || page.photometric == PHOTOMETRIC_MINISBLACK;
    if (page.isBilevel())
        o.colour = Colour::Bilevel;
    else if (page.samplesPerPixel == 1 && gray)
        o.colour = Colour::Gray;
    else if (page.samplesPerPixel == 1 && page.photometric == PHOTOMETRIC_PALETTE && page.bitsPerSample == 8)
        o.colour = Colour::Palette;
    else
        o.colour = Colour::Rgb;
    o.compression = page.compression == COMPRESSION_OJPEG ? COMPRESSION_JPEG : page.compression;
    if (gray) o.photometric = page.photometric;
    o.xDpi = page.xDpi;
    o.yDpi = page.yDpi;
    o.resolutionUnit = page.resolutionUnit;
    o.xResolution = page.xResolution;
    o.yResolution = page.yResolution;
    o.fillOrder = page.fillOrder;
    return o;
}

// ---- TiffFile ----

struct TiffFile::Impl {
    QString path;
    QList<PageEntry> pages;
    bool modified = false;
    std::shared_ptr<detail::Base> base; // the file as read; null for a new one
    QList<int> savedAt;                 // where each page went in the last save

    const PageEntry& at(int page) const {
        fresh();
        if (page < 1 || page > pages.size())
            throw MirlError(
                err::BadPage, kSource,
                QStringLiteral("Page %1 does not exist (the file has %2)").arg(page).arg(pages.size()));
        return pages[page - 1];
    }
    PageEntry& at(int page) { return const_cast<PageEntry&>(std::as_const(*this).at(page)); }

    void load(const QString& file) {
        adopt(baseOf(openFileSource(file)));
        path = file;
    }

    // The pages of a file as it was read, to edit.
    void adopt(const std::shared_ptr<detail::Base>& b) {
        QList<PageEntry> list;
        for (int i = 0; i < b->pageCount(); ++i) {
            list.append(entryFor(b->src, i));
            list.last().origin = i;
        }
        pages = std::move(list);
        base = b;
        path = b->path;
        modified = false;
    }

    // New content for a page that stays the page it stood for.
    void replaceContent(int page, PageEntry fresh) {
        PageEntry& e = at(page);
        fresh.origin = e.origin;
        e = std::move(fresh);
        modified = true;
    }

    QByteArray printOf(const PageEntry& e) const {
        const QByteArray marks = canonicalMarks(annotationBytes(e));
        if (base && e.src == base->src && e.dir == e.origin) {
            base->pagePrints();
            return pagePrint(base->data[e.origin], marks);
        }
        return pagePrint(dataPrint(*e.src, e.dir, e.info), marks);
    }

    static void write(const QList<PageEntry>& list, TiffWriter& out) {
        for (const PageEntry& page : list)
            out.d->put(*page.src, page.dir, page.info, annotationBytes(page));
    }

    void writeWhole(const QString& target) {
        if (pages.isEmpty())
            throw MirlError(mirl::err::InvalidProcedureCall, kSource,
                            QStringLiteral("A page file needs at least one page: ") + target);
        TiffWriter out(target, int(pages.size()));
        write(pages, out);
        out.commit();
        const int n = int(pages.size());
        load(target);
        savedAt.clear();
        for (int i = 1; i <= n; ++i)
            savedAt.append(i);
    }

    // Our edits onto the file as it is now (see save()).
    void saveMerged() {
        if (pages.isEmpty())
            throw MirlError(mirl::err::InvalidProcedureCall, kSource,
                            QStringLiteral("A page file needs at least one page: ") + path);
        // Held from the check through the rename: no other writer can save
        // the file between what we read here and what we put in place.
        const FileLock lock(path);
        for (int attempt = 0;; ++attempt) {
            const FileStamp now = FileStamp::opened(path);
            if (!now.exists)
                throw MirlError(err::ChangedElsewhere, kSource,
                                QStringLiteral("%1 was removed since it was read; nothing was written.").arg(path));
            QList<PageEntry> list = pages;
            QList<int> at;
            for (int i = 0; i < pages.size(); ++i)
                at.append(i);
            FileStamp reference = base->stamp();
            if (now != reference) {
                const std::shared_ptr<Source> current = openFileSource(path);
                reference = current->file->stamp;
                const QList<QByteArray> there = printsOf(*current);
                const QList<QByteArray>& was = base->pagePrints();
                if (there != was) {
                    QList<detail::OurPage> ours;
                    for (const PageEntry& e : pages)
                        ours.append(detail::OurPage{e.origin, printOf(e)});
                    const detail::MergePlan plan = detail::planMerge(was, ours, there);
                    if (!plan.conflict.isEmpty())
                        throw MirlError(err::ChangedElsewhere, kSource,
                                        QStringLiteral("%1 was changed elsewhere since it was read (%2); "
                                                       "nothing was written.")
                                            .arg(path, plan.conflict));
                    list.clear();
                    for (const detail::MergeStep& step : plan.pages)
                        list.append(step.ours ? pages[step.index] : entryFor(current, step.index));
                    at = plan.ourPageAt;
                }
            }
            TiffWriter out(path, int(list.size()));
            write(list, out);
            // Saved meanwhile by a writer that does not lock: merge again.
            if (FileStamp::opened(path) != reference && attempt < 5) continue;
            out.commit();
            load(path);
            savedAt.clear();
            for (int i : at)
                savedAt.append(i + 1);
            return;
        }
    }

    QList<PageEntry> range(int first, int count) const {
        fresh();
        if (count < 0) count = int(pages.size()) - first + 1;
        if (first < 1 || count < 0 || first + count - 1 > pages.size())
            throw MirlError(err::BadPage, kSource,
                            QStringLiteral("Pages %1 to %2 do not exist (the file has %3)")
                                .arg(first)
                                .arg(first + count - 1)
                                .arg(pages.size()));
        return pages.mid(first - 1, count);
    }

    void checkInsertPosition(int before) const {
        if (before < 1 || before > pages.size() + 1)
            throw MirlError(err::BadPage, kSource,
                            QStringLiteral("Cannot insert before page %1 (the file has %2)")
                                .arg(before)
                                .arg(pages.size()));
    }

    PageEntry encoded(const QImage& image, const EncodeOptions& options) const {
        return entryFor(encode(image, options), 0);
    }
};

TiffFile::TiffFile() : d(std::make_unique<Impl>()) {}

TiffFile::TiffFile(const QString& path) : d(std::make_unique<Impl>()) {
    d->load(path);
}

TiffFile::TiffFile(const TiffSnapshot& seen) : d(std::make_unique<Impl>()) {
    if (seen.isNull())
        throw MirlError(mirl::err::InvalidProcedureCall, kSource, QStringLiteral("No page file was read"));
    d->adopt(seen.d);
}

TiffSnapshot TiffFile::snapshot() const {
    TiffSnapshot s;
    s.d = d->base;
    return s;
}

TiffSnapshot TiffFile::snapshotOf(const QString& path) {
    TiffSnapshot s;
    s.d = baseOf(openFileSource(path));
    return s;
}

bool TiffFile::changedOnDisk() const {
    return snapshot().changedOnDisk();
}

int TiffFile::pageAfterSave(int page) const {
    return d->savedAt.value(page - 1, 0);
}

TiffFile TiffFile::openOrNew(const QString& path) {
    const QFileInfo fi(path);
    if (fi.exists() && fi.size() > 0) return TiffFile(path);
    TiffFile f;
    f.d->path = path;
    return f;
}

TiffFile::~TiffFile() = default;
TiffFile::TiffFile(TiffFile&&) noexcept = default;
TiffFile& TiffFile::operator=(TiffFile&&) noexcept = default;

QString TiffFile::path() const {
    return d->path;
}
int TiffFile::pageCount() const {
    return int(d->pages.size());
}
bool TiffFile::isModified() const {
    return d->modified;
}

int TiffFile::pageCountOf(const QString& path) {
    try {
        return int(openFileSource(path)->offsets.size());
    } catch (const MirlError&) {
        return 0;
    }
}

bool TiffFile::isTiff(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(4);
    return head == QByteArray("II*\0", 4) || head == QByteArray("MM\0*", 4) ||
           head == QByteArray("II+\0", 4) || head == QByteArray("MM\0+", 4);
}

PageInfo TiffFile::pageInfo(int page) const {
    return d->at(page).info;
}

QImage TiffFile::readPage(int page) const {
    const PageEntry& e = d->at(page);
    return decode(*e.src, e.dir, e.info);
}

int TiffFile::stripCount(int page) const {
    return d->at(page).info.stripCount;
}

QByteArray TiffFile::rawStrip(int page, int strip) const {
    const PageEntry& e = d->at(page);
    if (strip < 0 || strip >= e.info.stripCount)
        throw MirlError(err::BadPage, kSource,
                        QStringLiteral("Page %1 has no strip %2").arg(page).arg(strip));
    const auto t = e.src->at(e.dir);
    const qsizetype size = strileSize(t, uint32_t(strip), e.src->name);
    QByteArray buf(size, Qt::Uninitialized);
    if (size == 0) return buf;
    const tmsize_t got = e.info.tiled ? TIFFReadRawTile(t, uint32_t(strip), buf.data(), tmsize_t(size))
                                      : TIFFReadRawStrip(t, uint32_t(strip), buf.data(), tmsize_t(size));
    if (got != tmsize_t(size))
        fail(err::BadImageFile, QStringLiteral("Cannot read the data of ") + e.src->name);
    return buf;
}

RawPage TiffFile::rawPageInfo(int page) const {
    const PageEntry& e = d->at(page);
    RawPage r;
    r.info = e.info;
    if (e.info.isSingleStripG4()) {
        r.kind = RawPage::Kind::G4;
        const detail::Source::OneStrip& one = e.src->oneStrip[e.dir];
        if (one.known && e.src->file) {
            if (one.size > uint64_t(e.src->file->size))
                fail(err::BadImageFile, QStringLiteral("Damaged page data in ") + e.src->name);
            r.size = qint64(one.size);
        } else {
            r.size = strileSize(e.src->at(e.dir), 0, e.src->name);
        }
        r.blackIs1 = e.info.photometric == PHOTOMETRIC_MINISBLACK;
    } else if (e.info.isSingleStripJpeg() && e.info.bitsPerSample == 8) {
        r.kind = RawPage::Kind::Jpeg;
        r.size = -1; // known once the tables are merged in
    }
    return r;
}

RawPage TiffFile::rawPage(int page) const {
    const PageEntry& e = d->at(page);
    RawPage r = rawPageInfo(page);
    if (r.kind == RawPage::Kind::G4) {
        r.data = rawStrip(page, 0);
        const auto t = e.src->at(e.dir);
        uint16_t fill = FILLORDER_MSB2LSB;
        TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &fill);
        if (fill == FILLORDER_LSB2MSB)
            TIFFReverseBits(reinterpret_cast<uint8_t*>(r.data.data()), tmsize_t(r.data.size()));
    } else if (r.kind == RawPage::Kind::Jpeg) {
        QByteArray strip = rawStrip(page, 0);
        const auto t = e.src->at(e.dir);
        uint32_t count = 0;
        void* tables = nullptr;
        // Abbreviated strips get the shared tables: tables without their end
        // marker, then the strip without its start marker.
        if (TIFFGetField(t, TIFFTAG_JPEGTABLES, &count, &tables) && tables && count > 4 && strip.size() > 2 &&
            uchar(strip[0]) == 0xFF && uchar(strip[1]) == 0xD8) {
            QByteArray merged(static_cast<const char*>(tables), qsizetype(count) - 2);
            merged += strip.mid(2);
            r.data = merged;
        } else {
            r.data = strip;
        }
    }
    r.size = r.data.size();
    return r;
}

void TiffFile::writeRawPage(int page, OutputFile& out) const {
    const PageEntry& e = d->at(page);
    if (e.info.isSingleStripG4() && e.src->file && e.src->oneStrip[e.dir].known) {
        const detail::Source::OneStrip& one = e.src->oneStrip[e.dir];
        const uint64_t offset = one.offset, size = one.size;
        if (!one.lsbFirst) {
            if (offset > uint64_t(e.src->file->size) || size > uint64_t(e.src->file->size) - offset)
                fail(err::BadImageFile, QStringLiteral("Damaged page data in ") + e.src->name);
            out.copyFrom(e.src->file->fd, qint64(offset), qint64(size));
            return;
        }
    }
    out.write(rawPage(page).data);
}

void TiffFile::appendPages(const TiffFile& source, int first, int count) {
    insertPages(pageCount() + 1, source, first, count);
}

void TiffFile::insertPages(int before, const TiffFile& source, int first, int count) {
    d->checkInsertPosition(before);
    const QList<PageEntry> added = source.d->range(first, count);
    for (int i = 0; i < added.size(); ++i) {
        d->pages.insert(before - 1 + i, added[i]);
        d->pages[before - 1 + i].origin = -1;
    }
    d->modified = d->modified || !added.isEmpty();
}

void TiffFile::appendImage(const QImage& image, const EncodeOptions& options) {
    insertImage(pageCount() + 1, image, options);
}

void TiffFile::insertImage(int before, const QImage& image, const EncodeOptions& options) {
    d->checkInsertPosition(before);
    d->pages.insert(before - 1, d->encoded(image, options));
    d->modified = true;
}

void TiffFile::deletePages(int page, int count) {
    d->range(page, count);
    d->pages.remove(page - 1, count);
    d->modified = d->modified || count > 0;
}

void TiffFile::movePage(int from, int to) {
    d->at(from);
    d->at(to);
    d->pages.move(from - 1, to - 1);
    d->modified = d->modified || from != to;
}

void TiffFile::replacePage(int page, const TiffFile& source, int sourcePage) {
    d->replaceContent(page, source.d->at(sourcePage));
}

void TiffFile::replacePage(int page, const QImage& image) {
    replacePage(page, image, EncodeOptions::like(d->at(page).info));
}

void TiffFile::replacePage(int page, const QImage& image, const EncodeOptions& options) {
    PageAnnotations kept = annotations(page);
    PageEntry fresh = d->encoded(image, options);
    fresh.annotationsSet = true;
    fresh.annotations = kept;
    d->replaceContent(page, std::move(fresh));
}

void TiffFile::replacePage(int page, const EncodedPage& encoded) {
    if (encoded.isNull())
        throw MirlError(mirl::err::InvalidProcedureCall, kSource, QStringLiteral("No page to write"));
    PageAnnotations kept = annotations(page);
    PageEntry fresh = entryFor(encoded.src_, 0);
    fresh.annotationsSet = true;
    fresh.annotations = kept;
    d->replaceContent(page, std::move(fresh));
}

void TiffFile::rotatePage(int page, int degrees) {
    degrees = ((degrees % 360) + 360) % 360;
    if (degrees % 90 != 0)
        throw MirlError(mirl::err::InvalidProcedureCall, kSource,
                        QStringLiteral("Pages turn by 90, 180 or 270 degrees, not %1").arg(degrees));
    if (degrees == 0) return;
    const PageEntry& e = d->at(page);
    const PageInfo info = e.info;
    const bool quarter = degrees != 180;
    // A page stored transposed (orientation 5 to 8) is turned as it is
    // shown: the samples' own upright form is not always what the page
    // shows, so the shown page is turned and coded again.
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(e.src->at(e.dir), TIFFTAG_ORIENTATION, &orientation);
    const bool transposed = orientation >= ORIENTATION_LEFTTOP && orientation <= ORIENTATION_LEFTBOT;
    const QImage shown = transposed ? readPage(page) : QImage();
    PageAnnotations marks = annotations(page);
    marks.rotate(degrees, transposed ? shown.size() : QSize(info.width, info.height));
    std::shared_ptr<Source> src;
    if (!transposed)
        src = rewritten(
            *e.src, e.dir, info,
            [degrees](detail::Samples& px, TIFF*) {
                px = detail::turnedSamples(px, degrees);
                return true;
            },
            quarter);
    PageEntry fresh;
    if (src) {
        fresh = entryFor(src, 0);
    } else {
        EncodeOptions opt = EncodeOptions::like(info);
        if (quarter) {
            std::swap(opt.xDpi, opt.yDpi);
            std::swap(opt.xResolution, opt.yResolution);
        }
        fresh = d->encoded(turned(transposed ? shown : readPage(page), degrees), opt);
    }
    fresh.annotationsSet = true;
    fresh.annotations = marks;
    d->replaceContent(page, std::move(fresh));
}

void TiffFile::flipPage(int page, Qt::Orientation direction) {
    const PageEntry& e = d->at(page);
    const PageInfo info = e.info;
    const bool leftRight = direction == Qt::Horizontal;
    PageAnnotations marks = annotations(page);
    marks.flip(direction, QSize(info.width, info.height));
    std::shared_ptr<Source> src = rewritten(
        *e.src, e.dir, info,
        [leftRight](detail::Samples& px, TIFF*) {
            px = detail::mirroredSamples(px, leftRight, !leftRight);
            return true;
        },
        false);
    PageEntry fresh = src ? entryFor(src, 0)
                          : d->encoded(readPage(page).mirrored(leftRight, !leftRight), EncodeOptions::like(info));
    fresh.annotationsSet = true;
    fresh.annotations = marks;
    d->replaceContent(page, std::move(fresh));
}

PageAnnotations TiffFile::annotations(int page) const {
    const PageEntry& e = d->at(page);
    if (e.annotationsSet) return e.annotations;
    const QByteArray raw = readAnnotationTag(e.src->at(e.dir));
    return raw.isEmpty() ? PageAnnotations() : PageAnnotations::deserialize(raw);
}

void TiffFile::setAnnotations(int page, const PageAnnotations& annotations) {
    PageEntry& e = d->at(page);
    e.annotationsSet = true;
    e.annotations = annotations;
    d->modified = true;
}

void TiffFile::burnIn(int page, const QString& group) {
    PageAnnotations marks = annotations(page);
    QList<Mark> burned;
    if (group.isEmpty()) {
        for (const auto& g : marks.groups)
            burned += g.marks;
        marks.groups.clear();
    } else {
        const int i = marks.indexOf(group);
        if (i < 0) return;
        burned = marks.groups[i].marks;
        marks.groups.removeAt(i);
    }
    if (!burned.isEmpty()) {
        const PageEntry& e = d->at(page);
        const PageInfo info = e.info;
        const QImage before = readPage(page);
        const QImage after = burnMarks(before, burned);
        // Only the pixels under the marks change; the rest keep their samples.
        std::shared_ptr<Source> src = rewritten(
            *e.src, e.dir, info,
            [&](detail::Samples& px, TIFF* in) { return detail::burnIntoSamples(px, in, info, before, after); },
            false);
        d->replaceContent(page, src ? entryFor(src, 0) : d->encoded(after, EncodeOptions::like(info)));
    }
    setAnnotations(page, marks);
}

void TiffFile::save() {
    if (d->path.isEmpty())
        throw MirlError(mirl::err::InvalidProcedureCall, kSource,
                        QStringLiteral("The page file has no name"));
    if (d->base)
        d->saveMerged();
    else
        d->writeWhole(d->path);
}

void TiffFile::saveInto(const TiffSnapshot& stored) {
    if (stored.isNull())
        throw MirlError(mirl::err::InvalidProcedureCall, kSource, QStringLiteral("No stored file to save into"));
    // Put back as it was when the save fails, so a later save of this file
    // still goes where it read from.
    const auto base = d->base;
    const QString path = d->path;
    QList<int> origins;
    for (PageEntry& e : d->pages) {
        origins.append(e.origin);
        const int k = int(origins.size()) - 1;
        e.origin = k < stored.pageCount() ? k : -1;
    }
    d->base = stored.d;
    d->path = stored.path();
    try {
        d->saveMerged();
    } catch (...) {
        d->base = base;
        d->path = path;
        for (int i = 0; i < d->pages.size(); ++i)
            d->pages[i].origin = origins[i];
        throw;
    }
}

void TiffFile::saveAs(const QString& path) {
    if (d->base && sameFile(path, d->path))
        save();
    else
        d->writeWhole(path);
}

void TiffFile::merge(const QStringList& sources, const QString& target) {
    // One source open at a time, so long lists need few open files; the page
    // total is filled in at the end.
    TiffWriter out(target);
    for (const auto& s : sources) {
        auto src = openFileSource(s);
        for (int i = 0; i < src->offsets.size(); ++i)
            out.d->put(*src, i, src->infos[i], annotationBytes(entryFor(src, i)));
    }
    if (out.pageCount() == 0)
        throw MirlError(mirl::err::InvalidProcedureCall, kSource,
                        QStringLiteral("Nothing to merge into ") + target);
    out.commit();
}

QString TiffFile::uniqueNameCandidate(const QString& prefix, const QString& extension) {
    // Eight characters before the extension where the prefix allows, as
    // stored names are expected to be.
    const int length = std::max<int>(4, 8 - int(prefix.size()));
    return prefix + randomPart(length) + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
}

QString TiffFile::reserveUniqueName(const QString& folder, const QString& prefix, const QString& extension) {
    if (!QFileInfo(folder).isDir())
        throw MirlError(mirl::err::PathNotFound, kSource, QStringLiteral("Path not found: ") + folder);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString name = uniqueNameCandidate(prefix, extension);
        const int fd = filemodes::createNew(folder + QLatin1Char('/') + name, O_WRONLY);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) failErrno(errno, QStringLiteral("Cannot create a file in ") + folder);
    }
    throw MirlError(mirl::err::FileAlreadyExists, kSource,
                    QStringLiteral("No free file name left in ") + folder);
}

qint64 TiffFile::writePageFile(int page, const QString& target) const {
    const PageEntry& e = d->at(page);
    if (!copiesRaw(e.info)) {
        // Old-style JPEG cannot be stored again as it is: the page is coded afresh.
        TiffFile coded;
        coded.d->pages.append(d->encoded(decode(*e.src, e.dir, e.info), EncodeOptions::like(e.info)));
        coded.d->pages.last().annotationsSet = true;
        coded.d->pages.last().annotations = PageAnnotations::deserialize(annotationBytes(e));
        return coded.writePageFile(1, target);
    }
    thread_local PageBuffer buffer;
    buffer.size = buffer.pos = 0;
    std::unique_ptr<TIFF, void (*)(TIFF*)> out(nullptr, TIFFClose);
    {
        // The source's handle is held while the page is read; the directory
        // and the file are written after, so threads overlap there.
        const auto in = e.src->at(e.dir);
        const QByteArray annotations = e.annotationsSet
                                           ? (e.annotations.isEmpty() ? QByteArray() : e.annotations.serialize())
                                           : readAnnotationTag(in);
        const char* mode = TIFFIsBigTIFF(in) ? (TIFFIsBigEndian(in) ? "wb8" : "wl8")
                                             : (TIFFIsBigEndian(in) ? "wb" : "wl");
        out.reset(TIFFClientOpen("page", mode, &buffer, bufRead, bufWrite, bufSeek, bufClose, bufSize, noMap,
                                 noUnmap));
        if (!out) fail(err::WriteFailed, QStringLiteral("Cannot start ") + target);
        copyPageTags(in, out.get(), annotations);
        if (!copyStriles(in, out.get(), buffer, e.info, e.src->name))
            fail(err::WriteFailed, QStringLiteral("Cannot write page %1 to %2").arg(page).arg(target));
    }
    if (!TIFFFlush(out.get()))
        fail(err::WriteFailed, QStringLiteral("Cannot write page %1 to %2").arg(page).arg(target));
    const qint64 size = qint64(buffer.size);
    writeNewFile(target, buffer.data.data(), size);
    // A thread keeps a page's room for the next, not a huge page's.
    if (buffer.data.size() > kKeptPageBuffer) std::vector<char>().swap(buffer.data);
    return size;
}

void TiffFile::setBeforeRenameHook(std::function<void(const QString&)> hook) {
    OutputFile::setBeforeRenameHook(std::move(hook));
}

// ---- TiffWriter ----

TiffWriter::TiffWriter(const QString& target, int totalPages)
    : d((fresh(), std::make_unique<Impl>(target, std::max(0, totalPages)))) {}

TiffWriter::~TiffWriter() = default;

void TiffWriter::addPage(const TiffFile& source, int page) {
    const PageEntry& e = source.d->at(page);
    d->put(*e.src, e.dir, e.info, annotationBytes(e));
}

void TiffWriter::addPage(const EncodedPage& page, const PageAnnotations& annotations) {
    if (!page.src_)
        throw MirlError(mirl::err::InvalidProcedureCall, kSource, QStringLiteral("No page to write"));
    d->put(*page.src_, 0, page.src_->infos[0], annotations.isEmpty() ? QByteArray() : annotations.serialize());
}

int TiffWriter::pageCount() const {
    return d->written;
}

void TiffWriter::commit() {
    if (d->written == 0)
        throw MirlError(mirl::err::InvalidProcedureCall, kSource,
                        QStringLiteral("A page file needs at least one page: ") + d->out.target());
    if (d->total != d->written) {
        char total[2];
        Ifd::putLe16(total, uint16_t(d->written));
        for (qint64 at : d->pageNumberAt)
            d->out.patch(at + 2, total, 2);
    }
    d->out.commit();
}

// ---- EncodedPage ----

EncodedPage::EncodedPage() = default;
EncodedPage::~EncodedPage() = default;
EncodedPage::EncodedPage(const EncodedPage&) = default;
EncodedPage& EncodedPage::operator=(const EncodedPage&) = default;

bool EncodedPage::isNull() const {
    return !src_;
}

PageInfo EncodedPage::info() const {
    return src_ ? src_->infos[0] : PageInfo();
}

QByteArray EncodedPage::rawStrip() const {
    if (!src_) return {};
    const auto t = src_->at(0);
    const uint64_t offset = TIFFGetStrileOffset(t, 0);
    const uint64_t size = TIFFGetStrileByteCount(t, 0);
    if (offset > uint64_t(src_->bytes.size()) || size > uint64_t(src_->bytes.size()) - offset)
        fail(err::BadImageFile, QStringLiteral("Damaged page data in a new page"));
    return src_->bytes.mid(qsizetype(offset), qsizetype(size));
}

EncodedPage encodePage(const QImage& image, const EncodeOptions& options) {
    EncodedPage page;
    page.src_ = encode(image, options);
    return page;
}

// ---- TiffSnapshot ----

TiffSnapshot::TiffSnapshot() = default;
TiffSnapshot::~TiffSnapshot() = default;
TiffSnapshot::TiffSnapshot(const TiffSnapshot&) = default;
TiffSnapshot& TiffSnapshot::operator=(const TiffSnapshot&) = default;

bool TiffSnapshot::isNull() const {
    return !d;
}

QString TiffSnapshot::path() const {
    return d ? d->path : QString();
}

int TiffSnapshot::pageCount() const {
    return d ? d->pageCount() : 0;
}

bool TiffSnapshot::changedOnDisk() const {
    return d && FileStamp::of(d->path) != d->stamp();
}

void TiffSnapshot::copyTo(const QString& target) const {
    if (!d) throw MirlError(mirl::err::InvalidProcedureCall, kSource, QStringLiteral("No page file was read"));
    OutputFile out(target);
    out.copyFrom(d->src->file->fd, 0, d->src->file->size);
    out.commit();
}

} // namespace mirl::imaging
