#pragma once
// Small page images and files for the imaging tests.

#include "platform/imaging/TiffFile.h"

#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTransform>

#include <gtest/gtest.h>
#include <ostream>
#include <tiffio.h>

namespace mirl::imaging::test {

// A bilevel page whose black pixels depend on `seed`, so pages tell apart.
inline QImage bilevelPage(int seed, int w = 120, int h = 90, int dpi = 200) {
    QImage img(w, h, QImage::Format_Mono);
    img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    img.fill(0);
    QRandomGenerator rng(quint32(seed) + 1);
    for (int i = 0; i < w * h / 10; ++i)
        img.setPixel(rng.bounded(w), rng.bounded(h), 1);
    img.setDotsPerMeterX(qRound(dpi / 0.0254));
    img.setDotsPerMeterY(qRound(dpi / 0.0254));
    return img;
}

inline QImage colourPage(int seed, int w = 64, int h = 48) {
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(quint32(seed) + 7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(rng.bounded(256), rng.bounded(256), rng.bounded(256)));
    return img;
}

// Writes one bilevel G4 page per seed to `path` with libtiff itself, in
// strips of 32 rows and with a page name: a layout our own writer never
// makes, so a page coded again would not come out byte for byte the same.
inline void writeBilevelFile(const QString& path, const QList<int>& seeds) {
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
    ASSERT_NE(t, nullptr);
    for (int s : seeds) {
        const QImage page = bilevelPage(s);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, page.width());
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, page.height());
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 32);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 200.0f);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 200.0f);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_PAGENAME, QByteArray::number(s).constData());
        for (int y = 0; y < page.height(); ++y)
            TIFFWriteScanline(t, const_cast<uchar*>(page.constScanLine(y)), uint32_t(y), 0);
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
}

// The page name tag of a page, as libtiff reads it.
inline QString pageName(const QString& path, int page) {
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!t) return {};
    QString name;
    char* v = nullptr;
    if (TIFFSetDirectory(t, tdir_t(page - 1)) && TIFFGetField(t, TIFFTAG_PAGENAME, &v))
        name = QString::fromLatin1(v);
    TIFFClose(t);
    return name;
}

inline QList<QByteArray> strips(const TiffFile& f, int page) {
    QList<QByteArray> out;
    for (int i = 0; i < f.stripCount(page); ++i)
        out.append(f.rawStrip(page, i));
    return out;
}

inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Pixels compared in one format, so a Mono page and its copy compare equal
// whatever their colour tables.
inline QImage pixels(const QImage& img) {
    return img.convertToFormat(QImage::Format_RGB32);
}

// A page of a file made of bilevelPage(seed) pages: the seed it was made
// from (1 to 9, 0 when none), turned a quarter or not.
struct Page {
    int seed;
    bool turned = false;
    bool operator==(const Page&) const = default;
};

inline void PrintTo(const Page& p, std::ostream* os) {
    *os << p.seed << (p.turned ? "t" : "");
}

inline QList<Page> pagesOf(const QString& path) {
    const TiffFile f(path);
    QList<Page> out;
    for (int p = 1; p <= f.pageCount(); ++p) {
        const QImage img = pixels(f.readPage(p));
        Page found{0};
        for (int seed = 1; seed <= 9 && !found.seed; ++seed) {
            const QImage want = pixels(bilevelPage(seed));
            if (img == want) found = {seed, false};
            if (img == want.transformed(QTransform().rotate(90))) found = {seed, true};
        }
        out.append(found);
    }
    return out;
}

} // namespace mirl::imaging::test

namespace mirl::imaging {
inline void PrintTo(const PageAnnotations& a, std::ostream* os) {
    *os << a.serialize().toStdString();
}
} // namespace mirl::imaging
