#include "platform/imaging/TiffFile.h"

#include "platform/base/MirlError.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTransform>

#include <tiffio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

Q_LOGGING_CATEGORY(lcImaging, "mirl.imaging")

namespace mirl::imaging {

namespace {

// Private tag holding a page's annotations (see PageAnnotations::serialize).
constexpr ttag_t kAnnotationTag = 65311;
const QString kSource = QStringLiteral("Imaging");

thread_local QString lastTiffError;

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

// ---- in-memory TIFF streams (pages we encode live here until saved) ----

struct MemStream {
    QByteArray data;
    qint64 pos = 0;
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

int memClose(thandle_t) {
    return 0;
}
toff_t memSize(thandle_t h) {
    return toff_t(static_cast<MemStream*>(h)->data.size());
}
int memMap(thandle_t, void**, toff_t*) {
    return 0;
}
void memUnmap(thandle_t, void*, toff_t) {}

TIFF* memOpen(MemStream* m, const char* mode) {
    m->pos = 0;
    return TIFFClientOpen("memory", mode, m, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
}

// ---- a file (or memory image) we read pages from ----

PageInfo readInfo(TIFF* t);

struct Source {
    QString name;
    std::unique_ptr<MemStream> mem;
    TIFF* tif = nullptr;
    QList<toff_t> offsets; // one directory offset per page
    QList<PageInfo> infos; // read in the same pass, so opening reads each directory once

    ~Source() {
        if (tif) TIFFClose(tif);
    }

    TIFF* at(int dir) const {
        if (TIFFCurrentDirOffset(tif) != offsets[dir] && !TIFFSetSubDirectory(tif, offsets[dir]))
            fail(err::BadImageFile, QStringLiteral("Cannot read page %1 of %2").arg(dir + 1).arg(name));
        return tif;
    }

    void readOffsets() {
        do {
            offsets.append(TIFFCurrentDirOffset(tif));
            infos.append(readInfo(tif));
        } while (TIFFReadDirectory(tif));
        lastTiffError.clear(); // a bad link after the last good page only ends the list
    }
};

std::shared_ptr<Source> openFileSource(const QString& path) {
    initLibTiff();
    const QFileInfo fi(path);
    if (!fi.exists())
        throw MirlError(mirl::err::FileNotFound, kSource, QStringLiteral("File not found: ") + path);
    if (!fi.isReadable())
        throw MirlError(mirl::err::PermissionDenied, kSource, QStringLiteral("Permission denied: ") + path);
    auto src = std::make_shared<Source>();
    src->name = path;
    lastTiffError.clear();
    // No memory mapping: a file truncated by someone else must not crash us.
    src->tif = TIFFOpen(QFile::encodeName(path).constData(), "rm");
    if (!src->tif) fail(err::BadImageFile, QStringLiteral("Not a readable TIFF file: ") + path);
    src->readOffsets();
    return src;
}

std::shared_ptr<Source> openMemorySource(std::unique_ptr<MemStream> mem) {
    auto src = std::make_shared<Source>();
    src->name = QStringLiteral("new page");
    src->mem = std::move(mem);
    src->tif = memOpen(src->mem.get(), "rm");
    if (!src->tif) fail(err::BadImageFile, QStringLiteral("Cannot read back an encoded page"));
    src->readOffsets();
    return src;
}

double toDpi(float value, uint16_t unit) {
    if (value <= 0) return 0;
    if (unit == RESUNIT_CENTIMETER) return value * 2.54;
    if (unit == RESUNIT_NONE) return 0;
    return value;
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
    TIFF* t = src.at(dir);
    const bool gray =
        info.photometric == PHOTOMETRIC_MINISWHITE || info.photometric == PHOTOMETRIC_MINISBLACK;
    const bool oneBit = info.bitsPerSample == 1 && info.samplesPerPixel == 1 && gray;
    const bool gray8 = info.bitsPerSample == 8 && info.samplesPerPixel == 1 && gray;
    const bool pal8 =
        info.bitsPerSample == 8 && info.samplesPerPixel == 1 && info.photometric == PHOTOMETRIC_PALETTE;
    const bool scanlines = (oneBit || gray8 || pal8) && !info.tiled && info.compression != COMPRESSION_OJPEG;
    if (info.width <= 0 || info.height <= 0)
        fail(err::BadImageFile, QStringLiteral("Page %1 of %2 has no size").arg(dir + 1).arg(src.name));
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
                                       reinterpret_cast<uint32_t*>(rgba.bits()), ORIENTATION_TOPLEFT, 0))
            fail(err::BadImageFile, QStringLiteral("Cannot decode page %1 of %2").arg(dir + 1).arg(src.name));
        uint16_t extra = 0;
        uint16_t* extraTypes = nullptr;
        const bool alpha = TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes) && extra > 0;
        if (gray && info.samplesPerPixel == 1)
            img = rgba.convertToFormat(QImage::Format_Grayscale8);
        else
            img = rgba.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
    return withResolution(img, info.xDpi, info.yDpi);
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

    auto mem = std::make_unique<MemStream>();
    TIFF* out = memOpen(mem.get(), "w");
    if (!out) fail(err::WriteFailed, QStringLiteral("Cannot start a page"));
    const uint32_t w = uint32_t(img.width()), h = uint32_t(img.height());
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_COMPRESSION, comp);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, photo);
    TIFFSetField(out, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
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

    const double xDpi = opt.xDpi > 0 ? opt.xDpi : dpiOf(image.dotsPerMeterX());
    const double yDpi = opt.yDpi > 0 ? opt.yDpi : dpiOf(image.dotsPerMeterY());
    if (xDpi > 0 && yDpi > 0) {
        TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(out, TIFFTAG_XRESOLUTION, float(xDpi));
        TIFFSetField(out, TIFFTAG_YRESOLUTION, float(yDpi));
    }

    bool ok = true;
    lastTiffError.clear();
    for (uint32_t y = 0; y < h && ok; ++y)
        ok = TIFFWriteScanline(out, const_cast<uchar*>(img.constScanLine(int(y))), y, 0) >= 0;
    ok = ok && TIFFWriteDirectory(out);
    TIFFClose(out);
    if (!ok) fail(err::WriteFailed, QStringLiteral("Cannot encode a page"));
    return openMemorySource(std::move(mem));
}

// ---- writing pages as they are stored ----

template <class T> void copyField(TIFF* in, TIFF* out, ttag_t tag) {
    T v{};
    if (TIFFGetField(in, tag, &v)) TIFFSetField(out, tag, v);
}

void copyString(TIFF* in, TIFF* out, ttag_t tag) {
    char* v = nullptr;
    if (TIFFGetField(in, tag, &v) && v) TIFFSetField(out, tag, v);
}

void copyTags(TIFF* in, TIFF* out, const PageInfo& info) {
    copyField<uint32_t>(in, out, TIFFTAG_SUBFILETYPE);
    copyField<uint32_t>(in, out, TIFFTAG_IMAGEWIDTH);
    copyField<uint32_t>(in, out, TIFFTAG_IMAGELENGTH);
    copyField<uint16_t>(in, out, TIFFTAG_BITSPERSAMPLE);
    copyField<uint16_t>(in, out, TIFFTAG_SAMPLESPERPIXEL);
    copyField<uint16_t>(in, out, TIFFTAG_SAMPLEFORMAT);
    copyField<uint16_t>(in, out, TIFFTAG_PLANARCONFIG);
    TIFFSetField(out, TIFFTAG_COMPRESSION, uint16_t(info.compression));
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, uint16_t(info.photometric));
    copyField<uint16_t>(in, out, TIFFTAG_FILLORDER);
    copyField<uint16_t>(in, out, TIFFTAG_ORIENTATION);
    copyField<uint16_t>(in, out, TIFFTAG_THRESHHOLDING);
    copyField<uint16_t>(in, out, TIFFTAG_INKSET);
    copyField<uint16_t>(in, out, TIFFTAG_RESOLUTIONUNIT);
    copyField<float>(in, out, TIFFTAG_XRESOLUTION);
    copyField<float>(in, out, TIFFTAG_YRESOLUTION);
    copyField<float>(in, out, TIFFTAG_XPOSITION);
    copyField<float>(in, out, TIFFTAG_YPOSITION);
    if (info.tiled) {
        copyField<uint32_t>(in, out, TIFFTAG_TILEWIDTH);
        copyField<uint32_t>(in, out, TIFFTAG_TILELENGTH);
    } else {
        uint32_t rows = 0;
        TIFFGetFieldDefaulted(in, TIFFTAG_ROWSPERSTRIP, &rows);
        TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, rows);
    }
    switch (info.compression) {
    case COMPRESSION_LZW:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE:
        copyField<uint16_t>(in, out, TIFFTAG_PREDICTOR);
        break;
    case COMPRESSION_CCITTFAX3:
        copyField<uint32_t>(in, out, TIFFTAG_GROUP3OPTIONS);
        break;
    case COMPRESSION_CCITTFAX4:
        copyField<uint32_t>(in, out, TIFFTAG_GROUP4OPTIONS);
        break;
    case COMPRESSION_JPEG: {
        uint32_t count = 0;
        void* tables = nullptr;
        if (TIFFGetField(in, TIFFTAG_JPEGTABLES, &count, &tables) && count && tables)
            TIFFSetField(out, TIFFTAG_JPEGTABLES, count, tables);
        break;
    }
    default:
        break;
    }
    {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (info.photometric == PHOTOMETRIC_PALETTE && TIFFGetField(in, TIFFTAG_COLORMAP, &r, &g, &b))
            TIFFSetField(out, TIFFTAG_COLORMAP, r, g, b);
    }
    {
        uint16_t count = 0;
        uint16_t* types = nullptr;
        if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &count, &types) && count)
            TIFFSetField(out, TIFFTAG_EXTRASAMPLES, count, types);
    }
    if (info.photometric == PHOTOMETRIC_YCBCR) {
        uint16_t h = 2, v = 2;
        if (TIFFGetField(in, TIFFTAG_YCBCRSUBSAMPLING, &h, &v))
            TIFFSetField(out, TIFFTAG_YCBCRSUBSAMPLING, h, v);
        copyField<uint16_t>(in, out, TIFFTAG_YCBCRPOSITIONING);
        float* ref = nullptr;
        if (TIFFGetField(in, TIFFTAG_REFERENCEBLACKWHITE, &ref) && ref)
            TIFFSetField(out, TIFFTAG_REFERENCEBLACKWHITE, ref);
    }
    {
        uint32_t count = 0;
        void* profile = nullptr;
        if (TIFFGetField(in, TIFFTAG_ICCPROFILE, &count, &profile) && count && profile)
            TIFFSetField(out, TIFFTAG_ICCPROFILE, count, profile);
    }
    for (ttag_t tag :
         {TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE, TIFFTAG_MODEL, TIFFTAG_SOFTWARE,
          TIFFTAG_DATETIME, TIFFTAG_ARTIST, TIFFTAG_HOSTCOMPUTER, TIFFTAG_PAGENAME, TIFFTAG_COPYRIGHT})
        copyString(in, out, tag);
}

void copyData(TIFF* in, TIFF* out, const PageInfo& info, const QString& name) {
    QByteArray buf;
    for (uint32_t i = 0; i < uint32_t(info.stripCount); ++i) {
        const qsizetype size = strileSize(in, i, name);
        if (size == 0) continue;
        buf.resize(size);
        const tmsize_t got = info.tiled ? TIFFReadRawTile(in, i, buf.data(), tmsize_t(size))
                                        : TIFFReadRawStrip(in, i, buf.data(), tmsize_t(size));
        if (got != tmsize_t(size)) fail(err::BadImageFile, QStringLiteral("Cannot read the data of ") + name);
        const tmsize_t put = info.tiled ? TIFFWriteRawTile(out, i, buf.data(), got)
                                        : TIFFWriteRawStrip(out, i, buf.data(), got);
        if (put != got) fail(err::WriteFailed, QStringLiteral("Cannot write page data"));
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
};

PageEntry entryFor(const std::shared_ptr<Source>& src, int dir) {
    PageEntry e;
    e.src = src;
    e.dir = dir;
    e.info = src->infos[dir];
    return e;
}

void writeDirectory(TIFF* out, const Source& src, int dir, const PageInfo& info,
                    const QByteArray& annotations, int index, int total) {
    TIFF* in = src.at(dir);
    copyTags(in, out, info);
    TIFFSetField(out, TIFFTAG_PAGENUMBER, uint16_t(index), uint16_t(total));
    if (!annotations.isEmpty())
        TIFFSetField(out, kAnnotationTag, uint32_t(annotations.size()), annotations.constData());
    copyData(in, out, info, src.name);
    if (!TIFFWriteDirectory(out))
        fail(err::WriteFailed, QStringLiteral("Cannot write page %1").arg(index + 1));
}

void writePage(TIFF* out, const PageEntry& page, int index, int total) {
    const QByteArray annotations =
        page.annotationsSet ? (page.annotations.isEmpty() ? QByteArray() : page.annotations.serialize())
                            : readAnnotationTag(page.src->at(page.dir));
    if (copiesRaw(page.info)) {
        writeDirectory(out, *page.src, page.dir, page.info, annotations, index, total);
    } else {
        // Old-style JPEG cannot be written back as stored; it is coded again.
        auto fresh = encode(decode(*page.src, page.dir, page.info), EncodeOptions::like(page.info));
        writeDirectory(out, *fresh, 0, readInfo(fresh->at(0)), annotations, index, total);
    }
}

// ---- atomic replacement of a file ----

std::function<void(const QString&)>& beforeRenameHook() {
    static std::function<void(const QString&)> hook;
    return hook;
}

QString randomPart(int length) {
    static const char chars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString s;
    for (int i = 0; i < length; ++i)
        s.append(QLatin1Char(chars[QRandomGenerator::global()->bounded(36)]));
    return s;
}

// Writes `target` through a temporary file in its folder that replaces it
// only when complete and flushed to disk.
void writeAtomically(const QString& target, const std::function<void(TIFF*)>& body) {
    initLibTiff();
    const QFileInfo fi(target);
    const QString folder = fi.absolutePath();
    if (!QFileInfo(folder).isDir())
        throw MirlError(mirl::err::PathNotFound, kSource, QStringLiteral("Path not found: ") + folder);
    struct stat old {};
    const bool existed = ::stat(QFile::encodeName(target).constData(), &old) == 0;

    QByteArray tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = QFile::encodeName(folder + QStringLiteral("/.") + fi.fileName() + QLatin1Char('.') +
                                randomPart(6) + QStringLiteral(".tmp"));
        fd = ::open(tmp.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) failErrno(errno, QStringLiteral("Cannot write in ") + folder);
    }
    if (fd < 0) failErrno(EEXIST, QStringLiteral("Cannot write in ") + folder);
    auto discard = [&] {
        if (fd >= 0) ::close(fd);
        fd = -1;
        ::unlink(tmp.constData());
    };
    if (existed) (void)::fchmod(fd, old.st_mode & 07777);

    const int tiffFd = ::dup(fd);
    TIFF* out = tiffFd >= 0 ? TIFFFdOpen(tiffFd, tmp.constData(), "w") : nullptr;
    if (!out) {
        if (tiffFd >= 0) ::close(tiffFd);
        discard();
        fail(err::WriteFailed, QStringLiteral("Cannot write ") + target);
    }
    try {
        body(out);
        if (!TIFFFlush(out)) fail(err::WriteFailed, QStringLiteral("Cannot write ") + target);
    } catch (...) {
        TIFFClose(out);
        discard();
        throw;
    }
    TIFFClose(out);
    if (::fsync(fd) != 0) {
        const int e = errno;
        discard();
        failErrno(e, QStringLiteral("Cannot write ") + target);
    }
    ::close(fd);
    fd = -1;
    try {
        if (beforeRenameHook()) beforeRenameHook()(QFile::decodeName(tmp));
    } catch (...) {
        discard();
        throw;
    }
    if (::rename(tmp.constData(), QFile::encodeName(target).constData()) != 0) {
        const int e = errno;
        discard();
        failErrno(e, QStringLiteral("Cannot replace ") + target);
    }
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
}

} // namespace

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
    return o;
}

// ---- TiffFile ----

struct TiffFile::Impl {
    QString path;
    QList<PageEntry> pages;
    bool modified = false;

    const PageEntry& at(int page) const {
        if (page < 1 || page > pages.size())
            throw MirlError(
                err::BadPage, kSource,
                QStringLiteral("Page %1 does not exist (the file has %2)").arg(page).arg(pages.size()));
        return pages[page - 1];
    }
    PageEntry& at(int page) { return const_cast<PageEntry&>(std::as_const(*this).at(page)); }

    void load(const QString& file) {
        auto src = openFileSource(file);
        QList<PageEntry> list;
        for (int i = 0; i < src->offsets.size(); ++i)
            list.append(entryFor(src, i));
        pages = std::move(list);
        path = file;
        modified = false;
    }

    QList<PageEntry> range(int first, int count) const {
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
    TIFF* t = e.src->at(e.dir);
    const qsizetype size = strileSize(t, uint32_t(strip), e.src->name);
    QByteArray buf(size, Qt::Uninitialized);
    if (size == 0) return buf;
    const tmsize_t got = e.info.tiled ? TIFFReadRawTile(t, uint32_t(strip), buf.data(), tmsize_t(size))
                                      : TIFFReadRawStrip(t, uint32_t(strip), buf.data(), tmsize_t(size));
    if (got != tmsize_t(size))
        fail(err::BadImageFile, QStringLiteral("Cannot read the data of ") + e.src->name);
    return buf;
}

RawPage TiffFile::rawPage(int page) const {
    const PageEntry& e = d->at(page);
    RawPage r;
    r.info = e.info;
    if (e.info.isSingleStripG4()) {
        r.kind = RawPage::Kind::G4;
        r.data = rawStrip(page, 0);
        TIFF* t = e.src->at(e.dir);
        uint16_t fill = FILLORDER_MSB2LSB;
        TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &fill);
        if (fill == FILLORDER_LSB2MSB)
            TIFFReverseBits(reinterpret_cast<uint8_t*>(r.data.data()), tmsize_t(r.data.size()));
        r.blackIs1 = e.info.photometric == PHOTOMETRIC_MINISBLACK;
    } else if (e.info.isSingleStripJpeg() && e.info.bitsPerSample == 8) {
        r.kind = RawPage::Kind::Jpeg;
        QByteArray strip = rawStrip(page, 0);
        TIFF* t = e.src->at(e.dir);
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
    return r;
}

void TiffFile::appendPages(const TiffFile& source, int first, int count) {
    insertPages(pageCount() + 1, source, first, count);
}

void TiffFile::insertPages(int before, const TiffFile& source, int first, int count) {
    d->checkInsertPosition(before);
    const QList<PageEntry> added = source.d->range(first, count);
    for (int i = 0; i < added.size(); ++i)
        d->pages.insert(before - 1 + i, added[i]);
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
    PageEntry& e = d->at(page);
    e = source.d->at(sourcePage);
    d->modified = true;
}

void TiffFile::replacePage(int page, const QImage& image) {
    replacePage(page, image, EncodeOptions::like(d->at(page).info));
}

void TiffFile::replacePage(int page, const QImage& image, const EncodeOptions& options) {
    PageEntry& e = d->at(page);
    PageAnnotations kept = annotations(page);
    PageEntry fresh = d->encoded(image, options);
    fresh.annotationsSet = true;
    fresh.annotations = kept;
    e = fresh;
    d->modified = true;
}

void TiffFile::rotatePage(int page, int degrees) {
    degrees = ((degrees % 360) + 360) % 360;
    if (degrees % 90 != 0)
        throw MirlError(mirl::err::InvalidProcedureCall, kSource,
                        QStringLiteral("Pages turn by 90, 180 or 270 degrees, not %1").arg(degrees));
    if (degrees == 0) return;
    const PageEntry& e = d->at(page);
    const PageInfo info = e.info;
    EncodeOptions opt = EncodeOptions::like(info);
    if (degrees != 180) std::swap(opt.xDpi, opt.yDpi);
    PageAnnotations marks = annotations(page);
    marks.rotate(degrees, QSize(info.width, info.height));
    PageEntry fresh = d->encoded(turned(readPage(page), degrees), opt);
    fresh.annotationsSet = true;
    fresh.annotations = marks;
    d->at(page) = fresh;
    d->modified = true;
}

void TiffFile::flipPage(int page, Qt::Orientation direction) {
    const PageInfo info = d->at(page).info;
    PageAnnotations marks = annotations(page);
    marks.flip(direction, QSize(info.width, info.height));
    const QImage img = readPage(page).mirrored(direction == Qt::Horizontal, direction == Qt::Vertical);
    PageEntry fresh = d->encoded(img, EncodeOptions::like(info));
    fresh.annotationsSet = true;
    fresh.annotations = marks;
    d->at(page) = fresh;
    d->modified = true;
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
        const PageInfo info = d->at(page).info;
        PageEntry fresh = d->encoded(burnMarks(readPage(page), burned), EncodeOptions::like(info));
        d->at(page) = fresh;
    }
    setAnnotations(page, marks);
}

void TiffFile::save() {
    if (d->path.isEmpty())
        throw MirlError(mirl::err::InvalidProcedureCall, kSource,
                        QStringLiteral("The page file has no name"));
    saveAs(d->path);
}

void TiffFile::saveAs(const QString& path) {
    if (d->pages.isEmpty())
        throw MirlError(mirl::err::InvalidProcedureCall, kSource,
                        QStringLiteral("A page file needs at least one page: ") + path);
    const int total = int(d->pages.size());
    writeAtomically(path, [&](TIFF* out) {
        for (int i = 0; i < total; ++i)
            writePage(out, d->pages[i], i, total);
    });
    d->load(path);
}

void TiffFile::merge(const QStringList& sources, const QString& target) {
    // Counted first so every page can carry the total; each source is then
    // opened again, one at a time, so long lists need few open files.
    int total = 0;
    for (const auto& s : sources)
        total += int(openFileSource(s)->offsets.size());
    if (total == 0)
        throw MirlError(mirl::err::InvalidProcedureCall, kSource,
                        QStringLiteral("Nothing to merge into ") + target);
    writeAtomically(target, [&](TIFF* out) {
        int index = 0;
        for (const auto& s : sources) {
            auto src = openFileSource(s);
            for (int i = 0; i < src->offsets.size(); ++i)
                writePage(out, entryFor(src, i), index++, total);
        }
        if (index != total)
            throw MirlError(err::BadImageFile, kSource,
                            QStringLiteral("A source file changed while merging"));
    });
}

QString TiffFile::reserveUniqueName(const QString& folder, const QString& prefix, const QString& extension) {
    if (!QFileInfo(folder).isDir())
        throw MirlError(mirl::err::PathNotFound, kSource, QStringLiteral("Path not found: ") + folder);
    // Eight characters before the extension where the prefix allows, as
    // stored names are expected to be.
    const int length = std::max<int>(4, 8 - int(prefix.size()));
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString name =
            prefix + randomPart(length) + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
        const QByteArray full = QFile::encodeName(folder + QLatin1Char('/') + name);
        const int fd = ::open(full.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) failErrno(errno, QStringLiteral("Cannot create a file in ") + folder);
    }
    throw MirlError(mirl::err::FileAlreadyExists, kSource,
                    QStringLiteral("No free file name left in ") + folder);
}

void TiffFile::setBeforeRenameHook(std::function<void(const QString&)> hook) {
    beforeRenameHook() = std::move(hook);
}

} // namespace mirl::imaging
