#include "platform/pdf/PdfWriter.h"

#include "platform/base/MirlError.h"
#include "platform/imaging/TiffFile.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

#include <map>
#include <zlib.h>

namespace mirl::pdf {
namespace {

const QString kSource = QStringLiteral("PdfWriter");

[[noreturn]] void writeFailed(const QString& path, const QString& why) {
    throw MirlError(err::PathFileAccess, kSource, QStringLiteral("Cannot write %1: %2").arg(path, why));
}

QByteArray deflate(const QByteArray& data) {
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        throw MirlError(err::PathFileAccess, kSource, QStringLiteral("Cannot compress a page."));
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
        imaging::TiffFile tmp;
        imaging::EncodeOptions g4;
        g4.compression = imaging::compression::CcittG4;
        g4.photometric = imaging::photometric::MinIsWhite;
        const QList<QRgb> table = img.colorTable();
        const bool zeroIsBlack = table.size() == 2 && qGray(table[0]) < qGray(table[1]);
        if (zeroIsBlack) img.invertPixels(); // now 1 is black, as MinIsWhite stores it
        img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        tmp.appendImage(img, g4);
        const imaging::RawPage raw = tmp.rawPage(1);
        if (raw.kind == imaging::RawPage::Kind::G4) {
            o.dict = g4Dict(img.width(), img.height(), raw.blackIs1);
            o.data = raw.data;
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
    o.data = deflate(rows);
    return o;
}

ImageObject pageImage(const imaging::TiffFile& tiff, int page) {
    const imaging::RawPage raw = tiff.rawPage(page);
    const imaging::PageInfo& info = raw.info;
    if (raw.kind == imaging::RawPage::Kind::G4 && !raw.data.isEmpty())
        return {g4Dict(info.width, info.height, raw.blackIs1), raw.data};
    if (raw.kind == imaging::RawPage::Kind::Jpeg && !raw.data.isEmpty() &&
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
        return {dict, raw.data};
    }
    return encodeImage(tiff.readPage(page));
}

class Writer {
public:
    explicit Writer(QSaveFile& f) : f_(f) {}

    int reserve() { return next_++; }

    void object(int id, const QByteArray& body) {
        offsets_[id] = pos_;
        put(QByteArray::number(id) + " 0 obj\n" + body + "\nendobj\n");
    }
    void stream(int id, const QByteArray& dict, const QByteArray& data) {
        offsets_[id] = pos_;
        put(QByteArray::number(id) + " 0 obj\n<< " + dict + " /Length " + QByteArray::number(data.size()) +
            " >>\nstream\n");
        put(data);
        put("\nendstream\nendobj\n");
    }
    void put(const QByteArray& bytes) {
        if (f_.write(bytes) != bytes.size()) writeFailed(f_.fileName(), f_.errorString());
        pos_ += bytes.size();
    }
    void finish(int root, int info, const QByteArray& id) {
        const qint64 xref = pos_;
        QByteArray table = "xref\n0 " + QByteArray::number(next_) + "\n0000000000 65535 f \n";
        for (int i = 1; i < next_; ++i)
            table += QByteArray::number(offsets_.at(i)).rightJustified(10, '0') + " 00000 n \n";
        put(table);
        put("trailer\n<< /Size " + QByteArray::number(next_) + " /Root " + QByteArray::number(root) +
            " 0 R /Info " + QByteArray::number(info) + " 0 R /ID [<" + id + "> <" + id +
            ">] >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n");
    }

private:
    QSaveFile& f_;
    qint64 pos_ = 0;
    int next_ = 1;
    std::map<int, qint64> offsets_;
};

QByteArray ref(int id) {
    return QByteArray::number(id) + " 0 R";
}

} // namespace

void convertTiff(const QString& tiffPath, const QString& pdfPath, const DocumentInfo& info) {
    const imaging::TiffFile tiff(tiffPath);
    const int pages = tiff.pageCount();

    QSaveFile f(pdfPath);
    if (!f.open(QIODevice::WriteOnly)) writeFailed(pdfPath, f.errorString());
    Writer w(f);
    w.put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    const int catalog = w.reserve();
    const int pageTree = w.reserve();
    const int infoId = w.reserve();
    QByteArray kids;
    for (int p = 1; p <= pages; ++p) {
        const imaging::PageInfo pi = tiff.pageInfo(p);
        // Without a resolution a pixel counts as a point.
        const double xdpi = pi.xDpi > 0 ? pi.xDpi : 72.0;
        const double ydpi = pi.yDpi > 0 ? pi.yDpi : xdpi;
        const QByteArray width = num(pi.width * 72.0 / xdpi);
        const QByteArray height = num(pi.height * 72.0 / ydpi);
        const ImageObject image = pageImage(tiff, p);
        const int imageId = w.reserve();
        w.stream(imageId, "/Type /XObject /Subtype /Image " + image.dict, image.data);
        const int contentsId = w.reserve();
        w.stream(contentsId, {}, "q " + width + " 0 0 " + height + " 0 0 cm /Im1 Do Q");
        const int pageId = w.reserve();
        w.object(pageId, "<< /Type /Page /Parent " + ref(pageTree) + " /MediaBox [0 0 " + width + " " +
                             height + "] /Resources << /XObject << /Im1 " + ref(imageId) +
                             " >> >> /Contents " + ref(contentsId) + " >>");
        kids += (kids.isEmpty() ? "" : " ") + ref(pageId);
    }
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
    if (!f.commit()) writeFailed(pdfPath, f.errorString());
}

} // namespace mirl::pdf
