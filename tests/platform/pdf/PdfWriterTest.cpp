#include "platform/pdf/PdfWriter.h"
#include "platform/base/MirlError.h"
#include "platform/imaging/TiffFile.h"
#include "platform/pdf/FlateJoin.h"
#include "platform/pdf/HuffmanOnly.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <functional>
#include <tiffio.h>
#include <zlib.h>

using namespace mirl;

namespace {

int run(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(test::msLeft())) return -1;
    if (out) *out = p.readAll();
    return p.exitCode();
}

// A page with text, lines and noise, so every pixel row differs.
QImage artwork(int w, int h, QImage::Format format, quint32 seed) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(QPen(Qt::black, 3));
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 30));
    p.drawText(20, 60, QStringLiteral("Page %1").arg(seed));
    p.setBrush(QColor(200, 40, 90));
    p.drawEllipse(w / 3, h / 3, w / 3, h / 4);
    p.end();
    QRandomGenerator rng(seed);
    for (int i = 0; i < w * h / 50; ++i)
        img.setPixel(int(rng.bounded(w)), int(rng.bounded(h)),
                     qRgb(int(rng.bounded(256)), 0, int(rng.bounded(256))));
    if (format == QImage::Format_Mono) return img.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    return img.convertToFormat(format);
}

struct PageSpec {
    const char* what;
    QImage::Format format;
    uint16_t compression;
    uint16_t photometric;
    uint32_t rowsPerStrip; // 0: one strip
    float dpi;
    bool lsbFirst = false; // fill order: least significant bit first
    uint16_t predictor = PREDICTOR_NONE;
    bool grain = false; // every pixel at random, as paper's grain
};

// Writes pages with libtiff directly, so strips, photometric and compression
// are exactly what each case needs.
void writeTiff(const QString& path, const QList<PageSpec>& specs, QList<QImage>* images) {
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
    ASSERT_NE(t, nullptr);
    quint32 seed = 1;
    for (const PageSpec& s : specs) {
        QImage img = artwork(300 + int(seed) * 7, 200 + int(seed) * 5, s.format, seed);
        if (s.grain)
            for (int y = 0; y < img.height(); ++y)
                QRandomGenerator(seed + uint(y))
                    .fillRange(reinterpret_cast<quint32*>(img.scanLine(y)), img.bytesPerLine() / 4);
        ++seed;
        images->append(img);
        const int w = img.width(), h = img.height();
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, s.dpi);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, s.dpi);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip ? s.rowsPerStrip : uint32_t(h));
        if (s.lsbFirst) TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
        if (s.predictor != PREDICTOR_NONE) TIFFSetField(t, TIFFTAG_PREDICTOR, s.predictor);
        QByteArray rows;
        if (s.format == QImage::Format_Mono) {
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            // Format_Mono from Qt: index 0 black. MinIsWhite wants 1 black.
            const bool invert = s.photometric == PHOTOMETRIC_MINISWHITE;
            for (int y = 0; y < h; ++y) {
                QByteArray row(reinterpret_cast<const char*>(img.constScanLine(y)), (w + 7) / 8);
                if (invert)
                    for (char& c : row)
                        c = char(~c);
                rows += row;
            }
        } else if (s.format == QImage::Format_Grayscale8) {
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            for (int y = 0; y < h; ++y)
                rows += QByteArray(reinterpret_cast<const char*>(img.constScanLine(y)), w);
        } else if (s.format == QImage::Format_Indexed8) {
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            std::vector<uint16_t> r(256), g(256), b(256);
            const QList<QRgb> table = img.colorTable();
            for (int i = 0; i < table.size(); ++i) {
                r[size_t(i)] = uint16_t(qRed(table[i]) * 257);
                g[size_t(i)] = uint16_t(qGreen(table[i]) * 257);
                b[size_t(i)] = uint16_t(qBlue(table[i]) * 257);
            }
            TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
            for (int y = 0; y < h; ++y)
                rows += QByteArray(reinterpret_cast<const char*>(img.constScanLine(y)), w);
        } else {
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
            if (s.compression == COMPRESSION_JPEG) {
                TIFFSetField(t, TIFFTAG_JPEGQUALITY, 80);
                if (s.photometric == PHOTOMETRIC_YCBCR)
                    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            }
            const QImage rgb = img.convertToFormat(QImage::Format_RGB888);
            for (int y = 0; y < h; ++y)
                rows += QByteArray(reinterpret_cast<const char*>(rgb.constScanLine(y)), w * 3);
        }
        const tmsize_t line = TIFFScanlineSize(t);
        for (int y = 0; y < h; ++y)
            ASSERT_EQ(TIFFWriteScanline(t, rows.data() + y * line, uint32_t(y), 0), 1);
        ASSERT_EQ(TIFFWriteDirectory(t), 1);
    }
    TIFFClose(t);
}

// The image of one PDF page as poppler decodes it (filters, BlackIs1,
// palette applied), as 8-bit RGB.
QImage extract(const QString& pdf, int page) {
    const QString prefix = test::freshDir(QStringLiteral("extract")) + QStringLiteral("/p");
    EXPECT_EQ(
        run(QStringLiteral("pdfimages"), {QStringLiteral("-png"), QStringLiteral("-f"), QString::number(page),
                                          QStringLiteral("-l"), QString::number(page), pdf, prefix}),
        0);
    return QImage(prefix + QStringLiteral("-000.png")).convertToFormat(QImage::Format_RGB888);
}

// One PDF page drawn by poppler at the given size, as 8-bit RGB.
QImage render(const QString& pdf, int page, QSize size) {
    const QString prefix = test::freshDir(QStringLiteral("render")) + QStringLiteral("/p");
    EXPECT_EQ(run(QStringLiteral("pdftoppm"),
                  {QStringLiteral("-scale-to-x"), QString::number(size.width()),
                   QStringLiteral("-scale-to-y"), QString::number(size.height()), QStringLiteral("-f"),
                   QString::number(page), QStringLiteral("-l"), QString::number(page),
                   QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf, prefix}),
              0);
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB888);
}

double meanDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 255;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

QString infoValue(const QByteArray& pdfinfo, const char* key) {
    for (const QByteArray& line : pdfinfo.split('\n'))
        if (line.startsWith(QByteArray(key) + ':'))
            return QString::fromUtf8(line.mid(int(strlen(key)) + 1)).trimmed();
    return {};
}

} // namespace

TEST(PdfWriter, EveryKindOfPageBecomesAnIdenticalPdfPage) {
    const QList<PageSpec> specs = {
        {"G4, one strip", QImage::Format_Mono, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 0, 200},
        {"G4, min-is-black", QImage::Format_Mono, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISBLACK, 0, 300},
        {"G4, several strips", QImage::Format_Mono, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 16, 200},
        {"grey, LZW", QImage::Format_Grayscale8, COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, 0, 150},
        {"palette", QImage::Format_Indexed8, COMPRESSION_PACKBITS, PHOTOMETRIC_PALETTE, 0, 100},
        {"RGB, Deflate", QImage::Format_RGB32, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, 8, 96},
        {"JPEG", QImage::Format_RGB32, COMPRESSION_JPEG, PHOTOMETRIC_YCBCR, 0, 72},
        {"G4, one strip, bits reversed", QImage::Format_Mono, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE,
         0, 200, true},
        // As a scan stores them: Deflate with the predictor, in strips of 16 KB.
        {"grey, Deflate with the predictor", QImage::Format_Grayscale8, COMPRESSION_ADOBE_DEFLATE,
         PHOTOMETRIC_MINISBLACK, 46, 300, false, PREDICTOR_HORIZONTAL},
        {"RGB, Deflate with the predictor", QImage::Format_RGB32, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB,
         15, 300, false, PREDICTOR_HORIZONTAL},
        // Grain, which codes to more than half its size: its strips joined.
        {"grey grain, Deflate with the predictor", QImage::Format_Grayscale8, COMPRESSION_ADOBE_DEFLATE,
         PHOTOMETRIC_MINISBLACK, 46, 300, false, PREDICTOR_HORIZONTAL, true},
        {"RGB grain, Deflate", QImage::Format_RGB32, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, 30, 300,
         false, PREDICTOR_NONE, true},
    };
    const QString dir = test::freshDir(QStringLiteral("pdf"));
    const QString tif = dir + QStringLiteral("/doc.tif");
    const QString pdf = dir + QStringLiteral("/doc.pdf");
    QList<QImage> images;
    writeTiff(tif, specs, &images);

    pdf::DocumentInfo info;
    info.title = QStringLiteral("Lease «2004»");
    info.subject = QStringLiteral("Signed copy (scan)");
    info.keywords = QStringLiteral("lease; 2004");
    info.author = QStringLiteral("Mirl");
    info.creator = QStringLiteral("Mirl 2004");
    info.created = QDateTime(QDate(2004, 3, 5), QTime(14, 7, 9), Qt::UTC);
    pdf::convertTiff(tif, pdf, info);

    QByteArray out;
    EXPECT_EQ(run(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}, &out), 0) << out.toStdString();
    EXPECT_FALSE(out.contains("WARNING")) << out.toStdString();
    ASSERT_EQ(run(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), pdf}, &out), 0);
    EXPECT_EQ(out.trimmed().toInt(), specs.size());

    ASSERT_EQ(run(QStringLiteral("pdfinfo"), {pdf}, &out), 0);
    EXPECT_EQ(infoValue(out, "Title"), info.title);
    EXPECT_EQ(infoValue(out, "Subject"), info.subject);
    EXPECT_EQ(infoValue(out, "Keywords"), info.keywords);
    EXPECT_EQ(infoValue(out, "Author"), info.author);
    EXPECT_EQ(infoValue(out, "Creator"), info.creator);
    EXPECT_TRUE(infoValue(out, "CreationDate").contains(QStringLiteral("2004"))) << out.toStdString();

    const imaging::TiffFile tiff(tif);
    for (int i = 0; i < specs.size(); ++i) {
        const PageSpec& s = specs[i];
        if (s.compression == COMPRESSION_JPEG) continue; // its stream is checked byte for byte below
        const QImage expected = tiff.readPage(i + 1).convertToFormat(QImage::Format_RGB888);
        const QImage got = extract(pdf, i + 1);
        EXPECT_TRUE(got == expected) << s.what << ": the PDF's pixels differ from the TIFF page";
    }

    // Streams taken over unchanged: the G4 strips and the JPEG data.
    const QString prefix = dir + QStringLiteral("/img");
    ASSERT_EQ(run(QStringLiteral("pdfimages"), {QStringLiteral("-all"), pdf, prefix}, &out), 0)
        << out.toStdString();
    auto extracted = [&](int index, const char* ext) {
        QFile f(prefix + QStringLiteral("-%1.").arg(index, 3, 10, QLatin1Char('0')) + QLatin1String(ext));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
    };
    EXPECT_EQ(extracted(0, "ccitt"), tiff.rawStrip(1, 0));
    EXPECT_EQ(extracted(1, "ccitt"), tiff.rawStrip(2, 0));
    EXPECT_TRUE(QFile::exists(prefix + QStringLiteral("-002.ccitt")))
        << "a page of several G4 strips stays G4";
    EXPECT_EQ(extracted(6, "jpg"), tiff.rawPage(7).data);
    EXPECT_EQ(tiff.rawPage(7).kind, imaging::RawPage::Kind::Jpeg);
    // A wrong colour transform would turn the page's colours; rendering blurs
    // edges a little (a turned transform differs by about 85), so the check is
    // on the mean difference.
    const QImage jpegPage = tiff.readPage(7).convertToFormat(QImage::Format_RGB888);
    EXPECT_LT(meanDifference(render(pdf, 7, jpegPage.size()), jpegPage), 20.0);
}

// A grey page of grain (8 bits) written as the strips given, coded by zlib
// at `level` (-1: Huffman codes alone, which the writer would take as they
// are), each of `rowsPerStrip` rows (with the predictor where said);
// `strip` may change a strip's rows before they are coded.
QImage writeGrainStrips(const QString& path, int width, int height, int rowsPerStrip, bool predictor, int level,
                        const std::function<QByteArray(int, QByteArray)>& strip = {}) {
    QImage page(width, height, QImage::Format_Grayscale8);
    QRandomGenerator rng(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            page.scanLine(y)[x] = uchar(200 + rng.bounded(16));
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
    EXPECT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_PREDICTOR, predictor ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    for (int y = 0, i = 0; y < height; y += rowsPerStrip, ++i) {
        QByteArray rows;
        for (int r = y; r < std::min(height, y + rowsPerStrip); ++r) {
            QByteArray row(reinterpret_cast<const char*>(page.constScanLine(r)), width);
            for (int x = width - 1; predictor && x > 0; --x)
                row[x] = char(row[x] - row[x - 1]);
            rows += row;
        }
        if (strip) rows = strip(i, rows);
        z_stream zs{};
        EXPECT_EQ(deflateInit2(&zs, level < 0 ? 1 : level, Z_DEFLATED, 15, 8,
                               level < 0 ? Z_HUFFMAN_ONLY : Z_DEFAULT_STRATEGY),
                  Z_OK);
        QByteArray z(qsizetype(deflateBound(&zs, uLong(rows.size()))), Qt::Uninitialized);
        zs.next_in = reinterpret_cast<Bytef*>(rows.data());
        zs.avail_in = uInt(rows.size());
        zs.next_out = reinterpret_cast<Bytef*>(z.data());
        zs.avail_out = uInt(z.size());
        EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
        deflateEnd(&zs);
        EXPECT_GE(TIFFWriteRawStrip(t, uint32_t(i), z.data(), tmsize_t(zs.total_out)), 0);
    }
    TIFFWriteDirectory(t);
    TIFFClose(t);
    return page;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Stored Deflate pages, each the way it suits: one strip goes in byte for
// byte; strips that code near what coding again would give go in joined;
// grain differenced in small strips (as earlier scans stored it) is coded
// again, smaller; a strip that inflates to more than its rows is left to the
// page's reading as every reader reads it. Every page is the stored page,
// pixel for pixel, and the PDF passes qpdf.
TEST(PdfWriter, EachStoredDeflatePageGoesInTheWayThatSuitsIt) {
    const QString dir = test::freshDir(QStringLiteral("pdf"));
    const struct {
        const char* what;
        int rowsPerStrip;
        bool predictor;
        int level;
        std::function<QByteArray(int, QByteArray)> strip;
        std::function<void(const QByteArray& tiff, const QByteArray& pdf)> check;
    } cases[] = {
        {"one strip", 400, true, 6, {},
         [](const QByteArray& tiff, const QByteArray& pdf) { EXPECT_LT(pdf.size(), tiff.size() + 2000); }},
        {"grain in large strips", 100, false, -1, {},
         [](const QByteArray& tiff, const QByteArray& pdf) { EXPECT_LT(pdf.size(), tiff.size() + 2000); }},
        {"grain differenced in small strips", 2, true, 1, {},
         [](const QByteArray& tiff, const QByteArray& pdf) { EXPECT_LT(pdf.size(), tiff.size() * 9 / 10); }},
        {"a last strip longer than its rows", 100, false, -1,
         [](int i, QByteArray rows) { return i == 3 ? rows + QByteArray(500, 'x') : rows; },
         // Nothing of the strips joined before it stays behind.
         [](const QByteArray& tiff, const QByteArray& pdf) { EXPECT_LT(pdf.size(), tiff.size() + 2000); }},
    };
    for (const auto& c : cases) {
        const QString tif = dir + QStringLiteral("/%1.tif").arg(c.rowsPerStrip);
        const QString pdf = dir + QStringLiteral("/out.pdf");
        const QImage page = writeGrainStrips(tif, 600, 400, c.rowsPerStrip, c.predictor, c.level, c.strip);
        pdf::convertTiff(tif, pdf, {});
        QByteArray out;
        EXPECT_EQ(run(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}, &out), 0) << c.what << out.toStdString();
        EXPECT_TRUE(extract(pdf, 1) == page.convertToFormat(QImage::Format_RGB888)) << c.what;
        if (c.check) c.check(fileBytes(tif), fileBytes(pdf));
    }
    // The one strip, byte for byte.
    const QString tif = dir + QStringLiteral("/400.tif");
    const imaging::TiffFile stored(tif);
    pdf::convertTiff(tif, dir + QStringLiteral("/one.pdf"), {});
    EXPECT_TRUE(fileBytes(dir + QStringLiteral("/one.pdf")).contains(stored.rawStrip(1, 0)));
}

// A strip that inflates to fewer bytes than its rows is a page no reader
// can show: the conversion refuses it, as the viewer does, and leaves no
// PDF; it never goes in joined as if whole.
TEST(PdfWriter, AStripThatInflatesShortIsRefusedNotJoined) {
    const QString dir = test::freshDir(QStringLiteral("pdf"));
    const QString tif = dir + QStringLiteral("/short.tif");
    writeGrainStrips(tif, 600, 400, 100, false, -1,
                     [](int i, QByteArray rows) { return i == 3 ? rows.left(600 * 99) : rows; });
    EXPECT_THROW(pdf::convertTiff(tif, dir + QStringLiteral("/short.pdf"), {}), MirlError);
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/short.pdf")));
}

TEST(PdfWriter, PageSizeFollowsTheResolution) {
    const QString dir = test::freshDir(QStringLiteral("pdf"));
    const QString tif = dir + QStringLiteral("/a4.tif");
    // An A4 page at 300 dpi: 2480 x 3508 pixels is 595.2 x 841.92 points.
    QImage page(2480, 3508, QImage::Format_Mono);
    page.fill(0);
    imaging::TiffFile t;
    imaging::EncodeOptions opt;
    opt.xDpi = opt.yDpi = 300;
    t.appendImage(page, opt);
    t.saveAs(tif);
    pdf::convertTiff(tif, dir + QStringLiteral("/a4.pdf"), {});
    QByteArray out;
    ASSERT_EQ(run(QStringLiteral("pdfinfo"), {dir + QStringLiteral("/a4.pdf")}, &out), 0);
    EXPECT_TRUE(out.contains("595.2 x 841.92 pts")) << out.toStdString();
}

TEST(PdfWriter, UnreadableSourceLeavesNoTarget) {
    const QString dir = test::freshDir(QStringLiteral("pdf"));
    QFile bad(dir + QStringLiteral("/bad.tif"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a tiff at all");
    bad.close();
    EXPECT_THROW(pdf::convertTiff(bad.fileName(), dir + QStringLiteral("/bad.pdf"), {}), MirlError);
    EXPECT_THROW(pdf::convertTiff(dir + QStringLiteral("/none.tif"), dir + QStringLiteral("/none.pdf"), {}),
                 MirlError);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("bad.tif")});
}

// Zlib streams of every kind of block (stored, fixed, dynamic: each level,
// data of every length, so each ends at every bit of a byte) joined into
// one that inflates to their bytes one after another; a stream that is not
// the length said, cut short or whose checksum is wrong is refused and adds
// nothing.
TEST(FlateJoin, StreamsJoinedInflateToTheirBytesInTurn) {
    const auto zlibOf = [](const QByteArray& data, int level) {
        uLongf n = compressBound(uLong(data.size()));
        QByteArray out(qsizetype(n), Qt::Uninitialized);
        EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &n,
                            reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size()), level),
                  Z_OK);
        out.truncate(qsizetype(n));
        return out;
    };
    QRandomGenerator rng(145);
    pdf::FlateJoin join;
    QByteArray all;
    for (int i = 0; i < 60; ++i) {
        QByteArray data(qsizetype(rng.bounded(i % 3 == 0 ? 70000 : 300)), Qt::Uninitialized);
        for (char& c : data)
            c = char(i % 2 ? rng.bounded(256) : 'a' + rng.bounded(3));
        const QByteArray z = zlibOf(data, i % 10);
        ASSERT_TRUE(join.add(z.constData(), z.size(), data.size())) << i;
        all += data;
    }
    const QByteArray good = zlibOf(QByteArray(5000, 'x'), 6);
    QByteArray badSum = good;
    badSum[badSum.size() - 1] = char(badSum.back() ^ 1);
    EXPECT_FALSE(join.add(good.constData(), good.size(), 4999)) << "longer than said";
    EXPECT_FALSE(join.add(good.constData(), good.size(), 5001)) << "shorter than said";
    EXPECT_FALSE(join.add(good.constData(), good.size() - 5, 5000)) << "cut short";
    EXPECT_FALSE(join.add(badSum.constData(), badSum.size(), 5000)) << "a wrong checksum";
    const QByteArray joined = join.finish();
    QByteArray back(all.size() + 1, '\0');
    uLongf n = uLongf(back.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &n,
                         reinterpret_cast<const Bytef*>(joined.constData()), uLong(joined.size())),
              Z_OK);
    back.truncate(qsizetype(n));
    EXPECT_TRUE(back == all);
}

// Bytes of every shape coded by Huffman codes alone read back, by zlib, as
// they were: none, one, a byte alone, two, grain of a few levels, every
// byte alike often, a few bytes seen once among many (codes past 15 bits
// cut down), and blocks at and across a stored block's size; none comes to
// more than stored bytes would.
TEST(HuffmanOnly, EveryShapeOfBytesReadsBackAsItWas) {
    QRandomGenerator rng(152);
    const auto bytesOf = [&](qsizetype n, const std::function<char(qsizetype)>& at) {
        QByteArray b(n, Qt::Uninitialized);
        for (qsizetype i = 0; i < n; ++i)
            b[i] = at(i);
        return b;
    };
    const struct {
        const char* what;
        QByteArray data;
    } cases[] = {
        {"none", {}},
        {"one byte", QByteArray(1, 'x')},
        {"one byte over and over", QByteArray(200000, '\0')},
        {"two bytes", bytesOf(70000, [](qsizetype i) { return char(i % 3 ? 'a' : 'b'); })},
        {"grain", bytesOf(300000, [&](qsizetype) { return char(230 + rng.bounded(4)); })},
        {"every byte alike", bytesOf(65535, [&](qsizetype) { return char(rng.bounded(256)); })},
        // Fibonacci counts make a Huffman code as deep as there are symbols.
        {"a deep code", [] {
             QByteArray b;
             quint64 a = 1, c = 1;
             for (int s = 0; s < 24; ++s) {
                 b += QByteArray(qsizetype(a), char(s));
                 const quint64 t = a + c;
                 a = c;
                 c = t;
             }
             return b;
         }()},
        {"a stored block's size and one more", bytesOf(65536, [](qsizetype i) { return char(i * 7 / 3); })},
    };
    for (const auto& c : cases) {
        const QByteArray z = pdf::huffmanOnly(reinterpret_cast<const uchar*>(c.data.constData()), c.data.size());
        QByteArray back(c.data.size() + 1, '\0');
        uLongf n = uLongf(back.size());
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &n, reinterpret_cast<const Bytef*>(z.constData()),
                             uLong(z.size())),
                  Z_OK)
            << c.what;
        back.truncate(qsizetype(n));
        EXPECT_TRUE(back == c.data) << c.what;
        EXPECT_LE(z.size(), c.data.size() + (c.data.size() / 65535 + 1) * 6 + 6) << c.what;
    }
}
