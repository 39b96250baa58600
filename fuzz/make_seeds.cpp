// Writes the seed inputs of the fuzz targets: small files of the layouts the
// program meets (our own writer's pages and libtiff's other layouts),
// annotation data of every mark kind, connection strings and stored values.
//
//   fuzz_make_seeds <fuzz folder>     (writes <fuzz folder>/corpus/...)

#include "FuzzSupport.h"

#include "cipher/clsSerpent.h"
#include "platform/db/ConnectionString.h"
#include "platform/imaging/Annotations.h"
#include "platform/imaging/TiffFile.h"
#include "platform/mail/MessageWire.h"
#include "platform/scanner/DeviceWire.h"
#include "platform/scanner/ScanCodes.h"
#include "platform/scanner/SourceWire.h"

#include <QDir>
#include <QFile>

#include <tiffio.h>

#include <cstdio>
#include <functional>
#include <vector>

using namespace mirl;
using namespace mirl::imaging;

namespace {

// Fuzz folder from the command line; main sets it before any seed is written, and seed builds
// every path from it.
QString root;

// Creates corpus/<folder> under root when missing and returns the file's path there, e.g. folder
// tiff and name a.tif give root + /corpus/tiff/a.tif.
QString seed(const QString& folder, const QString& name) {
    QDir().mkpath(root + QStringLiteral("/corpus/") + folder);
    return root + QStringLiteral("/corpus/") + folder + QLatin1Char('/') + name;
}

// Index 0 is white and 1 black; the page starts white, then a pixel turns black where 7x + 13y +
// seed is a multiple of 11, and across a band of rows strictly between h/3 and h/2. For h = 30 the
// band is rows 11 to 14; another seed shifts the diagonals, so a file's pages differ.
QImage bilevel(int w, int h, int seed) {
    QImage img(w, h, QImage::Format_Mono);
    img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    img.fill(0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x * 7 + y * 13 + seed) % 11 == 0 || (y > h / 3 && y < h / 2)) img.setPixel(x, y, 1);
    img.setDotsPerMeterX(7874);
    img.setDotsPerMeterY(7874);
    return img;
}

// Alpha falls with x, so the image carries transparency; at sizes up to 16, as used here, each
// component stays in 0..255, e.g. x = 15 gives red 240 and alpha 195.
QImage colour(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgba(x * 16, y * 16, (x + y) * 8, 255 - x * 4));
    return img;
}

// A file written by libtiff directly, one page per call of `page`.
void withLibtiff(const QString& path, const char* mode, int pages,
                 const std::function<void(TIFF*, int)>& page) {
    // A failed open aborts through fuzz::check instead of leaving a seed missing.
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), mode);
    fuzz::check(t != nullptr, "cannot write a seed");
    for (int p = 0; p < pages; ++p) {
        page(t, p);
        // Writing the directory closes the page, so the callback must set its tags and write all
        // its data first.
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
}

// The two resolutions differ (200 and 100 per inch), so readers meet non-square pixels; the
// contiguous planar setting holds unless a caller sets another afterwards.
void basicTags(TIFF* t, int w, int h, int bps, int spp, int photometric, int compression) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 200.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 100.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
}

// Writes a Format_Mono image's rows as they lie in memory; TIFFWriteScanline takes a non-const
// pointer, hence the cast.
void bilevelRows(TIFF* t, const QImage& img) {
    for (int y = 0; y < img.height(); ++y)
        TIFFWriteScanline(t, const_cast<uchar*>(img.constScanLine(y)), uint32_t(y), 0);
}

void tiffSeeds() {
    const QString dir = QStringLiteral("tiff");
    PageAnnotations marks;
    Mark box;
    box.kind = MarkKind::HollowRect;
    box.rect = QRect(2, 3, 20, 10);
    marks.add(QStringLiteral("[Untitled]"), box);
    Mark text;
    text.kind = MarkKind::Text;
    text.rect = QRect(1, 1, 30, 12);
    text.text = QStringLiteral("Paid");
    marks.add(QStringLiteral("Stamp"), text);

    { // our writer: two G4 pages, the first with annotations
        TiffFile f;
        f.appendImage(bilevel(48, 32, 1));
        f.appendImage(bilevel(40, 24, 2));
        f.setAnnotations(1, marks);
        f.saveAs(seed(dir, QStringLiteral("g4-two-pages-annotated.tif")));
    }
    { // our writer: JPEG colour, LZW colour with alpha, palette, gray
        // The JPEG page is converted to RGB32 first, which drops alpha, while g keeps ARGB32 and
        // so an alpha channel; h puts an indexed page and a gray page in one file.
        EncodeOptions jpeg;
        jpeg.compression = compression::Jpeg;
        TiffFile f;
        f.appendImage(colour(16, 16).convertToFormat(QImage::Format_RGB32), jpeg);
        f.saveAs(seed(dir, QStringLiteral("jpeg-ycbcr.tif")));
        TiffFile g;
        g.appendImage(colour(12, 8));
        g.saveAs(seed(dir, QStringLiteral("rgba-lzw.tif")));
        QImage pal(12, 6, QImage::Format_Indexed8);
        pal.setColorTable({qRgb(255, 0, 0), qRgb(0, 128, 0), qRgb(0, 0, 255)});
        // Indices cycle 0, 1, 2 along a row and shift by one per row, e.g. (4, 1) gets (4 + 1) % 3
        // = 2.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 12; ++x)
                pal.setPixel(x, y, uint((x + y) % 3));
        TiffFile h;
        h.appendImage(pal);
        h.appendImage(colour(10, 6).convertToFormat(QImage::Format_Grayscale8));
        h.saveAs(seed(dir, QStringLiteral("palette-and-gray.tif")));
    }
    // libtiff's layouts: G4 in strips, least significant bit first, a page name
    withLibtiff(seed(dir, QStringLiteral("g4-strips-lsb.tif")), "w", 2, [](TIFF* t, int p) {
        // Strips of 8 rows over 30 rows make four strips, the last of 6; the page name tag is set
        // on both pages.
        const QImage img = bilevel(40, 30, p);
        basicTags(t, 40, 30, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4);
        TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
        TIFFSetField(t, TIFFTAG_PAGENAME, "page");
        bilevelRows(t, img);
    });
    // G3 two-dimensional, MinIsBlack, turned
    withLibtiff(seed(dir, QStringLiteral("g3-2d-minisblack-rotated.tif")), "w", 1, [](TIFF* t, int) {
        // MinIsBlack reads bit 0 as black, the opposite of bilevel's bits, so the image is
        // inverted before writing to keep the same picture; one strip holds all 20 rows.
        QImage img = bilevel(33, 20, 3);
        basicTags(t, 33, 20, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_CCITTFAX3);
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS);
        TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_RIGHTTOP);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 20);
        img.invertPixels();
        bilevelRows(t, img);
    });
    // uncompressed and PackBits bilevel, big-endian
    withLibtiff(seed(dir, QStringLiteral("packbits-none-bigendian.tif")), "wb", 2, [](TIFF* t, int p) {
        // Mode wb asks libtiff for big-endian byte order; page 0 is PackBits and page 1
        // uncompressed, and strips of 5 rows over 12 rows make three strips, the last of 2.
        const QImage img = bilevel(24, 12, p);
        basicTags(t, 24, 12, 1, 1, PHOTOMETRIC_MINISWHITE, p == 0 ? COMPRESSION_PACKBITS : COMPRESSION_NONE);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 5);
        bilevelRows(t, img);
    });
    // 8-bit gray LZW in strips with a predictor, centimetre resolution
    withLibtiff(seed(dir, QStringLiteral("gray-lzw-strips.tif")), "w", 1, [](TIFF* t, int) {
        // This unit tag replaces basicTags' inch, so the same 200 and 100 count per centimetre.
        // Samples are x*9 + y*5 cut to a byte, e.g. (19, 11) gives 171 + 55 = 226.
        basicTags(t, 20, 12, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW);
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
        std::vector<uint8_t> line(20);
        for (uint32_t y = 0; y < 12; ++y) {
            for (size_t x = 0; x < line.size(); ++x)
                line[x] = uint8_t(x * 9 + y * 5);
            TIFFWriteScanline(t, line.data(), y, 0);
        }
    });
    // 4-bit gray, Deflate, MinIsWhite
    withLibtiff(seed(dir, QStringLiteral("gray4-deflate.tif")), "w", 1, [](TIFF* t, int) {
        // At 4 bits per sample two pixels share a byte, so a 10-pixel row takes 5 bytes; (x + y) *
        // 0x23 is cut to 8 bits, e.g. x = 4, y = 5 gives 315, stored as 59.
        basicTags(t, 10, 6, 4, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 6);
        uint8_t line[5];
        for (uint32_t y = 0; y < 6; ++y) {
            for (int x = 0; x < 5; ++x)
                line[x] = uint8_t((x + y) * 0x23);
            TIFFWriteScanline(t, line, y, 0);
        }
    });
    // tiled RGB, Deflate
    withLibtiff(seed(dir, QStringLiteral("rgb-tiled-deflate.tif")), "w", 1, [](TIFF* t, int) {
        // Tiles of 16 by 16 over 20 by 18 pixels start at x 0 and 16 and y 0 and 16, four in all,
        // the right and bottom ones running past the image.
        basicTags(t, 20, 18, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        std::vector<uint8_t> tile(16 * 16 * 3);
        for (uint32_t ty = 0; ty < 18; ty += 16)
            for (uint32_t tx = 0; tx < 20; tx += 16) {
                for (size_t i = 0; i < tile.size(); ++i)
                    tile[i] = uint8_t(i + tx + ty);
                TIFFWriteTile(t, tile.data(), tx, ty, 0, 0);
            }
    });
    // RGB in separate planes, uncompressed
    withLibtiff(seed(dir, QStringLiteral("rgb-planar.tif")), "w", 1, [](TIFF* t, int) {
        // Separate planes override basicTags' contiguous setting; each row is written once per
        // plane, the plane index going last, and plane s holds s*80 + x*10 + y so the three
        // differ.
        basicTags(t, 8, 4, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
        uint8_t line[8];
        for (uint16_t s = 0; s < 3; ++s)
            for (uint32_t y = 0; y < 4; ++y) {
                for (int x = 0; x < 8; ++x)
                    line[x] = uint8_t(s * 80 + x * 10 + y);
                TIFFWriteScanline(t, line, y, s);
            }
    });
    // BigTIFF with 16-bit gray
    withLibtiff(seed(dir, QStringLiteral("bigtiff-gray16.tif")), "w8", 1, [](TIFF* t, int) {
        // Mode w8 makes libtiff write BigTIFF; samples x*9000 + y*100 peak at 45300 for (5, 3),
        // inside 16 bits.
        basicTags(t, 6, 4, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
        uint16_t line[6];
        for (uint32_t y = 0; y < 4; ++y) {
            for (int x = 0; x < 6; ++x)
                line[x] = uint16_t(x * 9000 + y * 100);
            TIFFWriteScanline(t, line, y, 0);
        }
    });
}

void text(const QString& folder, const QString& name, const QByteArray& data) {
    // Writes the bytes as given to corpus/<folder>/<name>; binary frames go through it too, and a
    // short write aborts in fuzz::writeFile.
    fuzz::writeFile(seed(folder, name), data);
}

void annotationSeeds() {
    // Seven marks, one per kind listed, so every kind is serialized; i runs 0 to 6 and varies each
    // field from mark to mark.
    PageAnnotations a;
    const MarkKind kinds[] = {MarkKind::FilledRect,  MarkKind::HollowRect, MarkKind::Line, MarkKind::Freehand,
                              MarkKind::Highlighter, MarkKind::Text,       MarkKind::Note};
    int i = 0;
    for (MarkKind k : kinds) {
        Mark m;
        m.kind = k;
        m.rect = QRect(i, i + 1, 12, 8);
        m.points = {QPoint(i, 2), QPoint(20, 9), QPoint(5, 25)};
        m.color = QColor(200, 0, 0);
        m.fillColor = QColor(255, 255, 0, 128);
        m.lineWidth = 1 + i % 3;
        m.text = QStringLiteral("Note %1").arg(i);
        // Size 8.5 + i, e.g. 13.5 for i = 5; the first flag is set for even i, the second for
        // multiples of 3, the third only for i = 5 and the fourth only for i = 6.
        m.font = MarkFont{QStringLiteral("DejaVu Sans"), 8.5 + i, i % 2 == 0, i % 3 == 0, i == 5, i == 6};
        m.textAngle = (i % 4) * 90;
        // Marks 0 to 3 go under [Untitled] and 4 to 6 under Review.
        a.add(i < 4 ? QStringLiteral("[Untitled]") : QStringLiteral("Review"), m);
        ++i;
    }
    text(QStringLiteral("annotations"), QStringLiteral("every-kind.json"), a.serialize());
    Mark corner;
    corner.kind = MarkKind::Text;
    // A zero-sized rectangle with a two-line text, plus an empty group appended straight to
    // groups, so the serialized data holds a group with no marks.
    corner.rect = QRect(5, 5, 0, 0);
    corner.text = QStringLiteral("From its corner\nTwo lines");
    PageAnnotations b;
    b.add(QStringLiteral("Stamp"), corner);
    b.groups.append(AnnotationGroup{QStringLiteral("Empty"), {}});
    text(QStringLiteral("annotations"), QStringLiteral("text-from-corner.json"), b.serialize());
}

// The connection string of the data-source store's default entry.
QString defaultEntry() {
    // The text this ConnectionString call produces for a SQLite file path; cipherSeeds encrypts
    // the same text.
    return db::ConnectionString::forSQLiteFile(QStringLiteral("/opt/mirl/db/Mirl.db"));
}

void connectionSeeds() {
    const QString dir = QStringLiteral("connection_string");
    text(dir, QStringLiteral("default-entry"), defaultEntry().toUtf8());
    text(dir, QStringLiteral("jet"),
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\Mirl\\DB\\Mirl.mdb;Persist Security Info=False");
    text(dir, QStringLiteral("odbc-postgres"),
         "Driver={PostgreSQL Unicode};Servername=/run/pg;Port=5432;Database=mirl;Username=u;Pwd='p;w=d'");
    text(dir, QStringLiteral("sqlite-braced"), "Provider=SQLite;Data Source={/srv/a;b/Mirl.db}");
    // Quoted values, blanks around keys and values, an empty pair (;;), a part with no = and a
    // pair with an empty key.
    text(dir, QStringLiteral("dsn-quoted"), "DSN=\"Scans\" ; UID = admin ;;novalue; =x;Database=\"x=y\"");
}

void cipherSeeds() {
    const QString dir = QStringLiteral("cipher_hex");
    cipher::clsSerpent c;
    const QString key = QStringLiteral("mulberry64");
    text(dir, QStringLiteral("stored-connection"), c.EncryptString(defaultEntry(), key, true).toLatin1());
    text(dir, QStringLiteral("stored-empty"), c.EncryptString(QString(), key, true).toLatin1());
    // Puts a line before the encrypted text, lower-cases it and adds one f at its end, changing
    // its length by one.
    text(dir, QStringLiteral("lower-odd-with-key"),
         "other key\n" + c.EncryptString(QStringLiteral("Paßwort"), key, true).toLower().toLatin1() + "f");
    // Digits mixed with characters that are not hexadecimal digits: G, z, dashes and a blank.
    text(dir, QStringLiteral("stray-characters"), "0G1z-- 9");
}

// What the helpers write: the scanner's device helper's frames, the mail
// reader's answers and a listing's requests, and the scanner listing's.
void helperSeeds() {
    namespace dw = scanner::devicewire;
    const QString dir = QStringLiteral("helper_wire");
    // A settable string option with two choices and an integer option with a unit and a range of
    // 50 to 1200 in steps of 1, written after the opened frame.
    scanner::ScanOption mode;
    mode.name = QStringLiteral("mode");
    mode.title = QStringLiteral("Scan mode");
    mode.kind = scanner::ScanOption::Kind::String;
    mode.active = mode.settable = true;
    mode.value = QStringLiteral("Gray");
    mode.stringChoices = {QStringLiteral("Gray"), QStringLiteral("Color")};
    scanner::ScanOption resolution;
    resolution.name = QStringLiteral("resolution");
    resolution.kind = scanner::ScanOption::Kind::Int;
    resolution.unit = QStringLiteral("dpi");
    resolution.value = 300;
    resolution.hasRange = true;
    resolution.min = 50;
    resolution.max = 1200;
    resolution.step = 1;
    text(dir, QStringLiteral("device-options"), dw::openedFrame() + dw::optionsFrame({mode, resolution}));
    // A bilevel page of 20 by 3 pixels whose rows take 9 bytes, 3 per row when 20 bits round up to
    // whole bytes; cut is the same page declaring 30 rows while carrying 3.
    dw::RawPage page;
    page.kind = dw::RawPage::Kind::Bilevel;
    page.width = 20;
    page.height = 3;
    page.xres = page.yres = 200;
    page.rows = QByteArray(9, '\x5a');
    dw::RawPage cut = page;
    cut.declaredHeight = 30;
    // One scan in order: opened, a left-out option, progress for page 1, the page, progress for
    // page 2, the cut page, and an end with the Jammed code.
    text(dir, QStringLiteral("device-scan"),
         dw::openedFrame() +
             dw::leftOutFrame(QStringLiteral("lamp-warmup"),
                              QStringLiteral("The scanner \"test:0\" has no option \"lamp-warmup\".")) +
             dw::progressFrame(1, 0) + dw::progressFrame(1, 50) + dw::pageFrame(page) +
             dw::progressFrame(2, 0) + dw::pageFrame(cut) +
             dw::endFrame(dw::tag::End, scanner::code::Jammed, QString()));
    // What a broken helper once wrote: options counted past their frame, a
    // page numbered -5, an end of a code no scanner gives.
    text(dir, QStringLiteral("device-options-past-frame"),
         helperwire::frame(dw::kWire, dw::tag::Options, [](QDataStream& s) { s << quint32(0xFFFFFFF0); }));
    text(dir, QStringLiteral("device-page-minus-5"), dw::progressFrame(-5, 0));
    text(dir, QStringLiteral("device-end-42"), dw::endFrame(dw::tag::End, 42, QString()));
    text(dir, QStringLiteral("device-failure"),
         dw::endFrame(dw::tag::Failure, scanner::code::NoScanner,
                      QStringLiteral("The scanner cannot be reached.")));
    // Two recipients, the second without a name, three recipients and addresses reported left out,
    // and one attachment of 1234 bytes with attachmentCount at 1.
    mail::MimeMessage m;
    m.messageClass = QStringLiteral("IPM.Note");
    m.subject = QStringLiteral("Quarterly figures");
    m.senderName = QStringLiteral("Carla Diaz");
    m.senderAddress = QStringLiteral("carla@example.org");
    m.to = {{QStringLiteral("Bo"), QStringLiteral("bo@example.org")},
            {QString(), QStringLiteral("x@example.org")}};
    m.toLeftOut = m.addressesLeftOut = 3;
    m.timeSent = QDateTime(QDate(2003, 9, 29), QTime(9, 0), Qt::UTC);
    m.importance = 2;
    m.attachments.append({QStringLiteral("report.pdf"), QStringLiteral("application/pdf"), {}, {}, 1234, {}});
    m.attachmentCount = 1;
    m.headers = {{QStringLiteral("Subject"), m.subject},
                 {QStringLiteral("X-Mailer"), QStringLiteral("seed")}};
    QByteArray answers;
    // Each frame putSummary hands over is appended and the callback returns true; a refusal frame
    // follows, so the seed holds both kinds of answer.
    mail::wire::putSummary(m, [&](const QByteArray& f) {
        answers += f;
        return true;
    });
    answers += mail::wire::refusalFrame(
        MirlError(-2147467259, QStringLiteral("MimeMessage"), QStringLiteral("No message.")));
    text(dir, QStringLiteral("mail-summaries"), answers);
    // A whole message's answer (its attachment's file left out), and one
    // whose attachments' names take more than such an answer may.
    m.attachments.first().fileSize = 0;
    QByteArray whole;
    mail::wire::putMessage(m, [&](const QByteArray& f) {
        whole += f;
        return true;
    });
    text(dir, QStringLiteral("mail-message"), whole);
    // One hundred attachments each named by 64 n characters, 6400 characters of names in all, with
    // attachmentCount matching.
    m.attachments = QList<mail::MimeAttachment>(
        100, {QString(64, QLatin1Char('n')), QStringLiteral("application/pdf"), {}, {}, 0, {}});
    m.attachmentCount = 100;
    QByteArray past;
    mail::wire::putMessage(m, [&](const QByteArray& f) {
        past += f;
        return true;
    });
    text(dir, QStringLiteral("mail-message-past-budget"), past);
    // Two request frames; the second field is 50 << 20 = 52428800 in the first and 1 << 30 =
    // 1073741824 in the second.
    text(dir, QStringLiteral("mail-requests"),
         mail::wire::requestFrame({QStringLiteral("/tmp/a message"), 50 << 20, 30000}) +
             mail::wire::requestFrame({QStringLiteral("/tmp/b"), 1 << 30, 1000}));

    const QString sources = QStringLiteral("scan_sources");
    // Two devices, the second with a newline in one field and an empty one, then an empty list and
    // a failure frame.
    text(sources, QStringLiteral("two-devices"),
         scanner::sourcewire::devicesFrame({{"test:0", "Noname", "frontend-tester virtual", "virtual device"},
                                            {"net:host:a b", "Vendor\nX", "", "flatbed"}}));
    text(sources, QStringLiteral("none"), scanner::sourcewire::devicesFrame({}));
    text(sources, QStringLiteral("failed"), scanner::sourcewire::failedFrame("Out of memory"));
}

} // namespace

int main(int argc, char** argv) {
    // Any argument count but one prints the usage and returns 2; init runs before the first image
    // is built, and root is set before the first seed call.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds <fuzz folder>\n");
        return 2;
    }
    fuzz::init();
    root = QString::fromLocal8Bit(argv[1]);
    tiffSeeds();
    annotationSeeds();
    connectionSeeds();
    cipherSeeds();
    helperSeeds();
    return 0;
}
