// Samples from a page file from outside coded by Huffman codes alone, as
// the PDF writer codes grain: what zlib reads back is the input, and the
// stream is never larger than the input stored.

#include "FuzzSupport.h"

#include "platform/pdf/HuffmanOnly.h"

#include <zlib.h>

using namespace mirl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    const QByteArray in = fuzz::bytes(data, size);
    const QByteArray z = pdf::huffmanOnly(reinterpret_cast<const uchar*>(in.constData()), in.size());
    fuzz::check(z.size() <= in.size() + (in.size() / 65535 + 1) * 6 + 6, "coded larger than stored");
    QByteArray back(in.size() + 1, '\0');
    uLongf n = uLongf(back.size());
    fuzz::check(uncompress(reinterpret_cast<Bytef*>(back.data()), &n, reinterpret_cast<const Bytef*>(z.constData()),
                           uLong(z.size())) == Z_OK,
                "zlib cannot read what was coded");
    back.truncate(qsizetype(n));
    fuzz::check(back == in, "what was coded does not read back as the input");
    return 0;
}
