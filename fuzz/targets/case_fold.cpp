// Text stored in an embedded database, folded and compared as its folding
// function and collation do: any bytes, valid UTF-8 or not. The input is two
// texts split at the first NUL.

#include "FuzzSupport.h"

#include "platform/db/CaseFold.h"

#include <cstring>

using namespace mirl;

namespace {

int sign(int v) {
    return (v > 0) - (v < 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    const char* text = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(data, 0, size);
    const size_t sizeA = nul ? size_t(static_cast<const uint8_t*>(nul) - data) : size;
    const char* b = nul ? text + sizeA + 1 : text;
    const size_t sizeB = nul ? size - sizeA - 1 : size;

    const std::string foldedA = db::foldUtf8(text, sizeA);
    const std::string foldedB = db::foldUtf8(b, sizeB);
    const int ab = db::compareFoldedUtf8(text, sizeA, b, sizeB);
    fuzz::check(db::compareFoldedUtf8(text, sizeA, text, sizeA) == 0, "a text differs from itself");
    fuzz::check(sign(ab) == -sign(db::compareFoldedUtf8(b, sizeB, text, sizeA)), "the order is not symmetric");
    fuzz::check((ab == 0) == (foldedA == foldedB), "equal under the collation but not folded alike");
    fuzz::check(db::compareFoldedUtf8(text, sizeA, foldedA.data(), foldedA.size()) == 0,
                "a text differs from its folded form");
    fuzz::check(db::foldUtf8(foldedA.data(), foldedA.size()) == foldedA, "folding twice changes the text");
    // Valid text folds as the windows fold it.
    const QByteArray bytesA(text, qsizetype(sizeA));
    const QString asText = QString::fromUtf8(bytesA);
    if (asText.toUtf8() == bytesA)
        fuzz::check(db::foldCase(asText).toUtf8() == QByteArray::fromStdString(foldedA),
                    "the SQL folding and the windows' folding differ");
    return 0;
}
