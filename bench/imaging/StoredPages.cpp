/*
 * Writes page files of generated paper in four layouts. The Current layout goes through the
 * program's TiffWriter. The other layouts open libtiff directly, generate each page with
 * paperPage, and then either code the strips themselves with libdeflate (writeStrips) or hand the
 * rows to libtiff (writeOneStrip). Both libtiff roads call setTags before writing any data, since
 * it fixes the strip height, and each page is closed with its own directory. paperDocument builds
 * a named document only when its file is absent.
 */
#include "bench/imaging/StoredPages.h"

#include "platform/imaging/TiffFile.h"

#include <QFile>
#include <QImage>

#include <libdeflate.h>
#include <tiffio.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace mirl::bench {
namespace {

using Coder = std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)>;

// Rows differenced as TIFF's horizontal predictor does.
void difference(uint8_t* row, qsizetype line, int channels) {
    // Walks right to left so that each byte subtracts its left neighbour's original value rather
    // than an already differenced one; the first `channels` bytes stay as they are. A grey row 10,
    // 12, 15 becomes 10, 2, 3.
    for (qsizetype i = line - 1; i >= channels; --i)
        row[i] = uint8_t(row[i] - row[i - channels]);
}

// The page's tags, as the program's writer sets them.
void setTags(TIFF* t, const StoredPaper& s, int page, uint32_t rows) {
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(s.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(s.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.colour ? 3 : 1);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, float(s.dpi));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, float(s.dpi));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // TIFF counts pages from 0, so page 1 of 10 is stored as 0 and 10.
    TIFFSetField(t, TIFFTAG_PAGENUMBER, uint16_t(page - 1), uint16_t(s.pages));
}

// Strips of `stripBytes` at most (a row at least), coded by libdeflate at
// `level`; at `grainLevel` after a strip that coded to more than half its
// size, when it is not 0.
void writeStrips(TIFF* t, const StoredPaper& s, int page, QByteArray rows, qsizetype stripBytes, int level,
                 int grainLevel) {
    const int channels = s.colour ? 3 : 1;
    const qsizetype line = qsizetype(s.width) * channels;
    // Whole rows per strip, at least one. For a grey 2362-wide page, 16384 / 2362 gives 6 rows
    // (14172 bytes); in colour a line is 7086 bytes, giving 2 rows.
    const auto perStrip = uint32_t(std::max<qsizetype>(1, stripBytes / line));
    setTags(t, s, page, perStrip);
    const Coder coder(libdeflate_alloc_compressor(level), libdeflate_free_compressor);
    // When grainLevel is 0 this coder is made at `level` but never chosen, since `grainy` then
    // stays false.
    const Coder grain(libdeflate_alloc_compressor(grainLevel ? grainLevel : level), libdeflate_free_compressor);
    auto* data = reinterpret_cast<uint8_t*>(rows.data());
    // `rows` is held by value, so the whole page is differenced in place before any strip is
    // coded.
    for (int y = 0; y < s.height; ++y)
        difference(data + qsizetype(y) * line, line, channels);
    // Sized for a full strip; the last, shorter strip fits as well.
    std::vector<uint8_t> coded(libdeflate_zlib_compress_bound(coder.get(), size_t(line) * perStrip));
    bool grainy = false;
    for (uint32_t y = 0, strip = 0; y < uint32_t(s.height); y += perStrip, ++strip) {
        // The last strip may be short: 2362 rows at 6 per strip leave 4 rows for strip 393.
        const size_t n = size_t(line) * std::min(perStrip, uint32_t(s.height) - y);
        const size_t size = libdeflate_zlib_compress(grainy ? grain.get() : coder.get(), data + y * line, n,
                                                     coded.data(), coded.size());
        // This strip's ratio picks the coder for the next one. If it coded to more than half of
        // `n`, the next strip uses grainLevel; otherwise it falls back to `level`.
        grainy = grainLevel && size * 2 > n;
        // libdeflate returns 0 when the output does not fit in `coded`, so that is treated as a
        // failed write.
        if (size == 0 || TIFFWriteRawStrip(t, strip, coded.data(), tmsize_t(size)) < 0)
            qFatal("cannot write a strip");
    }
}

// One strip, rows handed to libtiff, which codes them with the predictor at
// its own level.
void writeOneStrip(TIFF* t, const StoredPaper& s, int page, QByteArray rows) {
    setTags(t, s, page, uint32_t(s.height));
    const qsizetype line = qsizetype(s.width) * (s.colour ? 3 : 1);
    for (int y = 0; y < s.height; ++y)
        if (TIFFWriteScanline(t, rows.data() + qsizetype(y) * line, uint32_t(y), 0) < 0)
            qFatal("cannot write a row");
}

} // namespace

void writeStoredPaper(const QString& path, const StoredPaper& s) {
    // Removed first so that the page file is written afresh, not added to.
    QFile::remove(path);
    if (s.layout == Layout::Current) {
        imaging::EncodeOptions opt;
        opt.colour = s.colour ? imaging::EncodeOptions::Colour::Rgb : imaging::EncodeOptions::Colour::Gray;
        opt.compression = imaging::compression::AdobeDeflate;
        if (!s.colour) opt.photometric = imaging::photometric::MinIsBlack;
        opt.xDpi = opt.yDpi = s.dpi;
        imaging::TiffWriter out(path, s.pages);
        for (int n = 1; n <= s.pages; ++n) {
            QByteArray rows = paperPage(s.paper, s.colour, s.width, s.height, n);
            // The stride is width times channels, so the rows are packed with no padding, as
            // paperPage gives them.
            QImage page(reinterpret_cast<uchar*>(rows.data()), s.width, s.height,
                        qsizetype(s.width) * (s.colour ? 3 : 1),
                        s.colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
            out.addImage(std::move(page), opt);
        }
        // Runs once, after all pages have been added.
        out.commit();
        return;
    }
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!t) qFatal("cannot write %s", qPrintable(path));
    for (int n = 1; n <= s.pages; ++n) {
        QByteArray rows = paperPage(s.paper, s.colour, s.width, s.height, n);
        switch (s.layout) {
        case Layout::Strips16K:
            // 16 KB strips at level 2, with level 1 for any strip after one that coded poorly.
            writeStrips(t, s, n, std::move(rows), 16 << 10, 2, 1);
            break;
        case Layout::Strips256K:
            // About 256 KB strips at level 6 throughout; a grain level of 0 turns the switch off.
            writeStrips(t, s, n, std::move(rows), 256 << 10, 6, 0);
            break;
        default:
            writeOneStrip(t, s, n, std::move(rows));
            break;
        }
        // Each page ends its directory here, so the next page's tags start a new one.
        if (!TIFFWriteDirectory(t)) qFatal("cannot write a page of %s", qPrintable(path));
    }
    TIFFClose(t);
}

namespace {
// Ten pages of 200 x 200 mm at 300 dpi; A4 at 600 and 300 dpi in colour,
// as many pages as make a document of about 1.7 GB and 1 GB of samples.
constexpr int k200mm = int(200 / 25.4 * 300);
// Ten square 300 dpi pages of 2362 pixels a side (200 / 25.4 × 300 = 2362.2, truncated).
constexpr StoredPaper square(Paper paper, bool colour, Layout layout) {
    return {paper, colour, k200mm, k200mm, 300, 10, layout};
}
} // namespace

// Each name becomes the document's file name in paperDocument.
const PaperDocument kPaperDocuments[] = {
    {"GreyMildNoise", square(Paper::MildNoise, false, Layout::Current)},
    {"GreyNoisyText", square(Paper::NoisyText, false, Layout::Current)},
    {"ColourMildNoise", square(Paper::MildNoise, true, Layout::Current)},
    {"ColourNoisyText", square(Paper::NoisyText, true, Layout::Current)},
    {"GreyMildNoise16K", square(Paper::MildNoise, false, Layout::Strips16K)},
    {"GreyNoisyText16K", square(Paper::NoisyText, false, Layout::Strips16K)},
    {"ColourMildNoise16K", square(Paper::MildNoise, true, Layout::Strips16K)},
    {"ColourNoisyText16K", square(Paper::NoisyText, true, Layout::Strips16K)},
    {"GreyNoisyText256K", square(Paper::NoisyText, false, Layout::Strips256K)},
    {"ColourNoisyText256K", square(Paper::NoisyText, true, Layout::Strips256K)},
    {"GreyMildNoiseOneStrip", square(Paper::MildNoise, false, Layout::OneStrip)},
    {"GreyNoisyTextOneStrip", square(Paper::NoisyText, false, Layout::OneStrip)},
    {"ColourMildNoiseOneStrip", square(Paper::MildNoise, true, Layout::OneStrip)},
    {"ColourNoisyTextOneStrip", square(Paper::NoisyText, true, Layout::OneStrip)},
    {"ColourA4At600", {Paper::MildNoise, true, 4960, 7016, 600, 16, Layout::Current}},
    {"ColourA4At300", {Paper::MildNoise, true, 2480, 3508, 300, 40, Layout::Current}},
};
const int kPaperDocumentCount = int(std::size(kPaperDocuments));

QString paperDocument(const QString& dir, const PaperDocument& d) {
    // The file name is the document's name, so an existing file from an earlier run is reused as
    // it stands.
    const QString path = dir + u'/' + QString::fromUtf8(d.name) + QStringLiteral(".tif");
    if (!QFile::exists(path)) {
        // Written under a ".part" name and renamed only once complete, so a run stopped by qFatal
        // mid-write leaves no file at `path` for a later run to reuse.
        const QString part = path + QStringLiteral(".part");
        writeStoredPaper(part, d.paper);
        if (!QFile::rename(part, path)) qFatal("cannot write %s", qPrintable(path));
    }
    return path;
}

} // namespace mirl::bench
