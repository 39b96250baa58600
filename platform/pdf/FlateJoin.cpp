#include "platform/pdf/FlateJoin.h"

#include "platform/imaging/TiffFile.h"

#include <climits>
#include <utility>
#include <vector>

#include <zlib.h>

namespace mirl::pdf {

struct FlateJoin::State {
    QByteArray joined; // the header, then deflate blocks, none the last, ending on a whole byte
    uLong adler = 1;   // of all the bytes they inflate to
    qint64 length = 0; // how many those are
    std::vector<Bytef> out = std::vector<Bytef>(size_t(64) << 10); // what inflates, looked at once
    z_stream z{};                                                  // raw inflate, set anew for each stream
    bool ready = inflateInit2(&z, -15) == Z_OK;
    ~State() {
        if (ready) inflateEnd(&z);
    }
};

namespace {

// A window of 32 KB, as every stream's is at most.
const QByteArray kHeader("\x78\x01", 2);

quint32 bigEndian(const uchar* p) {
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

} // namespace

FlateJoin::FlateJoin(qsizetype expected) : d(std::make_unique<State>()) {
    d->joined.reserve(kHeader.size() + expected + 64);
    d->joined.append(kHeader);
}
FlateJoin::~FlateJoin() = default;

bool FlateJoin::add(const char* data, qsizetype n, qint64 size) {
    const auto* in = reinterpret_cast<const uchar*>(data);
    if (n < 2 + 1 + 4 || n - 6 > qsizetype(UINT_MAX) || !imaging::plainZlibHeader(in[0], in[1])) return false;
    const uchar* blocks = in + 2;
    const auto available = uInt(n - 2 - 4);
    z_stream& z = d->z;
    if (!d->ready || inflateReset(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(blocks);
    z.avail_in = available;
    // Where the header of the block under way begins: its first bit is the
    // one that says it is the last.
    qsizetype lastHeader = 0;
    int lastHeaderBit = 0;
    // Bits of the last byte the last block leaves unused (inflate drops
    // them before it ends).
    int unused = -1;
    uLong adler = adler32(0, nullptr, 0);
    qint64 produced = 0;
    for (;;) {
        z.next_out = d->out.data();
        z.avail_out = uInt(d->out.size());
        const int ret = inflate(&z, Z_BLOCK);
        const auto got = uInt(d->out.size() - z.avail_out);
        produced += got;
        if (produced > size) return false;
        adler = adler32(adler, d->out.data(), got);
        if (ret == Z_STREAM_END) break;
        // Damaged, or cut short (no progress without more bytes).
        if (ret != Z_OK) return false;
        if (z.data_type & 128) {
            // At a block's end: the last one's, or the next header is the next bit.
            const int bits = z.data_type & 7;
            const qsizetype at = qsizetype(z.next_in - blocks);
            if (z.data_type & 64) {
                unused = bits;
            } else {
                lastHeader = bits ? at - 1 : at;
                lastHeaderBit = bits ? 8 - bits : 0;
            }
        }
    }
    const qsizetype end = qsizetype(z.next_in - blocks); // the blocks' bytes
    if (produced != size || unused < 0 || end > qsizetype(available) ||
        bigEndian(blocks + end) != quint32(adler))
        return false;

    QByteArray& j = d->joined;
    const qsizetype from = j.size();
    j.append(reinterpret_cast<const char*>(blocks), end);
    j[from + lastHeader] = char(uchar(j[from + lastHeader]) & ~(1u << lastHeaderBit));
    // To a whole byte: an empty stored block (three bits of header, zero, then
    // the rest of a byte), its length and the length's complement.
    if (unused > 0) {
        j[j.size() - 1] = char(uchar(j[j.size() - 1]) & ((1u << (8 - unused)) - 1));
        if (unused < 3) j.append('\0');
        j.append("\x00\x00\xFF\xFF", 4);
    }
    d->adler = d->length == 0 ? adler : adler32_combine(d->adler, adler, z_off_t(size));
    d->length += size;
    return true;
}

QByteArray FlateJoin::take() {
    QByteArray ready = std::move(d->joined);
    d->joined = QByteArray();
    return ready;
}

QByteArray FlateJoin::finish() {
    QByteArray s = std::exchange(d->joined, kHeader);
    // The last block: stored and empty.
    s.append("\x01\x00\x00\xFF\xFF", 5);
    const quint32 a = quint32(d->length == 0 ? 1 : d->adler);
    for (int shift = 24; shift >= 0; shift -= 8)
        s.append(char((a >> shift) & 0xFF));
    d->adler = 1;
    d->length = 0;
    return s;
}

} // namespace mirl::pdf
