// A page's Deflate strips, from a file from outside, joined into one Flate
// stream for a PDF: a strip is taken only when zlib itself reads it as a
// stream of the length said, and what is joined reads, by zlib, as the
// strips taken one after another. An odd first byte makes the strips from
// the rest of the input, each coded by zlib at a level of its own, every
// one of which is taken. The joined bytes are taken as each stream is
// added, as the PDF writer writes them out.

#include "FuzzSupport.h"

#include "platform/pdf/FlateJoin.h"

#include <algorithm>

#include <zlib.h>

using namespace mirl;

namespace {

// What zlib makes of a whole stream, with room for one byte more than
// `most`; false when it is no stream of at most `most` bytes.
bool inflated(const QByteArray& z, qint64 most, QByteArray& out) {
    out = QByteArray(qsizetype(most) + 1, '\0');
    uLongf n = uLongf(out.size());
    uLong used = uLong(z.size());
    if (uncompress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(z.constData()),
                    &used) != Z_OK)
        return false;
    out.truncate(qsizetype(n));
    return qint64(n) <= most;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    const QByteArray in = fuzz::bytes(data, size);
    if (in.isEmpty()) return 0;
    pdf::FlateJoin join;
    QByteArray taken;
    QByteArray joined; // as the writer writes it: what each add makes ready, taken at once
    qsizetype at = 1;
    if (uchar(in[0]) & 1) {
        // Chunks: a byte of length (times 97), a byte of level, the bytes.
        while (at + 2 <= in.size()) {
            const qsizetype n = std::min<qsizetype>(qsizetype(uchar(in[at])) * 97, in.size() - at - 2);
            const int level = uchar(in[at + 1]) % 10;
            const QByteArray piece = in.mid(at + 2, n);
            at += 2 + n;
            uLongf bound = compressBound(uLong(piece.size()));
            QByteArray z(qsizetype(bound), Qt::Uninitialized);
            fuzz::check(compress2(reinterpret_cast<Bytef*>(z.data()), &bound,
                                  reinterpret_cast<const Bytef*>(piece.constData()), uLong(piece.size()),
                                  level) == Z_OK,
                        "zlib cannot code a piece");
            z.truncate(qsizetype(bound));
            fuzz::check(join.add(z.constData(), z.size(), piece.size()), "a stream zlib made is refused");
            joined += join.take();
            taken += piece;
        }
    } else {
        // Streams: two bytes of length, three of the length they say, the bytes.
        while (at + 5 <= in.size()) {
            const auto u = [&](qsizetype i) { return qint64(uchar(in[at + i])); };
            const qsizetype n = std::min<qsizetype>(qsizetype(u(0) << 8 | u(1)), in.size() - at - 5);
            const qint64 said = u(2) << 16 | u(3) << 8 | u(4);
            const QByteArray stream = in.mid(at + 5, n);
            at += 5 + n;
            if (!join.add(stream.constData(), stream.size(), said)) continue;
            joined += join.take();
            QByteArray bytes;
            fuzz::check(inflated(stream, said, bytes) && bytes.size() == said,
                        "a stream taken is not one zlib reads as that long");
            taken += bytes;
        }
    }
    QByteArray back;
    joined += join.finish();
    fuzz::check(inflated(joined, taken.size(), back) && back == taken,
                "the joined stream does not read as the streams taken");
    return 0;
}
