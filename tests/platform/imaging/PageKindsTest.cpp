// A turn, a mirror or a burn-in changes only what the user changed: for every
// kind of page a scanner or an import brings, the page keeps its resolution
// (none stays none), bit depth, samples, photometric, compression and fill
// order, its pixels come back sample for sample after the opposite edit, and
// the file's other pages stay byte for byte as they were.

#include "ImagingTestUtil.h"

#include "platform/imaging/TiffFile.h"
#include "tests/support/TestEnv.h"

#include <QRect>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <functional>
#include <vector>

using namespace mirl::imaging;
using namespace mirl::imaging::test;

namespace {

// One page kind the suite is run over: the stored tag values writeKind gives both pages, plus the
// pixel size; a unit of 0 makes writeKind leave out all three resolution tags, so x and y are then
// unused.
struct Kind {
    const char* name;
    int bits;        // per sample
    int samples;     // per pixel
    int photometric; // as stored
    int compression;
    int fillOrder;
    int unit; // 0: no resolution tags
    float x;
    float y;
    int width;
    int height;
};

// Each row becomes one instance of the PageKinds tests and is also looped over by the two plain
// tests below; the JPEG row is 48 by 32, so its two 16-row strips are full and every 8-pixel block
// of its pattern is whole.
const Kind kKinds[] = {
    {"G4 bilevel, least significant bit first", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4,
     FILLORDER_LSB2MSB, RESUNIT_INCH, 204, 98, 45, 30},
    {"unitless 300", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, FILLORDER_MSB2LSB, RESUNIT_NONE,
     300, 300, 45, 30},
    {"no resolution tag", 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_CCITTFAX4, FILLORDER_MSB2LSB, 0, 0, 0, 45,
     30},
    {"8-bit grey, per centimetre", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, FILLORDER_MSB2LSB,
     RESUNIT_CENTIMETER, 118.11f, 118.11f, 45, 30},
    {"16-bit grey with alpha", 16, 2, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, FILLORDER_MSB2LSB,
     RESUNIT_INCH, 300, 300, 45, 30},
    {"palette", 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS, FILLORDER_MSB2LSB, RESUNIT_INCH, 150, 150,
     45, 30},
    {"RGB LZW", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, FILLORDER_MSB2LSB, RESUNIT_INCH, 200, 100, 45, 30},
    {"JPEG", 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, FILLORDER_MSB2LSB, RESUNIT_INCH, 150, 150, 48, 32},
};

// Lets googletest print a Kind by its name in failure messages.
void PrintTo(const Kind& k, std::ostream* os) {
    *os << k.name;
}

// Sample `i` of pixel (x, y) on page `page`: a pattern that tells pixels,
// pages and samples apart.
uint32_t sampleAt(const Kind& k, int page, int x, int y, int i) {
    // Bilevel pixels are 1 where (3x + 5y + page) is a multiple of 7, e.g. (2, 0) on page 1 gives
    // 7, so about one pixel in seven is set and pages 1 and 2 differ.
    if (k.bits == 1) return (x * 3 + y * 5 + page) % 7 == 0 ? 1 : 0;
    // For JPEG the value is flat over each 8 by 8 block; e.g. (9, 17), sample 0, page 1 gives 60 +
    // 80 + 0 + 20 = 160.
    if (k.photometric == PHOTOMETRIC_YCBCR)
        return uint32_t((x / 8 * 60 + y / 8 * 40 + i * 90 + page * 20) & 0xff);
    // Example: (1, 0), sample 0, page 1 gives 994, kept as 994 & 0xff = 226 at 8 bits, or as (994
    // * 37) & 0xffff at 16 bits.
    const uint32_t v = uint32_t(x * 977 + y * 131 + i * 5003 + page * 17);
    return k.bits == 16 ? (v * 37) & 0xffff : v & 0xff;
}

// Two pages of the kind, written by libtiff itself in strips of 8 rows.
void writeKind(const QString& path, const Kind& k, int orientation = ORIENTATION_TOPLEFT) {
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
    ASSERT_NE(t, nullptr);
    // The page number also feeds sampleAt, so the two pages hold different pixels.
    for (int page = 1; page <= 2; ++page) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, k.width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, k.height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, k.bits);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, k.samples);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, k.photometric);
        TIFFSetField(t, TIFFTAG_COMPRESSION, k.compression);
        TIFFSetField(t, TIFFTAG_FILLORDER, k.fillOrder);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, k.compression == COMPRESSION_JPEG ? 16 : 8);
        // expectKept later reads this tag back through software() to show that the edited page's
        // other tags survive.
        TIFFSetField(t, TIFFTAG_SOFTWARE, "scanner");
        TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
        if (k.unit) {
            TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, k.unit);
            TIFFSetField(t, TIFFTAG_XRESOLUTION, k.x);
            TIFFSetField(t, TIFFTAG_YRESOLUTION, k.y);
        }
        // The second sample is declared as unassociated alpha; the burn-in test checks it at 16
        // bits under the mark.
        if (k.samples == 2) {
            const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        // The horizontal predictor is set only for the LZW kinds at 8 or 16 bits, not for the
        // bilevel ones.
        if (k.compression == COMPRESSION_LZW && k.bits >= 8)
            TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        if (k.photometric == PHOTOMETRIC_PALETTE) {
            // 256 entries scaled from 0..255 to 0..65535 by 257, e.g. 255 * 257 = 65535.
            std::vector<uint16_t> r(256), g(256), b(256);
            for (int i = 0; i < 256; ++i) {
                r[size_t(i)] = uint16_t(i * 257);
                g[size_t(i)] = uint16_t((255 - i) * 257);
                b[size_t(i)] = uint16_t((i * 7 & 0xff) * 257);
            }
            r[0] = g[0] = b[0] = 0; // black, for the burned mark
            TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
        }
        if (k.compression == COMPRESSION_JPEG) {
            TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
            // With this mode libtiff takes RGB scanlines and does the YCbCr conversion itself.
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
        // Bits per row rounded up to bytes: 45 bilevel pixels give (45 + 7) / 8 = 6 bytes, 45
        // pixels of 16-bit grey with alpha give 1440 bits = 180 bytes.
        const tmsize_t lineBytes = (tmsize_t(k.width) * k.bits * k.samples + 7) / 8;
        std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
        for (int y = 0; y < k.height; ++y) {
            // Cleared for every row because the 1-bit path only ORs bits in.
            std::fill(line.begin(), line.end(), 0);
            for (int x = 0; x < k.width; ++x) {
                for (int i = 0; i < k.samples; ++i) {
                    const uint32_t v = sampleAt(k, page, x, y, i);
                    // Bits go in most significant first; the Kind's fill order is passed only as
                    // the FillOrder tag set above. 16-bit samples are stored in host byte order.
                    if (k.bits == 1)
                        line[size_t(x / 8)] |= uint8_t(v << (7 - x % 8));
                    else if (k.bits == 8)
                        line[size_t(x * k.samples + i)] = uint8_t(v);
                    else
                        reinterpret_cast<uint16_t*>(line.data())[x * k.samples + i] = uint16_t(v);
                }
            }
            // Rows are written in order, 0 to height - 1.
            ASSERT_GE(TIFFWriteScanline(t, line.data(), uint32_t(y), 0), 0);
        }
        // Closes this page's directory so the next loop pass starts page 2.
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
}

// The page's samples as libtiff decodes them, row after row.
QByteArray samplesOf(const QString& path, int page) {
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!t) return {};
    QByteArray out;
    // Pages are counted from 1 here, directories from 0.
    if (TIFFSetDirectory(t, tdir_t(page - 1))) {
        uint16_t photo = 0;
        TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photo);
        // Asks for RGB output on YCbCr pages, the same layout writeKind fed in.
        if (photo == PHOTOMETRIC_YCBCR) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        for (uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
            // Strips hold whole rows, and only the n bytes actually decoded are kept (the last
            // strip of a 30-row page holds 6 rows), so the result is the rows packed back to back;
            // a strip that fails to decode adds nothing.
            QByteArray strip(qsizetype(TIFFStripSize(t)), '\0');
            const tmsize_t n = TIFFReadEncodedStrip(t, s, strip.data(), tmsize_t(strip.size()));
            if (n > 0) out += strip.left(qsizetype(n));
        }
    }
    TIFFClose(t);
    return out;
}

using Edit = std::function<void(TiffFile&)>;

// Each test gets a freshly written two-page file and, before any edit, a record of page 1's info,
// decoded samples and image, and of page 2's info and strips, for later comparison.
class PageKinds : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        path = mirl::test::freshDir() + "/kind.tif";
        writeKind(path, GetParam());
        const TiffFile f(path);
        was = f.pageInfo(1);
        otherStrips = strips(f, 2);
        otherInfo = f.pageInfo(2);
        wasSamples = samplesOf(path, 1);
        wasImage = f.readPage(1);
    }
    // Edits page 1 and saves.
    void edit(const Edit& e) {
        TiffFile f(path);
        e(f);
        f.save();
    }
    // What a reader learns about page 1 now, the edited page, and that page 2
    // is stored exactly as it was.
    void expectKept(bool sideways) {
        const TiffFile f(path);
        const PageInfo now = f.pageInfo(1);
        EXPECT_EQ(now.width, sideways ? was.height : was.width);
        EXPECT_EQ(now.height, sideways ? was.width : was.height);
        EXPECT_EQ(now.bitsPerSample, was.bitsPerSample);
        EXPECT_EQ(now.samplesPerPixel, was.samplesPerPixel);
        EXPECT_EQ(now.photometric, was.photometric);
        EXPECT_EQ(now.compression, was.compression);
        EXPECT_EQ(now.fillOrder, was.fillOrder);
        EXPECT_EQ(now.resolutionUnit, was.resolutionUnit) << "none stays none";
        EXPECT_FLOAT_EQ(float(now.xResolution), float(sideways ? was.yResolution : was.xResolution));
        EXPECT_FLOAT_EQ(float(now.yResolution), float(sideways ? was.xResolution : was.yResolution));
        // Read through libtiff directly rather than through TiffFile.
        EXPECT_EQ(software(1), QStringLiteral("scanner")) << "the page's other tags stay";
        EXPECT_EQ(strips(f, 2), otherStrips) << "the page nobody touched";
        const PageInfo other = f.pageInfo(2);
        EXPECT_EQ(other.stripCount, otherInfo.stripCount);
        EXPECT_EQ(other.resolutionUnit, otherInfo.resolutionUnit);
    }
    // JPEG pages are recoded lossily, so exact pixel and sample checks are skipped for them.
    bool lossless() const { return GetParam().compression != COMPRESSION_JPEG; }
    // Returns an empty string when the file, the page or the tag is missing.
    QString software(int page) const {
        TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
        if (!t) return {};
        char* v = nullptr;
        QString out;
        if (TIFFSetDirectory(t, tdir_t(page - 1)) && TIFFGetField(t, TIFFTAG_SOFTWARE, &v))
            out = QString::fromLatin1(v);
        TIFFClose(t);
        return out;
    }

    QString path;
    PageInfo was;
    PageInfo otherInfo;
    QList<QByteArray> otherStrips;
    QByteArray wasSamples;
    QImage wasImage;
};

// Each edit is followed by its inverse on the same file (90 by 270; 180 and the left-right mirror
// undo themselves), so every entry starts from a page restored to its first state.
TEST_P(PageKinds, TurnsAndMirrorsKeepThePageAndComeBackSampleForSample) {
    const struct {
        const char* what;
        Edit there;
        Edit back;
        bool sideways;
        std::function<QImage(const QImage&)> looks;
    } edits[] = {
        {"quarter turn", [](TiffFile& f) { f.rotatePage(1, 90); }, [](TiffFile& f) { f.rotatePage(1, 270); },
         true, [](const QImage& i) { return i.transformed(QTransform().rotate(90)); }},
        {"upside down", [](TiffFile& f) { f.rotatePage(1, 180); }, [](TiffFile& f) { f.rotatePage(1, 180); },
         false, [](const QImage& i) { return i.mirrored(true, true); }},
        {"left-right", [](TiffFile& f) { f.flipPage(1, Qt::Horizontal); },
         [](TiffFile& f) { f.flipPage(1, Qt::Horizontal); }, false,
         [](const QImage& i) { return i.mirrored(true, false); }},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.what);
        edit(e.there);
        expectKept(e.sideways);
        if (lossless()) {
            // What TiffFile shows after the edit must equal Qt's own transform of the original
            // image.
            EXPECT_EQ(pixels(TiffFile(path).readPage(1)), pixels(e.looks(wasImage)));
        }
        edit(e.back);
        expectKept(false);
        if (lossless()) {
            // After the inverse edit, the decoded samples match exactly, not just the shown image.
            EXPECT_EQ(samplesOf(path, 1), wasSamples) << "every sample as it was";
        }
    }
}

TEST_P(PageKinds, BurnInChangesOnlyThePixelsUnderTheMark) {
    // Covers x 5 to 16 and y 4 to 12; its center is (10, 8).
    const QRect mark(5, 4, 12, 9);
    edit([&](TiffFile& f) {
        PageAnnotations a;
        Mark m;
        m.kind = MarkKind::FilledRect;
        m.rect = mark;
        m.color = Qt::black;
        m.fillColor = Qt::black;
        a.add(QStringLiteral("Review"), m);
        f.setAnnotations(1, a);
        f.burnIn(1);
    });
    expectKept(false);
    const TiffFile f(path);
    EXPECT_EQ(f.annotations(1).groupCount(), 0);
    const QImage now = f.readPage(1);
    // A grey of up to 8 leaves room for JPEG's small errors.
    EXPECT_LE(qGray(now.pixel(mark.center())), 8) << "black under the mark (JPEG: nearly)";
    if (!lossless()) return;
    const Kind& k = GetParam();
    const QByteArray after = samplesOf(path, 1);
    // Equal sizes are needed before the offset comparison below can mean anything.
    ASSERT_EQ(after.size(), wasSamples.size());
    const int bitsPerPixel = k.bits * k.samples;
    const qsizetype lineBytes = (qsizetype(k.width) * bitsPerPixel + 7) / 8;
    int changedOutside = 0;
    for (int y = 0; y < k.height; ++y)
        for (int x = 0; x < k.width; ++x) {
            // Skips a one-pixel border around the mark, x 4 to 17 and y 3 to 13.
            if (mark.adjusted(-1, -1, 1, 1).contains(x, y)) continue; // the mark's edge
            // Below 8 bits several pixels share a byte, so these are compared through the decoded
            // images instead.
            if (bitsPerPixel < 8) {
                changedOutside += now.pixel(x, y) != wasImage.pixel(x, y);
                continue;
            }
            // Byte offset of the pixel in the packed rows: for 8-bit RGB, lineBytes is 135, so
            // (20, 3) starts at 3 * 135 + 60 = 465 and its 3 bytes are compared.
            const qsizetype at = y * lineBytes + x * bitsPerPixel / 8;
            changedOutside += after.mid(at, bitsPerPixel / 8) != wasSamples.mid(at, bitsPerPixel / 8);
        }
    EXPECT_EQ(changedOutside, 0) << "samples away from the mark keep their values";
    if (k.samples == 2) {
        // The alpha under the mark is opaque, the grey black, at 16 bits.
        const qsizetype at = qsizetype(mark.center().y()) * lineBytes + mark.center().x() * 4;
        const auto* v = reinterpret_cast<const uint16_t*>(after.constData() + at);
        EXPECT_EQ(v[0], 0);
        EXPECT_EQ(v[1], 0xffff);
    }
}

// googletest takes only letters, digits and underscores in test names, so "RGB LZW" becomes
// "RGB_LZW".
INSTANTIATE_TEST_SUITE_P(Kinds, PageKinds, ::testing::ValuesIn(kKinds), [](const auto& info) {
    std::string n = info.param.name;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

// A page whose orientation tag turns or mirrors what is stored (5 to 8 store
// it transposed) turns as the user sees it, whatever its kind.
TEST(PageKindsOrientation, EveryOrientationTurnsAsItIsShown) {
    // Every kind with each of the eight orientation values, each written into a fresh directory.
    for (const Kind& k : kKinds)
        for (int o = ORIENTATION_TOPLEFT; o <= ORIENTATION_LEFTBOT; ++o) {
            SCOPED_TRACE(std::string(k.name) + ", orientation " + std::to_string(o));
            const QString path = mirl::test::freshDir() + "/in.tif";
            writeKind(path, k, o);
            TiffFile f(path);
            const QImage before = f.readPage(1);
            f.rotatePage(1, 90);
            f.save();
            const QImage after = TiffFile(path).readPage(1);
            // The image as readPage returns it must come back with width and height swapped.
            ASSERT_EQ(after.size(), before.size().transposed());
            if (k.compression != COMPRESSION_JPEG) {
                EXPECT_EQ(pixels(after), pixels(before.transformed(QTransform().rotate(90))));
            }
        }
}

// A page coded afresh (an import's page stamped, say) keeps the resolution it
// came with: none stays none, unitless stays unitless.
TEST(PageKindsEncode, NewCodingKeepsTheResolutionTags) {
    // The unitless-300 kind and the kind with no resolution tag.
    for (const Kind& k : {kKinds[1], kKinds[2]}) {
        SCOPED_TRACE(k.name);
        const QString path = mirl::test::freshDir() + "/in.tif";
        writeKind(path, k);
        const TiffFile in(path);
        TiffFile out;
        // The new page is coded from the decoded image, with options built from the source page's
        // info.
        out.appendImage(in.readPage(1), EncodeOptions::like(in.pageInfo(1)));
        out.saveAs(path + ".new.tif");
        const PageInfo info = TiffFile(path + ".new.tif").pageInfo(1);
        EXPECT_EQ(info.resolutionUnit, in.pageInfo(1).resolutionUnit);
        EXPECT_FLOAT_EQ(float(info.xResolution), float(in.pageInfo(1).xResolution));
        // Neither a unitless resolution nor an absent one may be turned into dots per inch.
        EXPECT_EQ(info.xDpi, 0) << "no dots per inch a reader could take";
    }
}

} // namespace
