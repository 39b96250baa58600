/*
 * Reads a TIFF page's samples as stored into one packed buffer, turns or mirrors that buffer,
 * writes changed pixels back in the page's own colour model, and codes the buffer as a new page.
 * readSamples decodes strips or tiles into a Samples and then applies the orientation tag through
 * turnedSamples and mirroredSamples, so the buffer is upright. burnIntoSamples edits that upright
 * buffer in place. writeSamples then writes it as a single top-left strip, copying the source
 * page's tags from the same open TIFF.
 */
#include "platform/imaging/PageSamples.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace mirl::imaging::detail {

namespace {

// Rows are rounded up to whole bytes: a width of 10 at 1 bit takes (10 + 7) / 8 = 2 bytes. The
// buffer starts zeroed, which remap's sub-byte path needs because it only ORs bits in.
Samples blank(int w, int h, int bitsPerPixel) {
    Samples s;
    s.width = w;
    s.height = h;
    s.bitsPerPixel = bitsPerPixel;
    s.bytesPerLine = (qsizetype(w) * bitsPerPixel + 7) / 8;
    s.data = QByteArray(s.bytesPerLine * h, '\0');
    return s;
}

// A new page of w x h whose pixel (x, y) is the pixel from(x, y) of `s`.
template <class From> Samples remap(const Samples& s, int w, int h, From from) {
    // Whole-byte depths copy bitsPerPixel / 8 bytes per pixel; depths of 1, 2 or 4 bits go through
    // the bit path instead.
    Samples d = blank(w, h, s.bitsPerPixel);
    const int bytes = s.bitsPerPixel / 8;
    const int bits = s.bitsPerPixel;
    for (int y = 0; y < h; ++y) {
        uchar* out = d.line(y);
        for (int x = 0; x < w; ++x) {
            const auto [sx, sy] = from(x, y);
            const uchar* in = s.line(sy);
            if (bytes > 0) {
                std::memcpy(out + qsizetype(x) * bytes, in + qsizetype(sx) * bytes, size_t(bytes));
            } else {
                const int perByte = 8 / bits;
                const uint mask = (1u << bits) - 1;
                // Pixels are packed from the high bit down. With 2 bits, four fit a byte, so sx =
                // 5 sits in byte 1 at shift 8 - 2 - 1 * 2 = 4.
                const uint v = (in[sx / perByte] >> (8 - bits - (sx % perByte) * bits)) & mask;
                out[x / perByte] |= uchar(v << (8 - bits - (x % perByte) * bits));
            }
        }
    }
    return d;
}

// Upright as the decoded page is (see the orientation tag's meanings).
Samples upright(const Samples& s, uint16_t orientation) {
    // Uses the same case-by-case mapping as the codec's decoded-image orientation, so these
    // samples line up with the decoded page. Top-left and unknown values return the samples as
    // they are.
    switch (orientation) {
    case ORIENTATION_TOPRIGHT:
        return mirroredSamples(s, true, false);
    case ORIENTATION_BOTRIGHT:
        return mirroredSamples(s, true, true);
    case ORIENTATION_BOTLEFT:
        return mirroredSamples(s, false, true);
    case ORIENTATION_LEFTTOP:
        return mirroredSamples(turnedSamples(s, 90), true, false);
    case ORIENTATION_RIGHTTOP:
        return turnedSamples(s, 90);
    case ORIENTATION_RIGHTBOT:
        return mirroredSamples(turnedSamples(s, 270), true, false);
    case ORIENTATION_LEFTBOT:
        return turnedSamples(s, 270);
    default:
        return s;
    }
}

// Counts the colour samples per pixel before any extra samples. Zero marks a model burnIntoSamples
// refuses. YCbCr counts 3 because readSamples has the codec hand it out as RGB.
int colourSamples(int photometric) {
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_PALETTE:
        return 1;
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_YCBCR: // read as RGB
        return 3;
    default:
        return 0;
    }
}

// Sets the tag on `out` only when `in` has it. T must be the type libtiff returns for that tag.
template <class T> void copyTag(TIFF* in, TIFF* out, ttag_t tag) {
    T v{};
    if (TIFFGetField(in, tag, &v)) TIFFSetField(out, tag, v);
}

} // namespace

std::optional<Samples> readSamples(TIFF* t, const PageInfo& info, qint64 maxBytes) {
    if (info.compression == COMPRESSION_OJPEG || info.width <= 0 || info.height <= 0) return std::nullopt;
    uint16_t planar = PLANARCONFIG_CONTIG;
    // A page without the tag reads as contiguous. A page with one sample per pixel is laid out the
    // same either way, so it passes the check below.
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    if (planar != PLANARCONFIG_CONTIG && info.samplesPerPixel > 1) return std::nullopt;
    if (info.photometric == PHOTOMETRIC_YCBCR) {
        if (info.compression != COMPRESSION_JPEG) return std::nullopt;
        // With this mode the JPEG codec returns RGB, so the buffer holds three 8-bit samples per
        // pixel.
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    const int bits = info.bitsPerSample * info.samplesPerPixel;
    // Accepts 1, 2 or 4 bits, or whole bytes: 24 passes, while 3 or 12 do not.
    if (bits <= 0 || bits > 256 || !(bits == 1 || bits == 2 || bits == 4 || bits % 8 == 0))
        return std::nullopt;
    // The size is checked before blank allocates, so an oversized page is refused without
    // allocating it.
    if ((qint64(info.width) * bits + 7) / 8 * info.height > maxBytes) return std::nullopt;
    Samples s = blank(info.width, info.height, bits);
    if (!info.tiled) {
        // The decoded line must match our packed row exactly, since strips are read straight into
        // the buffer's rows.
        if (TIFFScanlineSize64(t) != uint64_t(s.bytesPerLine)) return std::nullopt;
        uint32_t rows = 0;
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rows);
        // Zero, or more rows than the page has, means the whole page is one strip.
        if (rows == 0 || rows > uint32_t(info.height)) rows = uint32_t(info.height);
        const uint32_t strips = TIFFNumberOfStrips(t);
        // With 16 rows per strip and a height of 40, the strips start at rows 0, 16 and 32 and
        // hold 16, 16 and 8 rows.
        for (uint32_t i = 0; i < strips && qint64(i) * rows < info.height; ++i) {
            const int first = int(i * rows);
            const int n = std::min<int>(int(rows), info.height - first);
            if (TIFFReadEncodedStrip(t, i, s.line(first), tmsize_t(n) * s.bytesPerLine) < 0)
                return std::nullopt;
        }
    } else {
        uint32_t tw = 0, th = 0;
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
        const tmsize_t tileRow = TIFFTileRowSize(t);
        const tmsize_t tileSize = TIFFTileSize(t);
        // A single tile must also fit within maxBytes before the tile buffer is allocated.
        if (tw == 0 || th == 0 || tileRow <= 0 || tileSize <= 0 || tileSize > maxBytes) return std::nullopt;
        std::vector<uchar> tile(size_t(tileSize), 0);
        for (uint32_t y0 = 0; y0 < uint32_t(info.height); y0 += th) {
            for (uint32_t x0 = 0; x0 < uint32_t(info.width); x0 += tw) {
                if (TIFFReadTile(t, tile.data(), x0, y0, 0, 0) < 0) return std::nullopt;
                const int n = std::min<int>(int(th), info.height - int(y0));
                const qsizetype at = qsizetype(x0) * bits / 8;
                // Clips the right-hand tiles to the page width. At 8 bits, a width of 100 and
                // 64-wide tiles, the second tile is at byte 64 and takes 36 bytes.
                const qsizetype take = std::min<qsizetype>(
                    (qsizetype(std::min<uint32_t>(tw, uint32_t(info.width) - x0)) * bits + 7) / 8,
                    s.bytesPerLine - at);
                // Tile rows are tileRow bytes apart in the tile buffer. Tiles at the bottom give
                // only their n rows that lie on the page.
                for (int r = 0; r < n; ++r)
                    std::memcpy(s.line(int(y0) + r) + at, tile.data() + qsizetype(r) * tileRow, size_t(take));
            }
        }
    }
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
    return upright(s, orientation);
}

Samples turnedSamples(const Samples& s, int degrees) {
    const int w = s.width, h = s.height;
    // Normalises the angle first, so -90 acts as 270. Any angle other than 90, 180 or 270 returns
    // the samples unmoved.
    switch (((degrees % 360) + 360) % 360) {
    case 90:
        // The output is h wide and w tall. Output (h - 1, 0) reads source (0, 0), so the top-left
        // corner moves to the top-right, which is a clockwise turn.
        return remap(s, h, w, [h](int x, int y) { return std::pair{y, h - 1 - x}; });
    case 180:
        return remap(s, w, h, [w, h](int x, int y) { return std::pair{w - 1 - x, h - 1 - y}; });
    case 270:
        return remap(s, h, w, [w](int x, int y) { return std::pair{w - 1 - y, x}; });
    default:
        return s;
    }
}

Samples mirroredSamples(const Samples& s, bool leftRight, bool topBottom) {
    // With no flip requested, the samples come back unmoved.
    if (!leftRight && !topBottom) return s;
    const int w = s.width, h = s.height;
    return remap(s, w, h, [=](int x, int y) {
        return std::pair{leftRight ? w - 1 - x : x, topBottom ? h - 1 - y : y};
    });
}

bool burnIntoSamples(Samples& s, TIFF* in, const PageInfo& info, const QImage& before, const QImage& after) {
    uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLEFORMAT, &format);
    const int bps = info.bitsPerSample;
    const int spp = info.samplesPerPixel;
    const int colours = colourSamples(info.photometric);
    // Only unsigned integer samples of 1, 2, 4, 8 or 16 bits are written, and the page must have
    // at least as many samples as its colour model needs.
    if (format != SAMPLEFORMAT_UINT || !(bps == 1 || bps == 2 || bps == 4 || bps == 8 || bps == 16) ||
        colours == 0 || spp < colours)
        return false;
    // `before` must match the upright buffer's size, as the decoded page does.
    if (before.size() != QSize(s.width, s.height) || after.size() != before.size()) return false;
    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    // Without the tag, extraCount stays 0 and no alpha is written.
    TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);

    QList<QRgb> palette;
    if (info.photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (bps > 8 || !TIFFGetField(in, TIFFTAG_COLORMAP, &r, &g, &b)) return false;
        const int n = 1 << bps;
        // Some writers store 8-bit colour values (as the page is read).
        bool eightBit = true;
        // If every palette entry is below 256, the values are taken as 8-bit; otherwise each
        // value's high byte is used.
        for (int i = 0; i < n && eightBit; ++i)
            eightBit = r[i] < 256 && g[i] < 256 && b[i] < 256;
        for (int i = 0; i < n; ++i)
            palette.append(eightBit ? qRgb(r[i], g[i], b[i]) : qRgb(r[i] >> 8, g[i] >> 8, b[i] >> 8));
    }
    const uint max = (1u << bps) - 1;
    // Maps an 8-bit value to the sample range with rounding: at 4 bits, 128 becomes (128 * 15 +
    // 127) / 255 = 8. At 16 bits, multiplying by 257 maps 255 to 65535.
    const auto scaled = [&](int c8) { return bps == 16 ? uint(c8) * 257 : (uint(c8) * max + 127) / 255; };
    // Chooses by squared RGB distance, ignoring alpha. On a tie, the lowest index wins.
    const auto nearest = [&](QRgb c) {
        int best = 0;
        long bestDistance = -1;
        for (int i = 0; i < palette.size(); ++i) {
            const long dr = qRed(c) - qRed(palette[i]), dg = qGreen(c) - qGreen(palette[i]),
                       db = qBlue(c) - qBlue(palette[i]);
            const long dist = dr * dr + dg * dg + db * db;
            if (bestDistance < 0 || dist < bestDistance) {
                best = i;
                bestDistance = dist;
            }
        }
        return uint(best);
    };
    // 16-bit samples go in host byte order. Sub-byte samples clear their field before ORing in the
    // value: at 2 bits, sample index 5 is bit 10, so byte 1 at shift 4.
    const auto put = [&](uchar* line, int x, int sample, uint v) {
        const qint64 index = qint64(x) * spp + sample;
        if (bps == 16) {
            const uint16_t w = uint16_t(v);
            std::memcpy(line + index * 2, &w, 2);
        } else if (bps == 8) {
            line[index] = uchar(v);
        } else {
            const qint64 bit = index * bps;
            const int shift = 8 - bps - int(bit % 8);
            uchar& byte = line[bit / 8];
            byte = uchar((byte & ~(max << shift)) | (v << shift));
        }
    };

    // Both images are compared as ARGB32 pixels, so any format difference between them does not
    // count as a change.
    const QImage was = before.convertToFormat(QImage::Format_ARGB32);
    const QImage now = after.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < s.height; ++y) {
        const QRgb* a = reinterpret_cast<const QRgb*>(was.constScanLine(y));
        const QRgb* b = reinterpret_cast<const QRgb*>(now.constScanLine(y));
        uchar* line = s.line(y);
        for (int x = 0; x < s.width; ++x) {
            // Pixels left unchanged by the marks keep their stored samples bit for bit.
            if (a[x] == b[x]) continue;
            const QRgb c = b[x];
            switch (info.photometric) {
            case PHOTOMETRIC_MINISWHITE:
                // In MinIsWhite, 0 is white, so the scaled grey is inverted.
                put(line, x, 0, max - scaled(qGray(c)));
                break;
            case PHOTOMETRIC_MINISBLACK:
                put(line, x, 0, scaled(qGray(c)));
                break;
            case PHOTOMETRIC_PALETTE:
                put(line, x, 0, nearest(c));
                break;
            // RGB pages, and YCbCr pages read as RGB, take three colour samples.
            default:
                put(line, x, 0, scaled(qRed(c)));
                put(line, x, 1, scaled(qGreen(c)));
                put(line, x, 2, scaled(qBlue(c)));
                break;
            }
            // Alpha is written only to extra samples typed as alpha, and only to those the pixel
            // actually has.
            for (int e = 0; e < extraCount && colours + e < spp; ++e)
                if (extraTypes[e] == EXTRASAMPLE_ASSOCALPHA || extraTypes[e] == EXTRASAMPLE_UNASSALPHA)
                    put(line, x, colours + e, scaled(qAlpha(c)));
        }
    }
    return true;
}

bool writeSamples(TIFF* in, TIFF* out, const PageInfo& info, const Samples& s, bool swapResolution) {
    int compression = info.compression;
    // Falls back to LZW when the page's codec is not built in, or when JPEG is asked for at a
    // depth other than 8 bits.
    if (!TIFFIsCODECConfigured(uint16_t(compression)) ||
        (compression == COMPRESSION_JPEG && info.bitsPerSample != 8))
        compression = COMPRESSION_LZW;
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, uint32_t(s.width));
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, uint32_t(s.height));
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, uint16_t(info.bitsPerSample));
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, uint16_t(info.samplesPerPixel));
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_COMPRESSION, uint16_t(compression));
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, uint16_t(info.photometric));
    // JPEG data has no bit order of its own.
    if (compression != COMPRESSION_JPEG) TIFFSetField(out, TIFFTAG_FILLORDER, uint16_t(info.fillOrder));
    // The samples are already upright, so the new page is always written top-left.
    TIFFSetField(out, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // The whole page is written as one strip, which matches the single TIFFWriteEncodedStrip call
    // at the end.
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, uint32_t(s.height));
    copyTag<uint32_t>(in, out, TIFFTAG_SUBFILETYPE);
    for (ttag_t tag : {TIFFTAG_SAMPLEFORMAT, TIFFTAG_THRESHHOLDING, TIFFTAG_INKSET, TIFFTAG_MINSAMPLEVALUE,
                       TIFFTAG_MAXSAMPLEVALUE})
        copyTag<uint16_t>(in, out, tag);
    copyTag<float>(in, out, TIFFTAG_XPOSITION);
    copyTag<float>(in, out, TIFFTAG_YPOSITION);
    if (info.resolutionUnit > 0) {
        const double x = swapResolution ? info.yResolution : info.xResolution;
        const double y = swapResolution ? info.xResolution : info.yResolution;
        TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, uint16_t(info.resolutionUnit));
        if (x > 0) TIFFSetField(out, TIFFTAG_XRESOLUTION, float(x));
        if (y > 0) TIFFSetField(out, TIFFTAG_YRESOLUTION, float(y));
    }
    // Predictor and fax options are copied only when the page keeps its own compression, since
    // another codec would misread them.
    if (compression == info.compression) {
        switch (compression) {
        case COMPRESSION_LZW:
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            copyTag<uint16_t>(in, out, TIFFTAG_PREDICTOR);
            break;
        case COMPRESSION_CCITTFAX3:
            copyTag<uint32_t>(in, out, TIFFTAG_GROUP3OPTIONS);
            break;
        case COMPRESSION_CCITTFAX4:
            copyTag<uint32_t>(in, out, TIFFTAG_GROUP4OPTIONS);
            break;
        default:
            break;
        }
    }
    if (compression == COMPRESSION_JPEG) {
        TIFFSetField(out, TIFFTAG_JPEGQUALITY, 90);
        // The subsampling is copied, defaulting to 2 by 2. RGB mode has the codec take the RGB
        // buffer readSamples made and store it as YCbCr.
        if (info.photometric == PHOTOMETRIC_YCBCR) {
            uint16_t h = 2, v = 2;
            TIFFGetFieldDefaulted(in, TIFFTAG_YCBCRSUBSAMPLING, &h, &v);
            TIFFSetField(out, TIFFTAG_YCBCRSUBSAMPLING, h, v);
            TIFFSetField(out, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
    }
    {
        uint16_t count = 0;
        uint16_t* types = nullptr;
        // Copying the extra sample types keeps alpha samples meaning alpha on the new page.
        if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &count, &types) && count)
            TIFFSetField(out, TIFFTAG_EXTRASAMPLES, count, types);
    }
    {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (info.photometric == PHOTOMETRIC_PALETTE && TIFFGetField(in, TIFFTAG_COLORMAP, &r, &g, &b))
            TIFFSetField(out, TIFFTAG_COLORMAP, r, g, b);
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
        copyTag<char*>(in, out, tag);
    // A coder may work in the buffer it is given: a copy of our own.
    QByteArray data(s.data.constData(), s.data.size());
    // Codes the whole buffer as strip 0; the result is true unless libtiff reports an error.
    return TIFFWriteEncodedStrip(out, 0, data.data(), tmsize_t(data.size())) >= 0;
}

} // namespace mirl::imaging::detail
