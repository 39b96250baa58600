/*
 * Enciphers and deciphers text in 16-byte blocks with a 32-round substitution-permutation cipher.
 * setKey expands a key string into expandedKey_, which encipherBlock and decipherBlock then read,
 * so setKey must run before either. EncryptString and DecryptString call setKey on every call,
 * convert text through Cp1252 and work block by block. They emit Progress once per block and give
 * their output as upper-case hexadecimal or Cp1252 text.
 */
#include "cipher/clsSerpent.h"

#include "cipher/Cp1252.h"

#include <QByteArray>

namespace mirl::cipher {
namespace {

using Word = std::uint32_t;

// The published S-boxes S0-S7.
constexpr std::uint8_t kSBox[8][16] = {
    {3, 8, 15, 1, 10, 6, 5, 11, 14, 13, 4, 2, 7, 0, 9, 12},
    {15, 12, 2, 7, 9, 0, 5, 10, 1, 11, 14, 8, 6, 13, 3, 4},
    {8, 6, 7, 9, 3, 12, 10, 15, 13, 1, 14, 4, 0, 11, 5, 2},
    {0, 15, 11, 8, 12, 9, 6, 3, 13, 1, 2, 4, 10, 7, 5, 14},
    {1, 15, 8, 3, 12, 0, 11, 6, 2, 5, 4, 10, 9, 14, 7, 13},
    {15, 5, 2, 11, 4, 10, 9, 12, 0, 3, 14, 8, 13, 6, 7, 1},
    {7, 2, 12, 5, 8, 4, 6, 11, 14, 9, 1, 15, 13, 3, 10, 0},
    {1, 13, 15, 0, 14, 8, 2, 11, 7, 4, 12, 10, 9, 3, 5, 6},
};

// Inverse S-boxes are built at compile time from inv[j][kSBox[j][v]] = v; decipherBlock relies on
// each kSBox row being a permutation of 0..15.
struct Tables {
    std::uint8_t inv[8][16];
    constexpr Tables() : inv{} {
        for (int j = 0; j < 8; ++j)
            for (int v = 0; v < 16; ++v)
                inv[j][kSBox[j][v]] = static_cast<std::uint8_t>(v);
    }
};
constexpr Tables kTables;

// n must be 1 to 31, since a shift by 32 is undefined; every call here passes a constant in that
// range.
constexpr Word rotl(Word x, int n) {
    return (x << n) | (x >> (32 - n));
}
constexpr Word rotr(Word x, int n) {
    return (x >> n) | (x << (32 - n));
}

// Bit t of x0..x3 forms the 4-bit input at position t, x0 least significant.
void applySBox(const std::uint8_t (&box)[16], Word& x0, Word& x1, Word& x2, Word& x3) {
    Word y0 = 0, y1 = 0, y2 = 0, y3 = 0;
    for (int t = 0; t < 32; ++t) {
        const unsigned in =
            ((x0 >> t) & 1u) | (((x1 >> t) & 1u) << 1) | (((x2 >> t) & 1u) << 2) | (((x3 >> t) & 1u) << 3);
        // Example: if bit 5 is set in x0 and x2 only, input 5 goes through the box, and output bit
        // k lands in bit 5 of yk.
        const unsigned out = box[in];
        y0 |= Word(out & 1u) << t;
        y1 |= Word((out >> 1) & 1u) << t;
        y2 |= Word((out >> 2) & 1u) << t;
        y3 |= Word((out >> 3) & 1u) << t;
    }
    x0 = y0;
    x1 = y1;
    x2 = y2;
    x3 = y3;
}

// Mixes the four words after every S-box layer except the last round's.
void lt(Word& x0, Word& x1, Word& x2, Word& x3) {
    x0 = rotl(x0, 13);
    x2 = rotl(x2, 3);
    x1 ^= x0 ^ x2;
    x3 ^= x2 ^ (x0 << 3);
    x1 = rotl(x1, 1);
    x3 = rotl(x3, 7);
    x0 ^= x1 ^ x3;
    x2 ^= x3 ^ (x1 << 7);
    x0 = rotl(x0, 5);
    x2 = rotl(x2, 22);
}

// Runs lt's steps backwards with right rotations. Each shifted term can be cancelled because the
// word it comes from is already restored when the xor that needs it runs.
void inverseLt(Word& x0, Word& x1, Word& x2, Word& x3) {
    x2 = rotr(x2, 22);
    x0 = rotr(x0, 5);
    x2 ^= x3 ^ (x1 << 7);
    x0 ^= x1 ^ x3;
    x3 = rotr(x3, 7);
    x1 = rotr(x1, 1);
    x3 ^= x2 ^ (x0 << 3);
    x1 ^= x0 ^ x2;
    x2 = rotr(x2, 3);
    x0 = rotr(x0, 13);
}

Word littleEndian(const std::uint8_t* p) {
    return Word(p[0]) | (Word(p[1]) << 8) | (Word(p[2]) << 16) | (Word(p[3]) << 24);
}

void storeLittleEndian(Word w, std::uint8_t* p) {
    p[0] = static_cast<std::uint8_t>(w);
    p[1] = static_cast<std::uint8_t>(w >> 8);
    p[2] = static_cast<std::uint8_t>(w >> 16);
    p[3] = static_cast<std::uint8_t>(w >> 24);
}

// One round key into the four words.
void mixKey(const Word* key, Word& x0, Word& x1, Word& x2, Word& x3) {
    x0 ^= key[0];
    x1 ^= key[1];
    x2 ^= key[2];
    x3 ^= key[3];
}

// The four words as a block, in the order they were read.
std::array<std::uint8_t, 16> blockOf(Word x0, Word x1, Word x2, Word x3) {
    std::array<std::uint8_t, 16> out{};
    // x0 goes to bytes 12-15 and x3 to bytes 0-3, mirroring how the block functions read a block,
    // each word little-endian.
    storeLittleEndian(x0, out.data() + 12);
    storeLittleEndian(x1, out.data() + 8);
    storeLittleEndian(x2, out.data() + 4);
    storeLittleEndian(x3, out.data());
    return out;
}

// i*100/n rounded to the nearest integer, halves to the even neighbour.
int percentOf(qsizetype i, qsizetype n) {
    const qsizetype num = i * 100;
    qsizetype q = num / n;
    const qsizetype twiceRest = 2 * (num % n);
    // Example: for i=16 and n=48, 1600/48 gives 33 rest 16, and 32 < 48, so the result is 33. For
    // i=1 and n=8, the quotient is 12 rest 4, and 8 equals n with 12 even, so the result is 12.
    if (twiceRest > n || (twiceRest == n && (q % 2) != 0)) ++q;
    return static_cast<int>(q);
}

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

// Each pair of characters read as a hexadecimal number as far as its digits
// go (a pair with no leading digit is 0); an odd last digit is read alone.
QByteArray fromHexLenient(const QString& text) {
    QByteArray out;
    out.reserve((text.size() + 1) / 2);
    for (qsizetype i = 0; i < text.size(); i += 2) {
        int value = 0;
        for (qsizetype j = i; j < i + 2 && j < text.size(); ++j) {
            const int d = hexDigit(text.at(j));
            // Example: "4G" gives 4, "G4" gives 0, and a lone trailing "A" gives 10.
            if (d < 0) break;
            value = value * 16 + d;
        }
        out.append(static_cast<char>(value));
    }
    return out;
}

QString toHexUpper(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex().toUpper());
}

} // namespace

clsSerpent::clsSerpent(QObject* parent) : QObject(parent) {}

void clsSerpent::setKey(const QString& key) {
    // The first 32 characters as bytes, zero after: no hashing, and no
    // appended 1 bit since the key is always full length.
    std::uint8_t k[32] = {};
    const QByteArray bytes = toCp1252(key);
    for (qsizetype i = 0; i < bytes.size() && i < 32; ++i)
        k[i] = static_cast<std::uint8_t>(bytes.at(i));

    Word w[140];
    // w(-1-i) from key bytes 4i..4i+3: group order reversed.
    for (int i = 0; i < 8; ++i)
        w[7 - i] = littleEndian(k + 4 * i);
    // Each of 132 further words comes from four earlier ones, the index and a constant, rotated by
    // 11; w[8] onward holds 33 round keys of four words each.
    for (Word i = 0; i < 132; ++i) {
        const int at = static_cast<int>(i) + 8;
        w[at] = rotl(w[at - 8] ^ w[at - 5] ^ w[at - 3] ^ w[at - 1] ^ 0x9E3779B9u ^ i, 11);
    }
    for (int k2 = 0; k2 <= 32; ++k2) {
        Word* r = w + 8 + 4 * k2;
        // Round key k2 goes through S-box (3 - k2) mod 8, so key 0 uses S3, key 1 uses S2 and key
        // 4 uses S7.
        applySBox(kSBox[(3 - k2 + 32) % 8], r[0], r[1], r[2], r[3]);
    }
    std::copy(std::begin(w), std::end(w), expandedKey_.begin());
}

clsSerpent::Block clsSerpent::encipherBlock(const Block& in) const {
    Word x0 = littleEndian(in.data() + 12), x1 = littleEndian(in.data() + 8),
         x2 = littleEndian(in.data() + 4), x3 = littleEndian(in.data());
    for (int r = 0; r < 32; ++r) {
        mixKey(expandedKey_.data() + 8 + 4 * r, x0, x1, x2, x3);
        applySBox(kSBox[r % 8], x0, x1, x2, x3);
        // The last round skips the linear mixing and instead takes round key 32 after the loop.
        if (r < 31) lt(x0, x1, x2, x3);
    }
    mixKey(expandedKey_.data() + 8 + 4 * 32, x0, x1, x2, x3);
    return blockOf(x0, x1, x2, x3);
}

clsSerpent::Block clsSerpent::decipherBlock(const Block& in) const {
    Word x0 = littleEndian(in.data() + 12), x1 = littleEndian(in.data() + 8),
         x2 = littleEndian(in.data() + 4), x3 = littleEndian(in.data());
    auto mix = [&](int round) { mixKey(expandedKey_.data() + 8 + 4 * round, x0, x1, x2, x3); };
    // Reverses encipherBlock. It applies key 32 and the inverse of the last round's S7 first, then
    // each earlier round's inverse mixing, inverse S-box and key.
    mix(32);
    applySBox(kTables.inv[7], x0, x1, x2, x3);
    mix(31);
    for (int r = 30; r >= 0; --r) {
        inverseLt(x0, x1, x2, x3);
        applySBox(kTables.inv[r % 8], x0, x1, x2, x3);
        mix(r);
    }
    return blockOf(x0, x1, x2, x3);
}

QString clsSerpent::EncryptString(const QString& Text, const QString& Key, bool OutputInHex) {
    QByteArray data = toCp1252(Text);
    // Zero padding to whole blocks: 17 bytes become 32, 16 stay 16, and empty text still yields
    // one block of 16.
    const qsizetype n = data.isEmpty() ? 16 : 16 * ((data.size() - 1) / 16 + 1);
    data.append(QByteArray(n - data.size(), '\0'));
    setKey(Key);
    for (qsizetype i = 0; i < n; i += 16) {
        Block b{};
        std::copy_n(reinterpret_cast<const std::uint8_t*>(data.constData()) + i, 16, b.begin());
        b = encipherBlock(b);
        std::copy(b.begin(), b.end(), reinterpret_cast<std::uint8_t*>(data.data()) + i);
        int percent = percentOf(i, n);
        // The last block always reports 100 even when percentOf gives less, as 80 for i=64 and
        // n=80.
        if (i == n - 16 || percent > 100) percent = 100;
        emit Progress(percent);
    }
    return OutputInHex ? toHexUpper(data) : fromCp1252(data);
}

QString clsSerpent::DecryptString(const QString& Text, const QString& Key, bool IsTextInHex) {
    // fromHexLenient reads odd lengths and bad digits without failing, so n need not be a multiple
    // of 16.
    const QByteArray in = IsTextInHex ? fromHexLenient(Text) : toCp1252(Text);
    const qsizetype n = in.size();
    QByteArray out(n, '\0');
    setKey(Key);
    const auto* src = reinterpret_cast<const std::uint8_t*>(in.constData());
    for (qsizetype i = 0; i < n; i += 16) {
        // A short last block is filled from the enciphered bytes at the same
        // places of the block before it (zero for a first block).
        Block b{};
        for (int j = 0; j < 16; ++j) {
            // Example: with n=20 the second block takes input bytes 16-19, then bytes 4-15 of the
            // first block's enciphered bytes, and only 4 deciphered bytes are kept.
            if (i + j < n)
                b[j] = src[i + j];
            else if (i >= 16)
                b[j] = src[i - 16 + j];
        }
        b = decipherBlock(b);
        const qsizetype keep = std::min<qsizetype>(16, n - i);
        std::copy_n(b.begin(), keep, reinterpret_cast<std::uint8_t*>(out.data()) + i);
        int percent = percentOf(i, n);
        if (percent > 100) percent = 100;
        emit Progress(percent);
    }
    return fromCp1252(out);
}

} // namespace mirl::cipher
