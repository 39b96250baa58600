/*
 * Tests TiffFile end to end under GoogleTest by building multi-page TIFFs, editing them through
 * TiffFile, saving, reopening and comparing. Pages come from the shared imaging helpers, from
 * libtiff called directly, or from bytes laid out by hand. Checks cover decoded pixels, page info
 * and the coded strip bytes, to show which pages were carried over untouched and which were coded
 * again. libtiff's own reading and the tiffsplit tool serve as outside references. Each test works
 * in its own freshDir; the static before-rename hook is shared by the process and is cleared after
 * the one test that throws from it.
 */
#include "ImagingTestUtil.h"

#include "platform/base/FileLock.h"
#include "platform/base/MirlError.h"
#include "platform/imaging/TiffFile.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <csignal>
#include <cstring>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace mirl::imaging;
using namespace mirl::imaging::test;

namespace {

// Seeds written into each page, read back by comparing with bilevelPage(seed).
void expectPages(const TiffFile& f, const QList<int>& seeds) {
    // ASSERT_EQ stops this helper on a count mismatch, so the loop never reads a page past the
    // end; pages are numbered from 1, hence i + 1.
    ASSERT_EQ(f.pageCount(), seeds.size());
    for (int i = 0; i < seeds.size(); ++i)
        EXPECT_EQ(pixels(f.readPage(i + 1)), pixels(bilevelPage(seeds[i]))) << "page " << i + 1;
}

// Runs fn and returns the number of the MirlError it throws, or 0 when it returns normally, so
// tests can compare error codes in one expression; exceptions of other types pass through.
long errorNumber(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const mirl::MirlError& e) {
        return e.number();
    }
    return 0;
}

// A page written by libtiff directly: 8-bit gray in several LZW strips.
void writeStripedGray(const QString& path, int w, int h) {
    // A failed open only returns from this helper, since gtest's fatal assertions leave just the
    // current function; the calling test goes on.
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // Eight rows per strip: the 50 x 30 page used below ends up in ceil(30 / 8) = 4 strips, which
    // the copy test expects.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 150.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 150.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<uint8_t> line(static_cast<size_t>(w));
    // Rows are written in order from 0, since libtiff writes compressed scanlines sequentially.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            line[size_t(x)] = uint8_t((x * 7 + y * 3) & 0xff);
        TIFFWriteScanline(t, line.data(), uint32_t(y), 0);
    }
    TIFFWriteDirectory(t);
    TIFFClose(t);
}

// A bilevel G4 page stored with the least significant bit first.
void writeLsbFirstG4(const QString& path, const QImage& page) {
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, page.width());
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, page.height());
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    // The whole page goes into a single strip.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, page.height());
    for (int y = 0; y < page.height(); ++y)
        TIFFWriteScanline(t, const_cast<uchar*>(page.constScanLine(y)), uint32_t(y), 0);
    TIFFWriteDirectory(t);
    TIFFClose(t);
}

} // namespace

TEST(TiffFile, NewPagesAreOneStripG4WithResolution) {
    const QString path = mirl::test::freshDir() + "/a.tif";
    TiffFile made;
    for (int s : {1, 2, 3})
        made.appendImage(bilevelPage(s));
    made.saveAs(path);
    TiffFile f(path);
    expectPages(f, {1, 2, 3});
    // Page numbers start at 1, so this is the middle page of three.
    const PageInfo info = f.pageInfo(2);
    EXPECT_EQ(info.compression, compression::CcittG4);
    EXPECT_EQ(info.photometric, photometric::MinIsWhite);
    EXPECT_EQ(info.stripCount, 1);
    EXPECT_DOUBLE_EQ(info.xDpi, 200);
    EXPECT_EQ(info.imageType(), 1);
    const QImage page = f.readPage(2);
    EXPECT_EQ(page.format(), QImage::Format_Mono);
    // Dots per metre back to dpi: 200 dpi is stored as about 7874 dots per metre, and 7874 x
    // 0.0254 = 199.9996 rounds to 200.
    EXPECT_EQ(qRound(page.dotsPerMeterX() * 0.0254), 200);
    // The static helpers read the saved file without an open TiffFile.
    EXPECT_EQ(TiffFile::pageCountOf(path), 3);
    EXPECT_TRUE(TiffFile::isTiff(path));
}

TEST(TiffFile, MergeKeepsEveryPageInOrderAndUnchanged) {
    const QString dir = mirl::test::freshDir();
    writeBilevelFile(dir + "/a.tif", {1, 2});
    writeBilevelFile(dir + "/b.tif", {3});
    writeBilevelFile(dir + "/c.tif", {4, 5, 6, 7});
    TiffFile::merge({dir + "/a.tif", dir + "/b.tif", dir + "/c.tif"}, dir + "/all.tif");

    TiffFile all(dir + "/all.tif");
    expectPages(all, {1, 2, 3, 4, 5, 6, 7});
    TiffFile c(dir + "/c.tif");
    for (int p = 1; p <= 4; ++p) {
        // Pages of c sit at 4..7 in the merged file after the three pages of a and b; their coded
        // strips must equal c's own, byte for byte.
        EXPECT_EQ(strips(all, 3 + p), strips(c, p)) << "page " << p;
        EXPECT_EQ(all.pageInfo(3 + p).compression, compression::CcittG4);
        // The page name read back is the page's position in the merged file, not its position in
        // c.
        EXPECT_EQ(pageName(dir + "/all.tif", 3 + p), QString::number(3 + p));
    }
}

TEST(TiffFile, InsertPlacesPagesBeforeTheGivenPage) {
    struct Case {
        int before;
        QList<int> expected;
    };
    const Case cases[] = {
        {3, {1, 2, 8, 9, 3, 4, 5}},
        {1, {8, 9, 1, 2, 3, 4, 5}},
        {6, {1, 2, 3, 4, 5, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        const QString dir = mirl::test::freshDir();
        writeBilevelFile(dir + "/doc.tif", {1, 2, 3, 4, 5});
        writeBilevelFile(dir + "/new.tif", {8, 9});
        TiffFile doc(dir + "/doc.tif");
        // Opened before the edit only to compare coded bytes of the original pages afterwards.
        const TiffFile before(dir + "/doc.tif");
        doc.insertPages(c.before, TiffFile(dir + "/new.tif"));
        doc.save();

        TiffFile again(dir + "/doc.tif");
        expectPages(again, c.expected);
        // Untouched pages keep their coded bytes.
        for (int p = 1; p <= 7; ++p) {
            const int seed = c.expected[p - 1];
            // Seeds 1 to 5 came from doc.tif in order, so the seed is also that page's original
            // page number.
            if (seed <= 5) {
                EXPECT_EQ(strips(again, p), strips(before, seed)) << "page " << p;
            }
        }
    }
}

TEST(TiffFile, UntouchedPagesStayByteIdenticalThroughEdits) {
    const QString dir = mirl::test::freshDir();
    writeBilevelFile(dir + "/doc.tif", {1, 2, 3, 4});
    writeBilevelFile(dir + "/more.tif", {5});
    const TiffFile orig(dir + "/doc.tif");

    TiffFile doc(dir + "/doc.tif");
    doc.appendPages(TiffFile(dir + "/more.tif")); // 1 2 3 4 5
    doc.deletePages(2);                           // 1 3 4 5
    doc.rotatePage(2, 90);                        // page with seed 3 turned
    doc.save();

    TiffFile after(dir + "/doc.tif");
    ASSERT_EQ(after.pageCount(), 4);
    // Page 1 stayed in place; after deleting page 2, original page 4 is now page 3 and the
    // appended page is page 4.
    EXPECT_EQ(strips(after, 1), strips(orig, 1));
    EXPECT_EQ(strips(after, 3), strips(orig, 4));
    EXPECT_EQ(strips(after, 4), strips(TiffFile(dir + "/more.tif"), 1));
    EXPECT_EQ(pixels(after.readPage(2)), pixels(bilevelPage(3)).transformed(QTransform().rotate(90)));
    for (int p = 1; p <= 4; ++p)
        EXPECT_EQ(after.pageInfo(p).compression, compression::CcittG4);
    // Page 1 keeps the three strips it was written with, while the rotated page was coded again as
    // one strip.
    EXPECT_EQ(after.pageInfo(1).stripCount, 3);
    EXPECT_EQ(after.pageInfo(2).stripCount, 1); // coded again by us: one strip
}

TEST(TiffFile, RotateAndFlipTurnPixelsAndResolution) {
    const QString path = mirl::test::freshDir() + "/fax.tif";
    QImage fax = bilevelPage(4, 40, 30);
    // 204 x 98 dpi, unequal on purpose, so a quarter turn shows up as the two values swapping.
    fax.setDotsPerMeterX(qRound(204 / 0.0254));
    fax.setDotsPerMeterY(qRound(98 / 0.0254));
    TiffFile f;
    f.appendImage(fax);
    f.appendImage(colourPage(1));
    f.saveAs(path);

    struct Case {
        int degrees;
        QTransform turn;
    };
    for (const Case& c : {Case{90, QTransform().rotate(90)}, Case{180, QTransform().rotate(180)},
                          Case{270, QTransform().rotate(270)}, Case{-90, QTransform().rotate(270)}}) {
        SCOPED_TRACE(c.degrees);
        // Each case opens the saved file afresh and never saves, so the rotations do not pile up;
        // readPage and pageInfo show the unsaved in-memory edit.
        TiffFile doc(path);
        doc.rotatePage(1, c.degrees);
        doc.rotatePage(2, c.degrees);
        // -90 % 180 is -90 in C++, so -90 counts as sideways like 90 and 270.
        const bool sideways = c.degrees % 180 != 0;
        EXPECT_EQ(pixels(doc.readPage(1)), pixels(fax).transformed(c.turn));
        EXPECT_EQ(doc.readPage(2), colourPage(1).transformed(c.turn));
        EXPECT_DOUBLE_EQ(doc.pageInfo(1).xDpi, sideways ? 98 : 204);
        EXPECT_DOUBLE_EQ(doc.pageInfo(1).yDpi, sideways ? 204 : 98);
        // Rotating the colour page keeps the LZW coding it was saved with.
        EXPECT_EQ(doc.pageInfo(2).compression, compression::Lzw);
    }
    TiffFile doc(path);
    doc.flipPage(1, Qt::Horizontal);
    doc.flipPage(2, Qt::Vertical);
    EXPECT_EQ(pixels(doc.readPage(1)), pixels(fax).mirrored(true, false));
    EXPECT_EQ(doc.readPage(2), colourPage(1).mirrored(false, true));
    // Only multiples of 90 are accepted; 45 is an InvalidProcedureCall.
    EXPECT_EQ(errorNumber([&] { doc.rotatePage(1, 45); }), mirl::err::InvalidProcedureCall);
}

TEST(TiffFile, PagesOfEveryColourTypeCopyAndReadBack) {
    const QString dir = mirl::test::freshDir();
    writeStripedGray(dir + "/gray.tif", 50, 30);
    QImage palette(20, 10, QImage::Format_Indexed8);
    palette.setColorTable({qRgb(255, 0, 0), qRgb(0, 128, 0), qRgb(0, 0, 255)});
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            palette.setPixel(x, y, uint((x + y) % 3));
    EncodeOptions jpeg;
    jpeg.compression = compression::Jpeg;

    TiffFile mixed;
    mixed.appendPages(TiffFile(dir + "/gray.tif"));
    mixed.appendImage(colourPage(2), jpeg);
    mixed.appendImage(palette);
    mixed.appendImage(colourPage(3));
    mixed.saveAs(dir + "/mixed.tif");
    const QImage grayBefore = TiffFile(dir + "/gray.tif").readPage(1);
    // JPEG is lossy, so page 2 is compared against its decoding before the copy rather than
    // against colourPage(2).
    const QImage jpegBefore = mixed.readPage(2);

    // Copied again through a second file: every page decodes as before.
    TiffFile copy;
    copy.appendPages(TiffFile(dir + "/mixed.tif"));
    copy.saveAs(dir + "/copy.tif");
    TiffFile back(dir + "/copy.tif");
    // Four strips and 150 dpi are what writeStripedGray wrote, carried through two appendPages
    // copies.
    EXPECT_EQ(back.pageInfo(1).stripCount, 4);
    EXPECT_EQ(back.readPage(1), grayBefore);
    EXPECT_EQ(back.readPage(1).format(), QImage::Format_Grayscale8);
    EXPECT_DOUBLE_EQ(back.pageInfo(1).xDpi, 150);
    EXPECT_EQ(back.pageInfo(2).compression, compression::Jpeg);
    EXPECT_EQ(back.pageInfo(2).photometric, photometric::YCbCr);
    EXPECT_EQ(back.readPage(2), jpegBefore);
    EXPECT_EQ(back.readPage(3), palette);
    EXPECT_EQ(back.pageInfo(3).imageType(), 5);
    EXPECT_EQ(back.readPage(4), colourPage(3));
    EXPECT_EQ(back.pageInfo(4).imageType(), 6);
    // Every page, including the JPEG one, keeps its coded strip bytes through the copy.
    for (int p = 1; p <= 4; ++p)
        EXPECT_EQ(strips(back, p), strips(mixed, p)) << "page " << p;
}

// Writing a page leaves the caller's image as it was: libtiff's predictor
// works in the rows it is given, which may be the caller's own pixels.
TEST(TiffFile, AnImageWrittenStaysAsItWasForTheCaller) {
    // Pixel values stay in 0..255 for this 37 x 11 page: x * 7 is at most 252, y * 20 at most 200,
    // 255 - x * 5 at least 75.
    for (const QImage::Format format : {QImage::Format_Grayscale8, QImage::Format_RGB888}) {
        QImage page(37, 11, format);
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                page.setPixel(x, y,
                              format == QImage::Format_Grayscale8 ? qRgb(x * 7, x * 7, x * 7)
                                                                  : qRgb(x * 7, y * 20, 255 - x * 5));
        // copy() makes a deep copy; a plain assignment would share the pixel buffer with page, and
        // a change written into it would show in both.
        const QImage before = page.copy();
        TiffFile file;
        file.appendImage(page);
        EXPECT_EQ(page, before) << "format " << int(format);
        // The page read back is converted to the test's format first, since the decoded format is
        // compared only after conversion.
        EXPECT_EQ(file.readPage(1).convertToFormat(format), before) << "format " << int(format);
    }
}

// Grey and colour pages coded as Deflate (as scans are) are cut in strips
// of at least 32 KB (the last one short), rows of any width, grain and
// clean rows on one page (coded at levels of their own), with the predictor
// where it codes the first strip smaller (a gradient) and without it where
// not (paper's grain of a few levels): libtiff's own reading gives back
// every row as it was.
TEST(TiffFile, AGreyOrColourPageIsStoredInStripsLibtiffReadsBack) {
    // GrainThenPattern fills the top half with random bytes and the bottom half with a pattern;
    // Gradient and Paper pin down which predictor is chosen.
    enum class Fill { GrainThenPattern, Gradient, Paper };
    struct Case {
        QImage::Format format;
        int width, height, samples;
        Fill fill;
        uint16_t predictor; // 0: either
    };
    for (const Case& c : {Case{QImage::Format_Grayscale8, 1001, 700, 1, Fill::GrainThenPattern, 0},
                          Case{QImage::Format_RGB888, 333, 800, 3, Fill::GrainThenPattern, 0},
                          Case{QImage::Format_Grayscale8, 37, 11, 1, Fill::GrainThenPattern, 0},
                          Case{QImage::Format_Grayscale8, 500, 300, 1, Fill::Gradient, PREDICTOR_HORIZONTAL},
                          Case{QImage::Format_RGB888, 500, 300, 3, Fill::Paper, PREDICTOR_NONE}}) {
        SCOPED_TRACE(c.width);
        QImage page(c.width, c.height, c.format);
        // Seeded with the width, so every case fills the same bytes on every run.
        QRandomGenerator grain(uint(c.width));
        for (int y = 0; y < c.height; ++y) {
            uchar* row = page.scanLine(y);
            for (int i = 0; i < c.width * c.samples; ++i) {
                switch (c.fill) {
                case Fill::GrainThenPattern:
                    row[i] =
                        y < c.height / 2 ? uchar(grain.bounded(256)) : uchar(i * 37 + y * 11 + (i * y) % 7);
                    break;
                case Fill::Gradient:
                    row[i] = uchar(i / 2 + y);
                    break;
                case Fill::Paper:
                    // Paper takes only the four levels 236 to 239.
                    row[i] = uchar(236 + grain.bounded(4));
                    break;
                }
            }
        }
        const QImage before = page.copy();
        const QString path = mirl::test::freshDir() + "/page.tif";
        EncodeOptions deflate; // as a scanned page is coded
        deflate.compression = compression::AdobeDeflate;
        TiffFile file;
        file.appendImage(page, deflate);
        file.saveAs(path);
        EXPECT_EQ(page, before);

        TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
        ASSERT_NE(t, nullptr);
        uint16_t comp = 0, predictor = 0;
        uint32_t rows = 0;
        TIFFGetField(t, TIFFTAG_COMPRESSION, &comp);
        // The Defaulted getters give libtiff's default when the tag is absent, so an unset
        // predictor reads as none.
        TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &predictor);
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rows);
        EXPECT_EQ(comp, COMPRESSION_ADOBE_DEFLATE);
        if (c.predictor) {
            EXPECT_EQ(predictor, c.predictor);
        } else {
            EXPECT_TRUE(predictor == PREDICTOR_NONE || predictor == PREDICTOR_HORIZONTAL) << predictor;
        }
        const qint64 line = qint64(c.width) * c.samples;
        // Either the whole page is one strip, or a strip holds the fewest rows reaching 32768
        // bytes. Grey 1001 wide: 33 x 1001 = 33033 reaches it and 32 x 1001 = 32032 does not, so
        // 33 rows and ceil(700 / 33) = 22 strips. The 37 x 11 page has only 407 bytes, so it must
        // be a single strip.
        EXPECT_TRUE(rows == uint32_t(c.height) || (rows * line >= 32 << 10 && (rows - 1) * line < 32 << 10))
            << rows << " rows";
        EXPECT_EQ(TIFFNumberOfStrips(t), (uint32_t(c.height) + rows - 1) / rows);
        // Pages over 65536 bytes, such as 500 x 300 = 150000, must use more than two strips.
        if (line * c.height > (64 << 10)) {
            EXPECT_GT(TIFFNumberOfStrips(t), 2u);
        }
        QByteArray got(TIFFScanlineSize(t), '\0');
        // A libtiff scanline must be exactly width times samples bytes, with no row padding, for
        // the row comparison below.
        ASSERT_EQ(got.size(), line);
        for (int y = 0; y < c.height; ++y) {
            // TIFFReadScanline returns 1 on success; libtiff undoes any predictor itself, so rows
            // must match the image before saving.
            ASSERT_EQ(TIFFReadScanline(t, got.data(), uint32_t(y), 0), 1);
            ASSERT_EQ(std::memcmp(got.constData(), before.constScanLine(y), size_t(line)), 0) << "row " << y;
        }
        TIFFClose(t);
        EXPECT_EQ(TiffFile(path).readPage(1).convertToFormat(c.format), before);
    }
}

TEST(TiffFile, RawPagesForEmbedding) {
    const QString dir = mirl::test::freshDir();
    const QImage page = bilevelPage(5);
    writeLsbFirstG4(dir + "/lsb.tif", page);
    EncodeOptions jpeg;
    jpeg.compression = compression::Jpeg;
    TiffFile f;
    f.appendPages(TiffFile(dir + "/lsb.tif"));
    f.appendImage(page);
    f.appendImage(colourPage(4), jpeg);
    f.appendImage(colourPage(4));

    EXPECT_EQ(pixels(f.readPage(1)), pixels(page));
    // Page 1 was stored least significant bit first, page 2 by TiffFile; both hold the same
    // pixels.
    const RawPage lsb = f.rawPage(1);
    const RawPage msb = f.rawPage(2);
    ASSERT_EQ(lsb.kind, RawPage::Kind::G4);
    ASSERT_EQ(msb.kind, RawPage::Kind::G4);
    // Same page, same coding: the LSB-first strip comes out MSB first.
    EXPECT_EQ(lsb.data, msb.data);
    // The stored strip of page 1 differs from page 2's raw data, so rawPage gives more than the
    // file's strip bytes.
    EXPECT_NE(f.rawStrip(1, 0), msb.data);
    EXPECT_FALSE(msb.blackIs1);

    const RawPage jp = f.rawPage(3);
    ASSERT_EQ(jp.kind, RawPage::Kind::Jpeg);
    // A complete stream: an ordinary JPEG reader takes it on its own.
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(jp.data, "JPEG"));
    EXPECT_EQ(decoded.size(), QSize(64, 48));
    EXPECT_TRUE(jp.data.startsWith("\xFF\xD8"));
    EXPECT_TRUE(jp.data.endsWith("\xFF\xD9"));
    // The colour page coded by default, LZW as the rotate test shows, is reported as Other rather
    // than G4 or Jpeg.
    EXPECT_EQ(f.rawPage(4).kind, RawPage::Kind::Other);
}

TEST(TiffFile, ReplacePageKeepsCompressionAndColourType) {
    const QString path = mirl::test::freshDir() + "/doc.tif";
    writeBilevelFile(path, {1, 2});
    TiffFile doc(path);
    // Converted to 32-bit colour so the replacement reaches replacePage as a colour image, with
    // only black and white pixels.
    QImage stamped = doc.readPage(2).convertToFormat(QImage::Format_RGB32);
    stamped.setPixel(0, 0, qRgb(0, 0, 0));
    stamped.setPixel(1, 0, qRgb(255, 255, 255));
    doc.replacePage(2, stamped);
    doc.save();

    TiffFile again(path);
    // The replaced page is stored as G4 bilevel at 200 dpi again, not as colour.
    EXPECT_EQ(again.pageInfo(2).compression, compression::CcittG4);
    EXPECT_EQ(again.readPage(2).format(), QImage::Format_Mono);
    EXPECT_DOUBLE_EQ(again.pageInfo(2).xDpi, 200);
    // The pixels survive because the stamp used only pure black and white, which bilevel coding
    // keeps exactly.
    EXPECT_EQ(pixels(again.readPage(2)), pixels(stamped));
}

TEST(TiffFile, ReportsItsErrors) {
    const QString dir = mirl::test::freshDir();
    QFile text(dir + "/note.txt");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image");
    text.close();
    writeBilevelFile(dir + "/two.tif", {1, 2});

    EXPECT_EQ(errorNumber([&] { TiffFile f(dir + "/missing.tif"); }), mirl::err::FileNotFound);
    EXPECT_EQ(errorNumber([&] { TiffFile f(dir + "/note.txt"); }), err::BadImageFile);
    EXPECT_FALSE(TiffFile::isTiff(dir + "/note.txt"));
    EXPECT_EQ(TiffFile::pageCountOf(dir + "/note.txt"), 0);
    TiffFile two(dir + "/two.tif");
    EXPECT_EQ(errorNumber([&] { two.readPage(3); }), err::BadPage);
    // Page numbers start at 1, so 0 is refused like 3.
    EXPECT_EQ(errorNumber([&] { two.readPage(0); }), err::BadPage);
    // Inserting before page count + 1 appends, but 4 on a two-page file is out of range.
    EXPECT_EQ(errorNumber([&] { two.insertPages(4, TiffFile(dir + "/two.tif")); }), err::BadPage);
    // Starting at page 2, two pages run past the end; deletePages(1, 2) below removes both.
    EXPECT_EQ(errorNumber([&] { two.deletePages(2, 2); }), err::BadPage);
    EXPECT_EQ(errorNumber([&] { two.appendPages(TiffFile(dir + "/two.tif"), 2, 5); }), err::BadPage);
    // The refused calls left the page list unchanged.
    EXPECT_EQ(two.pageCount(), 2);
    two.deletePages(1, 2);
    // A file with no pages cannot be saved, and the file on disk keeps its two pages.
    EXPECT_EQ(errorNumber([&] { two.save(); }), mirl::err::InvalidProcedureCall);
    EXPECT_EQ(TiffFile::pageCountOf(dir + "/two.tif"), 2);
    // With no pages the empty check fails before the missing directory is noticed; with one page
    // the path error shows.
    EXPECT_EQ(errorNumber([&] { TiffFile().saveAs(dir + "/none/x.tif"); }), mirl::err::InvalidProcedureCall);
    TiffFile one;
    one.appendImage(bilevelPage(1));
    EXPECT_EQ(errorNumber([&] { one.saveAs(dir + "/none/x.tif"); }), mirl::err::PathNotFound);
}

TEST(TiffFile, AnEarlierLibraryErrorIsNotToldWithALaterFailure) {
    const QString dir = mirl::test::freshDir();
    // One 8 x 8 G4 page whose strip claims a million bytes.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    const struct {
        quint16 tag, type;
        quint32 value;
    } entries[] = {{256, 3, 8}, {257, 3, 8},   {258, 3, 1}, {259, 3, 4},
                   {262, 3, 0}, {273, 4, 200}, {278, 3, 8}, {279, 4, 1000000}};
    // Values are written low byte first.
    auto put16 = [&](quint16 v) { tiff.append(char(v & 0xff)).append(char(v >> 8)); };
    auto put32 = [&](quint32 v) {
        put16(quint16(v & 0xffff));
        put16(quint16(v >> 16));
    };
    // Entry count, then each entry with a count of one; a two-byte value is followed by a zero
    // half to fill its four-byte slot.
    put16(quint16(std::size(entries)));
    for (const auto& e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(1);
        if (e.type == 3) {
            put16(quint16(e.value));
            put16(0);
        } else {
            put32(e.value);
        }
    }
    // A zero next-directory offset ends the chain, so the file holds one page.
    put32(0);
    // Zero bytes after the directory; the strip's stated byte count is far larger than the file.
    tiff.append(QByteArray(256, '\0'));
    QFile damaged(dir + "/damaged.tif");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(tiff);
    damaged.close();

    TiffFile file(dir + "/damaged.tif");
    // libtiff tells of an error that ended none of our calls, as some of its
    // tolerated read errors do.
    TIFFError("other.tif", "an earlier error");
    try {
        file.rawStrip(1, 0);
        ADD_FAILURE() << "a damaged strip was read";
    } catch (const mirl::MirlError& e) {
        EXPECT_EQ(e.number(), err::BadImageFile);
        // The error names the file that failed and does not carry the text of the earlier,
        // unrelated libtiff error.
        EXPECT_TRUE(e.description().contains("damaged.tif")) << e.what();
        EXPECT_FALSE(e.description().contains("earlier error")) << e.what();
    }
}

TEST(TiffFile, ReservedNameStartsAnAppendedFile) {
    const QString dir = mirl::test::freshDir();
    writeBilevelFile(dir + "/src.tif", {1, 2, 3});
    const QString name = TiffFile::reserveUniqueName(dir, "i", "tif");
    // The part before the extension is eight characters both here and for "e" with no extension
    // below: 12 - 4 = 8.
    EXPECT_EQ(name.size(), 12);
    EXPECT_TRUE(name.startsWith("i"));
    EXPECT_TRUE(name.endsWith(".tif"));
    // Reserving creates the file empty, so no later reservation can take the same name.
    EXPECT_EQ(QFileInfo(dir + "/" + name).size(), 0);

    // An empty reserved file opens as a document with no pages, ready to be filled and saved.
    TiffFile admin = TiffFile::openOrNew(dir + "/" + name);
    EXPECT_EQ(admin.pageCount(), 0);
    admin.appendPages(TiffFile(dir + "/src.tif"), 1, 2);
    admin.save();
    TiffFile again = TiffFile::openOrNew(dir + "/" + name);
    expectPages(again, {1, 2});
    EXPECT_EQ(TiffFile::reserveUniqueName(dir, "e", "").size(), 8);
}

TEST(TiffFile, ConcurrentReservationsNeverCollide) {
    const QString dir = mirl::test::freshDir();
    // 8 threads x 150 = 1200 reservations.
    constexpr int threads = 8, each = 150;
    std::mutex lock;
    QStringList names;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            QStringList mine;
            // A short distinguishing part makes clashes between threads likely.
            for (int i = 0; i < each; ++i)
                mine.append(TiffFile::reserveUniqueName(dir, "abcdefg", "tmp"));
            // The lock guards only the shared list; reservations themselves run concurrently.
            std::lock_guard g(lock);
            names += mine;
        });
    for (auto& t : pool)
        t.join();
    EXPECT_EQ(names.size(), threads * each);
    // All 1200 names are distinct, and the directory holds exactly 1200 files, one made by each
    // reservation.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), threads * each);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), threads * each);
}

TEST(TiffFile, FailedSaveLeavesTheOriginalWhole) {
    const QString dir = mirl::test::freshDir();
    const QString path = dir + "/doc.tif";
    writeBilevelFile(path, {1, 2, 3});
    const QByteArray before = fileBytes(path);

    TiffFile doc(path);
    doc.deletePages(1);
    doc.rotatePage(1, 90);
    // The hook sees the temporary file after it is fully written, with two pages, and fails the
    // save just before the rename.
    TiffFile::setBeforeRenameHook([](const QString& temp) {
        EXPECT_EQ(TiffFile::pageCountOf(temp), 2);
        throw mirl::MirlError(75, "test", "disk gone");
    });
    EXPECT_EQ(errorNumber([&] { doc.save(); }), 75);
    // Cleared so the save below succeeds, and because the hook is static, so it would otherwise
    // reach later tests.
    TiffFile::setBeforeRenameHook({});
    EXPECT_EQ(fileBytes(path), before);
    // Hidden files are listed too; only the lock file and the untouched document remain, so the
    // temporary file was removed.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden),
              (QStringList{mirl::FileLock::lockFileName(), "doc.tif"}));
    // The edit is still there to save again.
    doc.save();
    EXPECT_EQ(TiffFile::pageCountOf(path), 2);
}

TEST(TiffFile, SaveKilledHalfwayLeavesTheOriginalWhole) {
    const QString dir = mirl::test::freshDir();
    const QString path = dir + "/doc.tif";
    writeBilevelFile(path, {1, 2, 3});
    const QByteArray before = fileBytes(path);

    // The save runs in a child process so SIGKILL ends the child alone while the parent checks the
    // file.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TiffFile doc(path);
        doc.appendImage(bilevelPage(9));
        TiffFile::setBeforeRenameHook([](const QString&) { ::raise(SIGKILL); });
        // _exit keeps the child from returning into the test runner if the hook never fires; the
        // parent then fails on WIFSIGNALED.
        doc.save();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    // Killed before the rename, the save leaves the original bytes and its three pages.
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(TiffFile::pageCountOf(path), 3);
}

TEST(TiffFile, PageFilesAreWhatLibtiffsOwnSplitMakes) {
    const QString tiffsplit = QStandardPaths::findExecutable("tiffsplit");
    // tiffsplit is the reference, so its absence fails the test rather than passing it.
    ASSERT_FALSE(tiffsplit.isEmpty()) << "tiffsplit (libtiff-tools) is needed as the reference";
    const QString dir = mirl::test::freshDir();
    // Pages of every layout a split meets: our own one-strip G4, libtiff's
    // G4 in strips with a page name, LSB-first G4, LZW gray in strips, JPEG
    // colour with its shared tables, a palette page.
    writeBilevelFile(dir + "/strips.tif", {4, 5});
    writeStripedGray(dir + "/gray.tif", 50, 30);
    writeLsbFirstG4(dir + "/lsb.tif", bilevelPage(6));
    QImage palette(20, 10, QImage::Format_Indexed8);
    palette.setColorTable({qRgb(255, 0, 0), qRgb(0, 128, 0), qRgb(0, 0, 255)});
    palette.fill(1);
    EncodeOptions jpeg;
    jpeg.compression = compression::Jpeg;
    TiffFile input;
    input.appendImage(bilevelPage(1));
    input.appendPages(TiffFile(dir + "/strips.tif"));
    input.appendPages(TiffFile(dir + "/lsb.tif"));
    input.appendPages(TiffFile(dir + "/gray.tif"));
    input.appendImage(colourPage(2), jpeg);
    input.appendImage(palette);
    input.saveAs(dir + "/input.tif");

    QDir().mkpath(dir + "/ours");
    QDir().mkpath(dir + "/ref");
    QProcess ref;
    // tiffsplit writes one file per page, named from the prefix p.
    ref.start(tiffsplit, {dir + "/input.tif", dir + "/ref/p"});
    ASSERT_TRUE(ref.waitForFinished(mirl::test::msLeft()));
    ASSERT_EQ(ref.exitCode(), 0) << ref.readAllStandardError().toStdString();
    // Sorted by name, which the test takes as page order.
    const QStringList refPages = QDir(dir + "/ref").entryList(QDir::Files, QDir::Name);

    const TiffFile in(dir + "/input.tif");
    ASSERT_EQ(refPages.size(), in.pageCount());
    for (int p = 1; p <= in.pageCount(); ++p) {
        const QString ours = dir + QStringLiteral("/ours/%1.tif").arg(p);
        // The returned size must equal the bytes on disk, and those bytes must equal tiffsplit's
        // file for the same page.
        const qint64 size = in.writePageFile(p, ours);
        const QByteArray bytes = fileBytes(ours);
        EXPECT_EQ(size, bytes.size());
        EXPECT_EQ(bytes, fileBytes(dir + "/ref/" + refPages[p - 1])) << "page " << p;
        const TiffFile single(ours);
        EXPECT_EQ(single.pageCount(), 1);
        // Each one-page file keeps the page's coded strips and decodes to the same image.
        EXPECT_EQ(strips(single, 1), strips(in, p)) << "page " << p;
        EXPECT_EQ(single.readPage(1), in.readPage(p)) << "page " << p;
    }
}

TEST(TiffFile, PageFilesKeepAnnotationsAndNeverReplaceAFile) {
    const QString dir = mirl::test::freshDir();
    writeBilevelFile(dir + "/two.tif", {1, 2});
    PageAnnotations marks;
    Mark box;
    box.rect = QRect(3, 4, 20, 10);
    marks.add("Review", box);
    {
        // The scope ends the writer before the file is opened again below.
        TiffFile two(dir + "/two.tif");
        two.setAnnotations(2, marks);
        two.save();
    }
    const TiffFile two(dir + "/two.tif");
    two.writePageFile(2, dir + "/page2.tif");
    // Annotations of page 2 become those of page 1 in its page file.
    EXPECT_EQ(TiffFile(dir + "/page2.tif").annotations(1), marks);

    // An existing name is refused and stays as it was.
    QFile other(dir + "/taken.tif");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("someone else's");
    other.close();
    // writePageFile refuses an existing name with FileAlreadyExists and leaves that file's
    // contents as they were.
    EXPECT_EQ(errorNumber([&] { two.writePageFile(1, dir + "/taken.tif"); }), mirl::err::FileAlreadyExists);
    EXPECT_EQ(fileBytes(dir + "/taken.tif"), QByteArray("someone else's"));
    // A missing directory gives PathNotFound.
    EXPECT_EQ(errorNumber([&] { two.writePageFile(1, dir + "/none/p.tif"); }), mirl::err::PathNotFound);
}
