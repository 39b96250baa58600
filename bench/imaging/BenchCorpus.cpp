/*
 * Makes the benchmark corpus of bilevel A4 pages at 300 dpi and checks what merging and decoding
 * do to them. makeCorpus draws ten text pages, writes each corpus page twice, once through
 * TiffFile and once through libtiff in strips of kRowsPerStrip rows, and merges each set into one
 * file. makeDocument merges the one-strip pages, reused in turn, into a document of any length.
 * sameStrips compares a merged file's stored strips page by page with its sources, and libtiffPage
 * decodes a page with libtiff alone as a reference.
 */
#include "bench/imaging/BenchCorpus.h"

#include "platform/imaging/TiffFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <tiffio.h>

namespace mirl::bench {
namespace {

// At 300 dpi, 210 by 297 mm is 2480 by 3508 pixels.
const QSize kA4At300(2480, 3508);

// One page in strips of kRowsPerStrip rows, written by libtiff itself: our
// own writer only writes pages it codes as one strip.
void writeMultiStrip(const QString& path, const QImage& page) {
    // qFatal aborts the run, so a corpus page that cannot be written stops the bench rather than
    // leaving a gap.
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!t) qFatal("cannot write %s", qPrintable(path));
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, page.width());
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, page.height());
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // textPage gives index 1 for black, as MinIsWhite stores it.
    for (int y = 0; y < page.height(); ++y)
        TIFFWriteScanline(t, const_cast<uchar*>(page.constScanLine(y)), uint32_t(y), 0);
    TIFFWriteDirectory(t);
    TIFFClose(t);
}

QString pageName(const QString& folder, int i) {
    // Pages are numbered from 1 with three digits: i = 0 gives p001.tif and i = 41 gives p042.tif.
    return folder + QStringLiteral("/p%1.tif").arg(i + 1, 3, 10, QLatin1Char('0'));
}

} // namespace

QImage textPage(int number) {
    QImage img(kA4At300, QImage::Format_Grayscale8);
    img.fill(255);
    QPainter p(&img);
    p.setPen(Qt::black);
    QFont heading(QStringLiteral("DejaVu Serif"));
    heading.setPixelSize(70);
    p.setFont(heading);
    p.drawText(250, 320, QStringLiteral("Agreement, page %1").arg(number));
    QFont body(QStringLiteral("DejaVu Serif"));
    body.setPixelSize(42);
    p.setFont(body);
    const QString words =
        QStringLiteral("the parties agree that the lessee shall keep the premises in good repair "
                       "and return them at the end of the term ");
    for (int line = 0; line < 55; ++line)
        p.drawText(250, 480 + line * 52, words.mid((line * 7 + number) % 40, 90));
    p.end();
    // The colour table puts white at index 0 and black at index 1, matching MinIsWhite.
    QImage mono = img.convertToFormat(QImage::Format_Mono, {qRgb(255, 255, 255), qRgb(0, 0, 0)},
                                      Qt::ThresholdDither);
    // 11811 dots per metre is 300 dpi.
    mono.setDotsPerMeterX(11811);
    mono.setDotsPerMeterY(11811);
    return mono;
}

CorpusFiles makeCorpus(const QString& dir) {
    CorpusFiles c;
    const QString one = dir + QStringLiteral("/one"), multi = dir + QStringLiteral("/multi");
    for (int i = 0; i < kPages; ++i) {
        c.oneStripPages << pageName(one, i);
        c.multiStripPages << pageName(multi, i);
    }
    c.oneStrip = dir + QStringLiteral("/one.tif");
    c.multiStrip = dir + QStringLiteral("/multi.tif");
    // The multi-strip file is merged last, so its presence means a finished corpus. The path lists
    // are filled first, so this early return still gives every page.
    if (QFileInfo::exists(c.multiStrip)) return c;

    QDir().mkpath(one);
    QDir().mkpath(multi);
    QList<QImage> variants;
    for (int i = 0; i < 10; ++i)
        variants << textPage(i + 1);
    imaging::EncodeOptions g4;
    g4.xDpi = g4.yDpi = 300;
    for (int i = 0; i < kPages; ++i) {
        const QImage& page = variants[i % variants.size()];
        imaging::TiffFile single;
        single.appendImage(page, g4);
        single.saveAs(c.oneStripPages[i]);
        writeMultiStrip(c.multiStripPages[i], page);
    }
    imaging::TiffFile::merge(c.oneStripPages, c.oneStrip);
    imaging::TiffFile::merge(c.multiStripPages, c.multiStrip);
    return c;
}

QString makeDocument(const QString& dir, int pages) {
    const QString path = dir + QStringLiteral("/doc%1.tif").arg(pages);
    // Documents are kept by page count and reused on later runs.
    if (QFileInfo::exists(path)) return path;
    const CorpusFiles c = makeCorpus(dir);
    QStringList sources;
    for (int i = 0; i < pages; ++i)
        sources << c.oneStripPages[i % c.oneStripPages.size()];
    imaging::TiffFile::merge(sources, path);
    return path;
}

namespace {

// Joins a page's still-coded strip bytes. It returns empty when any read fails, which sameStrips
// counts as a mismatch.
QByteArray rawStrips(TIFF* t) {
    QByteArray all;
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
        const tmsize_t size = TIFFRawStripSize(t, s);
        QByteArray strip(qsizetype(size), Qt::Uninitialized);
        if (size < 0 || TIFFReadRawStrip(t, s, strip.data(), size) != size) return {};
        all += strip;
    }
    return all;
}

struct Tiff {
    TIFF* t;
    // t is null when libtiff cannot open the file. The destructor closes only an open handle.
    explicit Tiff(const QString& path) : t(TIFFOpen(QFile::encodeName(path).constData(), "r")) {}
    ~Tiff() {
        if (t) TIFFClose(t);
    }
};

} // namespace

QString sameStrips(const QString& file, const QStringList& pages) {
    Tiff merged(file);
    if (!merged.t) return QStringLiteral("libtiff cannot open ") + file;
    for (int i = 0; i < pages.size(); ++i) {
        // TIFFOpen already reads the first directory, so only later pages advance.
        if (i > 0 && !TIFFReadDirectory(merged.t)) return QStringLiteral("the file ends at page %1").arg(i);
        Tiff one(pages[i]);
        if (!one.t) return QStringLiteral("libtiff cannot open ") + pages[i];
        const QByteArray a = rawStrips(merged.t), b = rawStrips(one.t);
        if (a.isEmpty() || a != b) return QStringLiteral("page %1 is not the page it was made from").arg(i + 1);
    }
    // A directory after the last source means the file has extra pages.
    if (TIFFReadDirectory(merged.t)) return QStringLiteral("the file has more pages than were merged");
    return {};
}

QImage libtiffPage(const QString& file, int page) {
    Tiff f(file);
    // page counts from 1 and TIFFSetDirectory from 0, so page 1 is directory 0.
    if (!f.t || !TIFFSetDirectory(f.t, tdir_t(page - 1))) return {};
    uint32_t w = 0, h = 0;
    uint16_t bits = 1, photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(f.t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(f.t, TIFFTAG_IMAGELENGTH, &h);
    // A page without the tag reads as 1 bit, the TIFF default.
    TIFFGetFieldDefaulted(f.t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(f.t, TIFFTAG_PHOTOMETRIC, &photometric);
    if (bits != 1) return {};
    QImage out(int(w), int(h), QImage::Format_Grayscale8);
    QByteArray line(qsizetype(TIFFScanlineSize(f.t)), 0);
    for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(f.t, line.data(), y, 0) < 0) return {};
        uchar* row = out.scanLine(int(y));
        for (uint32_t x = 0; x < w; ++x) {
            // Bits run most significant first: x = 10 is bit 5 of byte 1. A set bit is black under
            // MinIsWhite and white otherwise.
            const bool one = (uchar(line[qsizetype(x / 8)]) >> (7 - x % 8)) & 1;
            row[x] = (one == (photometric == PHOTOMETRIC_MINISWHITE)) ? 0 : 255;
        }
    }
    return out;
}

} // namespace mirl::bench
