// The codec: pages decoded to images, images coded as pages of ours, and
// pages edited on their samples as stored.

#include "platform/imaging/TiffInternal.h"

#include "platform/imaging/PageSamples.h"
#include "platform/imaging/Predictor.h"

#include "platform/base/MirlError.h"

#include <QTransform>

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace mirl::imaging {

namespace detail {

namespace {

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

} // namespace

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

namespace {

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

} // namespace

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
        fail(err::BadImageFile,
             QStringLiteral("Page %1 of %2 is too large to show").arg(dir + 1).arg(src.name));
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

namespace {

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

// The compression a page of `colour` is written with, from the one asked
// for (0: the usual one).
int compressionFor(EncodeOptions::Colour colour, int asked) {
    int comp = asked;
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
    return comp;
}

// The image as its rows are written, with how they read.
struct PagePixels {
    QImage img;
    int photo = 0;
    int bps = 8;
    int spp = 1;
    bool alpha = false;
};

PagePixels pixelsFor(const QImage& image, EncodeOptions::Colour colour, int comp, int photometric) {
    PagePixels p;
    p.photo = photometric;
    switch (colour) {
    case EncodeOptions::Colour::Bilevel: {
        p.img = image.convertToFormat(QImage::Format_Mono, bilevelTable(), Qt::ThresholdDither);
        if (p.photo != PHOTOMETRIC_MINISBLACK) p.photo = PHOTOMETRIC_MINISWHITE;
        // Our table holds white at 0 and black at 1, as MinIsWhite wants.
        if (p.photo == PHOTOMETRIC_MINISBLACK) p.img.invertPixels();
        p.bps = 1;
        break;
    }
    case EncodeOptions::Colour::Gray:
        p.img = image.convertToFormat(QImage::Format_Grayscale8);
        if (p.photo != PHOTOMETRIC_MINISWHITE) p.photo = PHOTOMETRIC_MINISBLACK;
        if (p.photo == PHOTOMETRIC_MINISWHITE) p.img.invertPixels();
        break;
    case EncodeOptions::Colour::Palette:
        p.img = image;
        p.photo = PHOTOMETRIC_PALETTE;
        break;
    default:
        p.alpha = image.hasAlphaChannel() && comp != COMPRESSION_JPEG;
        p.img = image.convertToFormat(p.alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        p.photo = comp == COMPRESSION_JPEG ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB;
        p.spp = p.alpha ? 4 : 3;
        break;
    }
    return p;
}

bool predicted(const PagePixels& p, int comp) {
    return (comp == COMPRESSION_LZW || comp == COMPRESSION_ADOBE_DEFLATE || comp == COMPRESSION_DEFLATE) &&
           p.bps == 8 && p.photo != PHOTOMETRIC_PALETTE;
}

bool deflateStrips(const PagePixels& p, int comp) {
    return predicted(p, comp) && comp != COMPRESSION_LZW;
}

// Rows a strip holds: a Deflate page with the predictor is cut in strips of
// at least 32 KB, the fewest rows that hold that (see writeDeflateStrips);
// any other page is one strip, as G4 and JPEG pages are taken whole.
uint32_t stripRows(const PagePixels& p, int comp) {
    const uint32_t h = uint32_t(p.img.height());
    if (!deflateStrips(p, comp)) return h;
    const qint64 line = std::max<qint64>(qint64(p.img.width()) * p.spp, 1);
    return uint32_t(std::clamp<qint64>(((32 << 10) + line - 1) / line, 1, std::max<qint64>(h, 1)));
}

using Compressor = std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)>;

// Deflate a strip at a time, as libtiff reads it: each strip's rows
// differenced (the predictor) or copied into a buffer that stays in the
// cache, then coded whole by libdeflate, the caller's rows untouched. One
// pass over the page where libtiff would copy it, difference the copy and
// hand it to zlib row by row.
//
// A scanned page is paper: its grain leaves matches of a few bytes that
// cost more than the bytes they stand for, and the predictor makes grain of
// a few levels into more. The first strip is coded both ways, and the page
// is stored the way that codes it smaller. Level 2 with strips of at least
// 32 KB codes such a page within a few hundredths of libtiff's level 6 with
// the predictor in its strips of 8 KB (a row of colour at 600 dpi), in half
// the time, and clean pages (runs) smaller and faster; its search slows
// down as strips grow past the cache. A strip that codes to more than half
// its size is grain, which its search cannot shorten: the strips after it
// are coded at level 1, which codes grain as small in two thirds of the
// time, until one codes smaller again.
bool writeDeflateStrips(TIFF* out, const PagePixels& p, uint32_t rows,
                        const std::function<bool()>& keepGoing) {
    const auto line = size_t(p.img.width()) * size_t(p.spp);
    const auto spp = size_t(p.spp);
    const uint32_t h = uint32_t(p.img.height());
    const Compressor coder(libdeflate_alloc_compressor(2), libdeflate_free_compressor);
    const Compressor grain(libdeflate_alloc_compressor(1), libdeflate_free_compressor);
    if (!coder || !grain) return false;
    bool grainy = false;
    bool predict = true;
    std::vector<uchar> strip(line * rows);
    std::vector<uchar> coded(libdeflate_zlib_compress_bound(coder.get(), strip.size()));
    std::vector<uchar> other;
    // Rows y to y + n into the strip, differenced or as they are.
    const auto fill = [&](uint32_t y, uint32_t n, bool differenced) {
        for (uint32_t r = 0; r < n; ++r) {
            const uchar* from = p.img.constScanLine(int(y + r));
            uchar* to = strip.data() + r * line;
            if (differenced)
                differenceRow(from, to, line, spp);
            else
                std::memcpy(to, from, line);
        }
    };
    for (uint32_t y = 0; y < h; y += rows) {
        if (keepGoing && !keepGoing()) return false;
        const uint32_t n = std::min(rows, h - y);
        fill(y, n, predict);
        size_t size = libdeflate_zlib_compress(grainy ? grain.get() : coder.get(), strip.data(), line * n,
                                               coded.data(), coded.size());
        if (y == 0) {
            fill(0, n, false);
            other.resize(coded.size());
            const size_t plain =
                libdeflate_zlib_compress(coder.get(), strip.data(), line * n, other.data(), other.size());
            if (plain != 0 && plain < size) {
                predict = false;
                size = plain;
                coded.swap(other);
                if (!TIFFSetField(out, TIFFTAG_PREDICTOR, PREDICTOR_NONE)) return false;
            }
        }
        grainy = size * 2 > line * n;
        if (size == 0 || TIFFWriteRawStrip(out, y / rows, coded.data(), tmsize_t(size)) < 0) return false;
    }
    return true;
}

// The page's tags: its size and layout, compression, colours and
// resolution (as asked, else the image's own).
void setPageTags(TIFF* out, const PagePixels& p, int comp, const EncodeOptions& opt, const QImage& image) {
    const uint32_t h = uint32_t(p.img.height());
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, uint32_t(p.img.width()));
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, p.bps);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, p.spp);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_COMPRESSION, comp);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, p.photo);
    // JPEG data has no bit order of its own.
    TIFFSetField(out, TIFFTAG_FILLORDER,
                 opt.fillOrder == FILLORDER_LSB2MSB && comp != COMPRESSION_JPEG ? FILLORDER_LSB2MSB
                                                                                : FILLORDER_MSB2LSB);
    TIFFSetField(out, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, stripRows(p, comp));
    if (p.alpha) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(out, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (p.photo == PHOTOMETRIC_PALETTE) {
        std::vector<uint16_t> r(256, 0), g(256, 0), b(256, 0);
        const auto table = p.img.colorTable();
        for (int i = 0; i < table.size() && i < 256; ++i) {
            r[size_t(i)] = uint16_t(qRed(table[i]) * 257);
            g[size_t(i)] = uint16_t(qGreen(table[i]) * 257);
            b[size_t(i)] = uint16_t(qBlue(table[i]) * 257);
        }
        TIFFSetField(out, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    if (comp == COMPRESSION_JPEG) {
        TIFFSetField(out, TIFFTAG_JPEGQUALITY, qBound(1, opt.jpegQuality, 100));
        if (p.photo == PHOTOMETRIC_YCBCR) TIFFSetField(out, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (predicted(p, comp)) TIFFSetField(out, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);

    if (opt.resolutionUnit >= 0) {
        setResolution(out, opt.resolutionUnit, opt.xResolution, opt.yResolution);
    } else {
        const double xDpi = opt.xDpi > 0 ? opt.xDpi : dpiOf(image.dotsPerMeterX());
        const double yDpi = opt.yDpi > 0 ? opt.yDpi : dpiOf(image.dotsPerMeterY());
        if (xDpi > 0 && yDpi > 0) setResolution(out, RESUNIT_INCH, xDpi, yDpi);
    }
}

// What libtiff holds of a page's coded bytes before they go out through
// its stream (by default a whole strip, which for a page in one strip is
// the page).
constexpr tmsize_t kCodedChunk = 256 << 10;

} // namespace

bool codePage(TIFF* out, QImage image, const EncodeOptions& opt, bool givenUp,
              const std::function<bool()>& keepGoing) {
    auto colour = opt.colour == EncodeOptions::Colour::FromImage ? colourOf(image) : opt.colour;
    if (colour == EncodeOptions::Colour::Palette && image.format() != QImage::Format_Indexed8)
        colour = EncodeOptions::Colour::Rgb;
    const int comp = compressionFor(colour, opt.compression);
    PagePixels pixels = pixelsFor(image, colour, comp, opt.photometric);
    setPageTags(out, pixels, comp, opt, image);
    lastTiffError.clear();
    if (TIFFWriteBufferSetup(out, nullptr, kCodedChunk) != 1) return false;
    if (deflateStrips(pixels, comp))
        return writeDeflateStrips(out, pixels, stripRows(pixels, comp), keepGoing);
    // Row by row, in the rows themselves where they are ours alone
    // (converted here, or given up), else in a copy of each, as the
    // caller's pixels must stay as they are.
    const bool ours = (givenUp || pixels.img.constBits() != image.constBits());
    image = QImage();
    const bool inPlace = ours && pixels.img.isDetached();
    std::vector<uchar> row(inPlace ? 0 : size_t(pixels.img.bytesPerLine()));
    const uint32_t h = uint32_t(pixels.img.height());
    for (uint32_t y = 0; y < h; ++y) {
        if (keepGoing && !keepGoing()) return false;
        uchar* line = row.data();
        if (inPlace)
            line = pixels.img.scanLine(int(y));
        else
            std::memcpy(line, pixels.img.constScanLine(int(y)), row.size());
        if (TIFFWriteScanline(out, line, y, 0) < 0) return false;
    }
    return true;
}

std::shared_ptr<Source> encode(QImage image, const EncodeOptions& opt, bool givenUp) {
    initLibTiff();
    if (image.isNull())
        throw MirlError(mirl::err::InvalidProcedureCall, kTiffInternalSource,
                        QStringLiteral("No image to write"));
    MemStream mem;
    TIFF* out = memOpen(&mem, "w");
    if (!out) fail(err::WriteFailed, QStringLiteral("Cannot start a page"));
    const bool ok = codePage(out, std::move(image), opt, givenUp, {}) && TIFFWriteDirectory(out);
    TIFFClose(out);
    if (!ok) fail(err::WriteFailed, QStringLiteral("Cannot encode a page"));
    return openMemorySource(std::move(mem.data));
}

std::shared_ptr<Source> rewritten(const Source& src, int dir, const PageInfo& info,
                                  const std::function<bool(detail::Samples&, TIFF*)>& edit,
                                  bool swapResolution) {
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

} // namespace detail

using namespace detail;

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

EncodedPage encodePageInPlace(QImage&& image, const EncodeOptions& options) {
    EncodedPage page;
    page.src_ = encode(std::exchange(image, QImage()), options, true);
    return page;
}

} // namespace mirl::imaging
