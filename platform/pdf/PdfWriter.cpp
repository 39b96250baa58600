#include "platform/pdf/PdfWriter.h"

#include "platform/pdf/FlateJoin.h"

#include "platform/base/MirlError.h"
#include "platform/imaging/OutputFile.h"
#include "platform/imaging/PagePipeline.h"
#include "platform/imaging/TiffFile.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <libdeflate.h>

namespace mirl::pdf {
namespace {

const QString kPdfWriterSource = QStringLiteral("PdfWriter");

using Compressor = std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)>;

Compressor compressor(int level) {
    Compressor c(libdeflate_alloc_compressor(level), libdeflate_free_compressor);
    if (!c) throw MirlError(err::PathFileAccess, kPdfWriterSource, QStringLiteral("Cannot compress a page."));
    return c;
}

// Flate at the levels pages are stored at: level 2, on a scanned page of
// paper within a few hundredths of zlib's default level in a fraction of
// its time; a page whose first 64 KB code to more than half their size is
// grain, which level 1 codes about as small in two thirds of the time.
QByteArray flate(const QByteArray& data) {
    constexpr qsizetype kSample = 64 << 10;
    Compressor coder = compressor(2);
    QByteArray out(qsizetype(libdeflate_zlib_compress_bound(coder.get(), size_t(data.size()))),
                   Qt::Uninitialized);
    const qsizetype sample = std::min(kSample, data.size());
    const size_t sampleCoded = sample < kSample
                                   ? 0
                                   : libdeflate_zlib_compress(coder.get(), data.constData(), size_t(sample),
                                                              out.data(), size_t(out.size()));
    if (sampleCoded * 2 > size_t(sample)) coder = compressor(1);
    const size_t size = libdeflate_zlib_compress(coder.get(), data.constData(), size_t(data.size()),
                                                 out.data(), size_t(out.size()));
    if (size == 0)
        throw MirlError(err::PathFileAccess, kPdfWriterSource, QStringLiteral("Cannot compress a page."));
    out.truncate(qsizetype(size));
    return out;
}

// Text in the document information: UTF-16BE with a byte-order mark, as a hex
// string, so no character needs escaping.
QByteArray textString(const QString& s) {
    QByteArray bytes("\xFE\xFF", 2);
    for (QChar c : s) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xFF));
    }
    return '<' + bytes.toHex().toUpper() + '>';
}

QByteArray dateString(const QDateTime& when) {
    const QDateTime t = when.isValid() ? when : QDateTime::currentDateTime();
    const int offset = t.offsetFromUtc();
    QByteArray s = "(D:" + t.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    if (offset == 0) {
        s += "Z";
    } else {
        const int m = qAbs(offset) / 60;
        s += (offset < 0 ? "-" : "+") + QByteArray::number(m / 60).rightJustified(2, '0') + "'" +
             QByteArray::number(m % 60).rightJustified(2, '0') + "'";
    }
    return s + ")";
}

QByteArray num(double v) {
    QByteArray s = QByteArray::number(v, 'f', 4);
    while (s.endsWith('0'))
        s.chop(1);
    if (s.endsWith('.')) s.chop(1);
    return s;
}

// One image XObject: its dictionary entries (without stream length) and data.
struct ImageObject {
    QByteArray dict;
    QByteArray data;
};

QByteArray g4Dict(int width, int height, bool blackIs1) {
    return "/Width " + QByteArray::number(width) + " /Height " + QByteArray::number(height) +
           " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 "
           "/Columns " +
           QByteArray::number(width) + " /Rows " + QByteArray::number(height) +
           (blackIs1 ? " /BlackIs1 true" : "") + " >>";
}

// A decoded page stored without loss.
ImageObject encodeImage(QImage img) {
    ImageObject o;
    const QByteArray size =
        "/Width " + QByteArray::number(img.width()) + " /Height " + QByteArray::number(img.height());
    QByteArray rows;
    if (img.format() == QImage::Format_Mono || img.format() == QImage::Format_MonoLSB) {
        img = img.convertToFormat(QImage::Format_Mono);
        // Bilevel pages go back to G4 in one strip, which keeps them small.
        imaging::EncodeOptions g4;
        g4.colour = imaging::EncodeOptions::Colour::Bilevel;
        g4.compression = imaging::compression::CcittG4;
        g4.photometric = imaging::photometric::MinIsWhite;
        const QList<QRgb> table = img.colorTable();
        const bool zeroIsBlack = table.size() == 2 && qGray(table[0]) < qGray(table[1]);
        if (zeroIsBlack) img.invertPixels(); // now 1 is black, as MinIsWhite stores it
        img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        const imaging::EncodedPage coded = imaging::encodePage(img, g4);
        if (coded.info().isSingleStripG4()) {
            o.dict = g4Dict(img.width(), img.height(), false);
            o.data = coded.rawStrip();
            return o;
        }
        // Flate of the 1-bit rows: 1 is black after the step above.
        const int rowBytes = (img.width() + 7) / 8;
        for (int y = 0; y < img.height(); ++y)
            rows.append(reinterpret_cast<const char*>(img.constScanLine(y)), rowBytes);
        o.dict = size + " /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0] /Filter /FlateDecode";
    } else if (img.format() == QImage::Format_Grayscale8) {
        for (int y = 0; y < img.height(); ++y)
            rows.append(reinterpret_cast<const char*>(img.constScanLine(y)), img.width());
        o.dict = size + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode";
    } else if (img.format() == QImage::Format_Indexed8 && !img.colorTable().isEmpty()) {
        const QList<QRgb> table = img.colorTable();
        QByteArray palette;
        for (QRgb c : table)
            palette += char(qRed(c)) + QByteArray(1, char(qGreen(c))) + char(qBlue(c));
        for (int y = 0; y < img.height(); ++y)
            rows.append(reinterpret_cast<const char*>(img.constScanLine(y)), img.width());
        o.dict = size + " /ColorSpace [/Indexed /DeviceRGB " + QByteArray::number(table.size() - 1) + " <" +
                 palette.toHex().toUpper() + ">] /BitsPerComponent 8 /Filter /FlateDecode";
    } else {
        img = img.convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < img.height(); ++y)
            rows.append(reinterpret_cast<const char*>(img.constScanLine(y)), qsizetype(img.width()) * 3);
        o.dict = size + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode";
    }
    o.data = flate(rows);
    return o;
}

QByteArray samplesDict(int width, int height, int channels) {
    return "/Width " + QByteArray::number(width) + " /Height " + QByteArray::number(height) +
           (channels == 1 ? " /ColorSpace /DeviceGray" : " /ColorSpace /DeviceRGB") +
           " /BitsPerComponent 8 /Filter /FlateDecode";
}

// A page of grain stored as Deflate strips, as scanned paper is: its strips
// joined as they are coded, which coding them again would not make smaller
// and costs more than the standard tool spends. None for another page, or
// when a strip is not as the page's layout says.
std::optional<ImageObject> joinedStrips(const imaging::TiffFile& tiff, int page) {
    const std::optional<imaging::DeflateStrips> s = tiff.deflateStrips(page);
    const qint64 line = s ? qint64(s->width) * s->channels : 0;
    if (!s || s->codedBytes * 2 <= line * s->height) return std::nullopt;
    FlateJoin join(qsizetype(s->codedBytes + s->height / s->rowsPerStrip * 8));
    qint64 first = 0;
    bool whole = true;
    tiff.readStrips(page, [&](const QByteArray& coded) {
        whole = join.add(coded.constData(), coded.size(),
                         std::min<qint64>(s->rowsPerStrip, s->height - first) * line);
        first += s->rowsPerStrip;
        return whole;
    });
    if (!whole) return std::nullopt;
    ImageObject o;
    o.dict = samplesDict(s->width, s->height, s->channels);
    if (s->predictor)
        o.dict += " /DecodeParms << /Predictor 2 /Colors " + QByteArray::number(s->channels) +
                  " /BitsPerComponent 8 /Columns " + QByteArray::number(s->width) + " >>";
    o.data = join.finish();
    return o;
}

// A page that is not embedded as stored, without loss: grain as its strips
// joined; else its samples as they are stored where a PDF image takes them
// so (grey and colour pages of 8 bits), coded again; else the page decoded.
ImageObject codedPage(const imaging::TiffFile& tiff, int page) {
    if (std::optional<ImageObject> joined = joinedStrips(tiff, page)) return std::move(*joined);
    std::optional<imaging::PlainSamples> samples = tiff.readPlainSamples(page);
    if (!samples) return encodeImage(tiff.readPage(page));
    ImageObject o;
    o.dict = samplesDict(samples->width, samples->height, samples->channels);
    o.data = flate(samples->rows);
    return o;
}

// The dictionary of a page embedded as stored, or empty when the page has to
// be coded again.
QByteArray passThroughDict(const imaging::RawPage& raw) {
    const imaging::PageInfo& info = raw.info;
    if (raw.kind == imaging::RawPage::Kind::G4 && raw.size > 0)
        return g4Dict(info.width, info.height, raw.blackIs1);
    if (raw.kind == imaging::RawPage::Kind::Jpeg &&
        (info.samplesPerPixel == 1 || info.samplesPerPixel == 3)) {
        QByteArray dict = "/Width " + QByteArray::number(info.width) + " /Height " +
                          QByteArray::number(info.height) + " /BitsPerComponent 8 /Filter /DCTDecode";
        if (info.samplesPerPixel == 1) {
            dict += " /ColorSpace /DeviceGray";
        } else {
            // Say how the three components are coded rather than leave it to
            // the reader's guess.
            dict += " /ColorSpace /DeviceRGB /DecodeParms << /ColorTransform " +
                    QByteArray(info.photometric == imaging::photometric::YCbCr ? "1" : "0") + " >>";
        }
        return dict;
    }
    return {};
}

class Writer {
public:
    explicit Writer(imaging::OutputFile& f) : f_(f) {}

    int reserve() {
        offsets_.push_back(0);
        return next_++;
    }

    void object(int id, const QByteArray& body) {
        offsets_[size_t(id)] = f_.pos();
        f_.write(QByteArray::number(id) + " 0 obj\n" + body + "\nendobj\n");
    }
    // A stream whose data `writeData` puts out: exactly `length` bytes.
    void stream(int id, const QByteArray& dict, qint64 length, const std::function<void()>& writeData) {
        offsets_[size_t(id)] = f_.pos();
        f_.write(QByteArray::number(id) + " 0 obj\n<< " + dict + " /Length " + QByteArray::number(length) +
                 " >>\nstream\n");
        const qint64 start = f_.pos();
        writeData();
        if (f_.pos() - start != length)
            throw MirlError(err::PathFileAccess, kPdfWriterSource,
                            QStringLiteral("Page data changed while it was copied into ") + f_.target());
        f_.write("\nendstream\nendobj\n");
    }
    void stream(int id, const QByteArray& dict, const QByteArray& data) {
        stream(id, dict, data.size(), [&] { f_.write(data); });
    }
    void finish(int root, int info, const QByteArray& id) {
        const qint64 xref = f_.pos();
        QByteArray table = "xref\n0 " + QByteArray::number(next_) + "\n0000000000 65535 f \n";
        for (int i = 1; i < next_; ++i)
            table += QByteArray::number(offsets_[size_t(i)]).rightJustified(10, '0') + " 00000 n \n";
        f_.write(table);
        f_.write("trailer\n<< /Size " + QByteArray::number(next_) + " /Root " + QByteArray::number(root) +
                 " 0 R /Info " + QByteArray::number(info) + " 0 R /ID [<" + id + "> <" + id +
                 ">] >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n");
    }

private:
    imaging::OutputFile& f_;
    int next_ = 1;
    std::vector<qint64> offsets_{0};
};

QByteArray ref(int id) {
    return QByteArray::number(id) + " 0 R";
}

} // namespace

void convertTiff(const QString& tiffPath, const QString& pdfPath, const DocumentInfo& info) {
    const imaging::TiffFile tiff(tiffPath);
    const int pages = tiff.pageCount();

    // The PDF is made to be sent at once: replaced whole, not synced to disk.
    imaging::OutputFile f(pdfPath, imaging::OutputFile::Durability::Replaced);
    Writer w(f);
    f.write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    const int catalog = w.reserve();
    const int pageTree = w.reserve();
    const int infoId = w.reserve();
    QByteArray kids;

    // A page either goes in as stored (its dictionary known now) or is coded
    // again on a worker thread; either way the pages are written in order.
    struct Page {
        QByteArray passThrough;
        ImageObject coded;
    };
    auto writePage = [&](int index, Page& page) {
        const int p = index + 1;
        const imaging::PageInfo pi = tiff.pageInfo(p);
        // Without a resolution a pixel counts as a point.
        const double xdpi = pi.xDpi > 0 ? pi.xDpi : 72.0;
        const double ydpi = pi.yDpi > 0 ? pi.yDpi : xdpi;
        const QByteArray width = num(pi.width * 72.0 / xdpi);
        const QByteArray height = num(pi.height * 72.0 / ydpi);
        const int imageId = w.reserve();
        if (!page.passThrough.isEmpty()) {
            const imaging::RawPage raw = tiff.rawPageInfo(p);
            if (raw.size >= 0) {
                w.stream(imageId, "/Type /XObject /Subtype /Image " + page.passThrough, raw.size,
                         [&] { tiff.writeRawPage(p, f); });
            } else {
                w.stream(imageId, "/Type /XObject /Subtype /Image " + page.passThrough, tiff.rawPage(p).data);
            }
        } else {
            w.stream(imageId, "/Type /XObject /Subtype /Image " + page.coded.dict, page.coded.data);
            page.coded = {};
        }
        const int contentsId = w.reserve();
        w.stream(contentsId, {}, "q " + width + " 0 0 " + height + " 0 0 cm /Im1 Do Q");
        const int pageId = w.reserve();
        w.object(pageId, "<< /Type /Page /Parent " + ref(pageTree) + " /MediaBox [0 0 " + width + " " +
                             height + "] /Resources << /XObject << /Im1 " + ref(imageId) +
                             " >> >> /Contents " + ref(contentsId) + " >>");
        kids += (kids.isEmpty() ? "" : " ") + ref(pageId);
    };

    std::unique_ptr<imaging::PagePipeline<Page>> coder; // started at the first page that needs it
    for (int p = 1; p <= pages; ++p) {
        Page page;
        page.passThrough = passThroughDict(tiff.rawPageInfo(p));
        if (!page.passThrough.isEmpty()) {
            if (coder)
                coder->submitDone(std::move(page));
            else
                writePage(p - 1, page);
            continue;
        }
        if (!coder) {
            coder = std::make_unique<imaging::PagePipeline<Page>>(
                [&, first = p - 1](int index, Page& done) { writePage(first + index, done); });
        }
        coder->submit([&tiff, p] {
            Page coded;
            coded.coded = codedPage(tiff, p);
            return coded;
        });
    }
    if (coder) coder->finish();

    w.object(pageTree, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
    w.object(catalog, "<< /Type /Catalog /Pages " + ref(pageTree) + " >>");
    QByteArray infoDict = "<<";
    const std::pair<const char*, const QString*> fields[] = {
        {"Title", &info.title},   {"Subject", &info.subject}, {"Keywords", &info.keywords},
        {"Author", &info.author}, {"Creator", &info.creator}, {"Producer", &info.producer}};
    for (const auto& [key, value] : fields)
        if (!value->isEmpty()) infoDict += " /" + QByteArray(key) + " " + textString(*value);
    infoDict += " /CreationDate " + dateString(info.created) + " >>";
    w.object(infoId, infoDict);
    const QByteArray id = QCryptographicHash::hash(QFileInfo(pdfPath).absoluteFilePath().toUtf8() +
                                                       dateString(QDateTime::currentDateTime()),
                                                   QCryptographicHash::Md5)
                              .toHex()
                              .toUpper();
    w.finish(catalog, infoId, id);
    f.commit();
}

} // namespace mirl::pdf
