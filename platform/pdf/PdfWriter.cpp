#include "platform/pdf/PdfWriter.h"

#include "platform/pdf/FlateJoin.h"
#include "platform/pdf/HuffmanOnly.h"

#include "platform/base/MirlError.h"
#include "platform/imaging/OutputFile.h"
#include "platform/imaging/PagePipeline.h"
#include "platform/imaging/Predictor.h"
#include "platform/imaging/TiffFile.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QImage>
#include <QScopeGuard>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

namespace mirl::pdf {
namespace {

const QString kPdfWriterSource = QStringLiteral("PdfWriter");

using Compressor = std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)>;

Compressor compressor(int level) {
    Compressor c(libdeflate_alloc_compressor(level), libdeflate_free_compressor);
    if (!c) throw MirlError(err::PathFileAccess, kPdfWriterSource, QStringLiteral("Cannot compress a page."));
    return c;
}

// Samples are coded one of two ways, whichever codes a sample of the page
// smaller, each with the predictor or without:
// - Huffman codes alone, no matches sought (HuffmanOnly.h): scanned paper
//   is grain, whose samples repeat too little for matches to pay, and so
//   coded it comes within a few hundredths of zlib's default level, or
//   below it, in a tenth of its time;
// - libdeflate at level 4, for pages whose matches pay (colour paper of a
//   few levels of grain, clean pages): within a few hundredths of zlib's
//   default level in a quarter of its time.
constexpr int kLevel = 4;
// What a page's coding is judged by: about this much of its rows, from its
// middle, where its text is.
constexpr qsizetype kSampleBytes = 128 << 10;
// A page's stored strips go in joined as they are, which costs a fraction
// of coding them again, while they come within this of what coding its
// samples again would make.
constexpr double kJoinSlack = 1.04;

// How samples are coded, and to about what share of their size.
struct Coding {
    bool huffman = false;
    bool predictor = false;
    double share = 1;
};

// `n` bytes coded as a zlib stream into `out`, which becomes that stream
// (its bytes beyond it never written); false when they cannot be.
bool code(const uchar* data, size_t n, bool huffman, QByteArray& out) {
    size_t size = 0;
    if (!huffman) {
        const Compressor coder = compressor(kLevel);
        out.resize(qsizetype(libdeflate_zlib_compress_bound(coder.get(), n)));
        size = libdeflate_zlib_compress(coder.get(), data, n, out.data(), size_t(out.size()));
    } else {
        out = huffmanOnly(data, qsizetype(n));
        size = size_t(out.size());
    }
    out.resize(qsizetype(size));
    return size != 0;
}

// The coding for `count` rows of `line` bytes (samples of `channels` bytes a
// pixel; 0 where the predictor does not apply), judged on them.
Coding codingOf(const uchar* rows, qsizetype count, qsizetype line, int channels) {
    const auto bytes = size_t(count * line);
    if (bytes == 0) return {};
    std::vector<uchar> differenced;
    if (channels > 0) {
        differenced.resize(bytes);
        for (qsizetype y = 0; y < count; ++y)
            imaging::differenceRow(rows + y * line, differenced.data() + y * line, size_t(line),
                                   size_t(channels));
    }
    Coding best;
    QByteArray out;
    // Huffman codes first: where they code to more than half the size, the
    // rows are grain, which matches do not shorten.
    for (const bool huffman : {true, false}) {
        if (!huffman && best.share * 2 > 1) break;
        for (const bool predictor : {false, true}) {
            if (predictor && channels == 0) continue;
            if (!code(predictor ? differenced.data() : rows, bytes, huffman, out)) continue;
            const double share = double(out.size()) / double(bytes);
            if (share < best.share) best = {huffman, predictor, share};
        }
    }
    return best;
}

// The same judged on rows from the middle of a page's samples.
Coding codingOf(const QByteArray& samples, qsizetype line, int channels) {
    const qsizetype height = line > 0 ? samples.size() / line : 0;
    if (height == 0) return {};
    const qsizetype count = std::clamp<qsizetype>(kSampleBytes / line, 1, height);
    const auto* rows = reinterpret_cast<const uchar*>(samples.constData());
    return codingOf(rows + (height - count) / 2 * line, count, line, channels);
}

// `samples` (rows of `line` bytes) coded as `c` says: differenced in place
// first where it uses the predictor.
QByteArray flate(QByteArray& samples, qsizetype line, int channels, const Coding& c) {
    auto* rows = reinterpret_cast<uchar*>(samples.data());
    if (c.predictor) {
        std::vector<uchar> row(static_cast<size_t>(line));
        for (qsizetype at = 0; at + line <= samples.size(); at += line) {
            std::memcpy(row.data(), rows + at, size_t(line));
            imaging::differenceRow(row.data(), rows + at, size_t(line), size_t(channels));
        }
    }
    QByteArray out;
    if (!code(rows, size_t(samples.size()), c.huffman, out))
        throw MirlError(err::PathFileAccess, kPdfWriterSource, QStringLiteral("Cannot compress a page."));
    return out;
}

QByteArray predictorParms(int channels, int width) {
    return " /DecodeParms << /Predictor 2 /Colors " + QByteArray::number(channels) +
           " /BitsPerComponent 8 /Columns " + QByteArray::number(width) + " >>";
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
    qsizetype line = 0;
    int channels = 0; // where the predictor applies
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
        line = (img.width() + 7) / 8;
        for (int y = 0; y < img.height(); ++y)
            rows.append(reinterpret_cast<const char*>(img.constScanLine(y)), line);
        o.dict = size + " /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0] /Filter /FlateDecode";
    } else if (img.format() == QImage::Format_Grayscale8) {
        line = img.width();
        channels = 1;
        for (int y = 0; y < img.height(); ++y)
            rows.append(reinterpret_cast<const char*>(img.constScanLine(y)), line);
        o.dict = size + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode";
    } else if (img.format() == QImage::Format_Indexed8 && !img.colorTable().isEmpty()) {
        const QList<QRgb> table = img.colorTable();
        QByteArray palette;
        for (QRgb c : table)
            palette += char(qRed(c)) + QByteArray(1, char(qGreen(c))) + char(qBlue(c));
        line = img.width();
        for (int y = 0; y < img.height(); ++y)
            rows.append(reinterpret_cast<const char*>(img.constScanLine(y)), line);
        o.dict = size + " /ColorSpace [/Indexed /DeviceRGB " + QByteArray::number(table.size() - 1) + " <" +
                 palette.toHex().toUpper() + ">] /BitsPerComponent 8 /Filter /FlateDecode";
    } else {
        img = img.convertToFormat(QImage::Format_RGB888);
        line = qsizetype(img.width()) * 3;
        channels = 3;
        for (int y = 0; y < img.height(); ++y)
            rows.append(reinterpret_cast<const char*>(img.constScanLine(y)), line);
        o.dict = size + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode";
    }
    img = QImage();
    const Coding c = codingOf(rows, line, channels);
    o.data = flate(rows, line, channels, c);
    if (c.predictor) o.dict += predictorParms(channels, int(line / channels));
    return o;
}

QByteArray samplesDict(int width, int height, int channels) {
    return "/Width " + QByteArray::number(width) + " /Height " + QByteArray::number(height) +
           (channels == 1 ? " /ColorSpace /DeviceGray" : " /ColorSpace /DeviceRGB") +
           " /BitsPerComponent 8 /Filter /FlateDecode";
}

// Rows from the middle of a page stored as Deflate strips, as they decode,
// with the bytes of the strips they came from: about what joining the
// strips costs beside coding the rows again. None when a strip read does not
// decode as the layout says.
struct StoredSample {
    QByteArray rows;
    qint64 codedBytes = 0;
};

std::optional<StoredSample> storedSample(const imaging::TiffFile& tiff, int page, const imaging::DeflateStrips& s) {
    const qsizetype line = qsizetype(s.width) * s.channels;
    const qsizetype count = std::clamp<qsizetype>(kSampleBytes / line, 1, s.height);
    const int strips = int((qint64(s.height) + s.rowsPerStrip - 1) / s.rowsPerStrip);
    const int first = std::min(int((s.height - count) / 2 / s.rowsPerStrip), strips - 1);
    StoredSample sample;
    sample.rows = QByteArray(count * line, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(sample.rows.data());
    qsizetype filled = 0;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    const auto end = qScopeGuard([&] { inflateEnd(&z); });
    for (int strip = first; strip < strips && filled < sample.rows.size(); ++strip) {
        const qsizetype rows = std::min<qsizetype>(s.rowsPerStrip, s.height - qsizetype(strip) * s.rowsPerStrip);
        const QByteArray coded = tiff.rawStrip(page, strip);
        if (inflateReset(&z) != Z_OK || coded.size() > qsizetype(UINT_MAX)) return std::nullopt;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(coded.constData()));
        z.avail_in = uInt(coded.size());
        const qsizetype want = std::min(rows * line, sample.rows.size() - filled);
        z.next_out = out + filled;
        z.avail_out = uInt(want);
        const int ret = inflate(&z, Z_FINISH);
        if (z.avail_out != 0 || (ret != Z_STREAM_END && (ret != Z_BUF_ERROR || want == rows * line)))
            return std::nullopt;
        // A strip read in part counts for the part read.
        sample.codedBytes += ret == Z_STREAM_END ? coded.size() : qint64(z.total_in);
        filled += want;
    }
    sample.rows.truncate(filled / line * line);
    if (s.predictor)
        for (qsizetype at = 0; at < sample.rows.size(); at += line)
            imaging::undifferenceRow(out + at, size_t(line), size_t(s.channels));
    return sample;
}

// Whether a page stored as Deflate strips goes in as its strips joined:
// yes while coding its samples again would make them no smaller than
// kJoinSlack says (grain, which no search shortens, goes in so as cheaply
// as it is read); else how to code them. None when its strips do not read
// as its layout says.
std::optional<std::pair<bool, Coding>> joinPays(const imaging::TiffFile& tiff, int page,
                                                const imaging::DeflateStrips& s) {
    const std::optional<StoredSample> sample = storedSample(tiff, page, s);
    if (!sample || sample->rows.isEmpty()) return std::nullopt;
    const qsizetype line = qsizetype(s.width) * s.channels;
    const Coding again = codingOf(reinterpret_cast<const uchar*>(sample->rows.constData()),
                                  sample->rows.size() / line, line, s.channels);
    return std::pair{double(sample->codedBytes) <= kJoinSlack * again.share * double(sample->rows.size()),
                     again};
}

QByteArray joinedDict(const imaging::DeflateStrips& s) {
    QByteArray dict = samplesDict(s.width, s.height, s.channels);
    if (s.predictor) dict += predictorParms(s.channels, s.width);
    return dict;
}

// The samples of a page stored as Deflate strips, each strip inflated
// where its rows go; none when a strip does not inflate to its rows (the
// page is then read as every reader reads it).
std::optional<QByteArray> inflatedSamples(const imaging::TiffFile& tiff, int page, const imaging::DeflateStrips& s) {
    const qsizetype line = qsizetype(s.width) * s.channels;
    QByteArray rows(line * s.height, Qt::Uninitialized);
    auto* to = reinterpret_cast<uchar*>(rows.data());
    const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    qsizetype filled = 0;
    bool whole = inflater != nullptr;
    if (whole) {
        tiff.readStrips(page, [&](const QByteArray& coded) {
            const qsizetype want = std::min(qsizetype(s.rowsPerStrip) * line, rows.size() - filled);
            whole = want > 0 && libdeflate_zlib_decompress(inflater.get(), coded.constData(), size_t(coded.size()),
                                                           to + filled, size_t(want),
                                                           nullptr) == LIBDEFLATE_SUCCESS;
            filled += want;
            return whole;
        });
    }
    if (!whole || filled != rows.size()) return std::nullopt;
    if (s.predictor)
        for (qsizetype at = 0; at < rows.size(); at += line)
            imaging::undifferenceRow(to + at, size_t(line), size_t(s.channels));
    return rows;
}

// A page coded again without loss, as `judged` says or else as its own
// rows say: its samples as they are stored where a PDF image takes them so
// (grey and colour pages of 8 bits), else the page decoded.
ImageObject codedPage(const imaging::TiffFile& tiff, int page, std::optional<Coding> judged = std::nullopt) {
    std::optional<imaging::PlainSamples> samples;
    if (const std::optional<imaging::DeflateStrips> s = tiff.deflateStrips(page))
        if (std::optional<QByteArray> rows = inflatedSamples(tiff, page, *s))
            samples = imaging::PlainSamples{s->width, s->height, s->channels, std::move(*rows)};
    if (!samples) samples = tiff.readPlainSamples(page);
    if (!samples) return encodeImage(tiff.readPage(page));
    const qsizetype line = qsizetype(samples->width) * samples->channels;
    const Coding c = judged ? *judged : codingOf(samples->rows, line, samples->channels);
    ImageObject o;
    o.dict = samplesDict(samples->width, samples->height, samples->channels);
    if (c.predictor) o.dict += predictorParms(samples->channels, samples->width);
    o.data = flate(samples->rows, line, samples->channels, c);
    return o;
}

// About the bytes coding a page again holds at once: its samples and their
// code, or the page decoded, its rows and their code.
qint64 codingBytes(const imaging::PageInfo& info) {
    const qint64 pixels = qint64(info.width) * info.height;
    const bool plain = info.bitsPerSample == 8 && (info.samplesPerPixel == 1 || info.samplesPerPixel == 3);
    if (plain) return 2 * pixels * info.samplesPerPixel;
    return 4 * (info.isBilevel() ? pixels / 8 : pixels * 4);
}

// The dictionary of a page embedded as stored, or empty when the page has to
// be coded again.
QByteArray passThroughDict(const imaging::TiffFile& tiff, int page, const imaging::RawPage& raw) {
    const imaging::PageInfo& info = raw.info;
    if (raw.kind == imaging::RawPage::Kind::G4 && raw.size > 0)
        return g4Dict(info.width, info.height, raw.blackIs1);
    if (raw.kind == imaging::RawPage::Kind::Deflate) {
        const std::optional<imaging::DeflateStrips> s = tiff.deflateStrips(page);
        return s ? joinedDict(*s) : QByteArray();
    }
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
    // A stream whose data `writeData` puts out as it comes, its length
    // filled in after; when writeData says no, nothing of it stays.
    bool streamed(int id, const QByteArray& dict, const std::function<bool()>& writeData) {
        const qint64 start = f_.pos();
        f_.write(QByteArray::number(id) + " 0 obj\n<< " + dict + " /Length ");
        const qint64 lengthAt = f_.pos();
        f_.write(QByteArray(20, ' ') + " >>\nstream\n");
        const qint64 dataStart = f_.pos();
        if (!writeData()) {
            f_.truncate(start);
            return false;
        }
        const QByteArray length = QByteArray::number(f_.pos() - dataStart);
        f_.patch(lengthAt, length.constData(), length.size());
        f_.write("\nendstream\nendobj\n");
        offsets_[size_t(id)] = start;
        return true;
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

    // Each page goes in as it is stored (G4, JPEG, a Deflate page of one
    // strip), as its stored strips joined, or coded again on a worker
    // thread; whichever, in order. How each goes is settled first, so that
    // the pages coded again are held to the bytes of the largest of them,
    // however many cores there are.
    enum class Road { Stored, Joined, Coded };
    struct Page {
        Road road = Road::Coded;
        QByteArray dict;   // of a page stored or joined
        ImageObject coded; // of a page coded again
    };
    std::vector<Road> roads(size_t(pages), Road::Coded);
    std::vector<QByteArray> dicts(static_cast<size_t>(pages));
    std::vector<std::optional<Coding>> judged(static_cast<size_t>(pages));
    qint64 window = 0;
    qint64 least = 0;
    int coded = 0;
    for (int p = 1; p <= pages; ++p) {
        QByteArray& dict = dicts[size_t(p - 1)];
        dict = passThroughDict(tiff, p, tiff.rawPageInfo(p));
        if (!dict.isEmpty()) {
            roads[size_t(p - 1)] = Road::Stored;
            continue;
        }
        if (const std::optional<imaging::DeflateStrips> strips = tiff.deflateStrips(p)) {
            if (const auto join = joinPays(tiff, p, *strips)) {
                if (join->first) {
                    roads[size_t(p - 1)] = Road::Joined;
                    dict = joinedDict(*strips);
                    continue;
                }
                judged[size_t(p - 1)] = join->second;
            }
        }
        const qint64 bytes = codingBytes(tiff.pageInfo(p));
        window = std::max(window, bytes);
        least = coded == 0 ? bytes : std::min(least, bytes);
        ++coded;
    }

    const QByteArray image = "/Type /XObject /Subtype /Image ";
    // The strips of a page joined into its stream as they are read; false,
    // with nothing of the page written, when a strip is not one its layout
    // says.
    const auto writeJoined = [&](int p) {
        const std::optional<imaging::DeflateStrips> s = tiff.deflateStrips(p);
        if (!s) return false;
        const qint64 line = qint64(s->width) * s->channels;
        FlateJoin join;
        qint64 first = 0;
        bool whole = true;
        tiff.readStrips(p, [&](const QByteArray& coded) {
            whole = join.add(coded.constData(), coded.size(),
                             std::min<qint64>(s->rowsPerStrip, s->height - first) * line);
            if (whole) f.write(join.take());
            first += s->rowsPerStrip;
            return whole;
        });
        if (whole) f.write(join.finish());
        return whole;
    };
    const auto writePage = [&](int index, Page& page) {
        const int p = index + 1;
        const imaging::PageInfo pi = tiff.pageInfo(p);
        // Without a resolution a pixel counts as a point.
        const double xdpi = pi.xDpi > 0 ? pi.xDpi : 72.0;
        const double ydpi = pi.yDpi > 0 ? pi.yDpi : xdpi;
        const QByteArray width = num(pi.width * 72.0 / xdpi);
        const QByteArray height = num(pi.height * 72.0 / ydpi);
        const int imageId = w.reserve();
        if (page.road == Road::Stored) {
            const imaging::RawPage raw = tiff.rawPageInfo(p);
            if (raw.size >= 0)
                w.stream(imageId, image + page.dict, raw.size, [&] { tiff.writeRawPage(p, f); });
            else
                w.stream(imageId, image + page.dict, tiff.rawPage(p).data);
        } else if (page.road == Road::Joined && w.streamed(imageId, image + page.dict, [&] { return writeJoined(p); })) {
        } else {
            // A strip refused halfway: the page is read as every reader reads it.
            if (page.road == Road::Joined) page.coded = codedPage(tiff, p);
            w.stream(imageId, image + page.coded.dict, page.coded.data);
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

    // As many workers as pages the window can hold at once: memory a worker
    // let go of stays with it for its next page.
    std::optional<imaging::PagePipeline<Page>> pipe;
    if (coded > 0)
        pipe.emplace(writePage, imaging::PagePipeline<Page>::ByteWindow{window},
                     int(std::clamp<qint64>(window / std::max<qint64>(least, 1), 1,
                                            std::min(coded, imaging::pageWorkerCount()))));
    for (int p = 1; p <= pages; ++p) {
        const Road road = roads[size_t(p - 1)];
        if (road != Road::Coded) {
            Page page{road, std::move(dicts[size_t(p - 1)]), {}};
            if (pipe)
                pipe->submitDone(std::move(page));
            else
                writePage(p - 1, page);
            continue;
        }
        pipe->submit(
            [&tiff, p, c = judged[size_t(p - 1)]] {
                Page page;
                page.coded = codedPage(tiff, p, c);
                return page;
            },
            codingBytes(tiff.pageInfo(p)));
    }
    if (pipe) pipe->finish();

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
