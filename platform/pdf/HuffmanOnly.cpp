#include "platform/pdf/HuffmanOnly.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <queue>
#include <utility>
#include <vector>

namespace mirl::pdf {
namespace {

// A block's bytes at most: a stored block's most, and enough for its code
// to follow what changes along a page.
constexpr qsizetype kHuffmanBlock = 65535;
constexpr int kEndOfBlock = 256;
constexpr int kLiterals = 257; // bytes and the end of a block
// The order the code lengths' own code lengths are sent in.
constexpr int kLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Bits into bytes, the first bit into the low end of the first byte.
class BitWriter {
public:
    explicit BitWriter(uchar* out) : out_(out) {}
    // At most 32 bits.
    void put(uint32_t bits, int count) {
        buf_ |= uint64_t(bits) << n_;
        n_ += count;
        if (n_ >= 32) {
            for (int i = 0; i < 4; ++i)
                out_[i] = uchar(buf_ >> (8 * i));
            out_ += 4;
            buf_ >>= 32;
            n_ -= 32;
        }
    }
    // On to a whole byte, the rest of this one zero.
    void align() {
        for (; n_ > 0; n_ -= 8) {
            *out_++ = uchar(buf_);
            buf_ >>= 8;
        }
        buf_ = 0;
        n_ = 0;
    }
    // After align().
    void bytes(const uchar* data, size_t n) {
        if (n == 0) return;
        std::memcpy(out_, data, n);
        out_ += n;
    }
    uchar* end() const { return out_; }
    // Bits put into the byte under way.
    int partial() const { return n_ % 8; }

private:
    uchar* out_;
    uint64_t buf_ = 0;
    int n_ = 0;
};

// Code lengths for the `n` symbols counted in `freq`, none longer than
// `limit`: a complete code over the symbols counted (one alone is given a
// partner, so that every reader takes it), 0 for the others.
void codeLengths(const uint32_t* freq, int n, int limit, uint8_t* len) {
    std::fill(len, len + n, uint8_t(0));
    std::vector<int> used;
    for (int i = 0; i < n; ++i)
        if (freq[i]) used.push_back(i);
    if (used.size() < 2) {
        if (used.empty()) used.push_back(0);
        used.push_back(used[0] == 0 ? 1 : 0);
        len[used[0]] = len[used[1]] = 1;
        return;
    }
    // Huffman's: the two least weighed merged until one is left.
    const int leaves = int(used.size());
    std::vector<int> parent(size_t(2 * leaves), -1);
    using Weighed = std::pair<uint64_t, int>;
    std::priority_queue<Weighed, std::vector<Weighed>, std::greater<>> least;
    for (int i = 0; i < leaves; ++i)
        least.push({freq[used[size_t(i)]], i});
    int next = leaves;
    while (least.size() > 1) {
        const Weighed a = least.top();
        least.pop();
        const Weighed b = least.top();
        least.pop();
        parent[size_t(a.second)] = parent[size_t(b.second)] = next;
        least.push({a.first + b.first, next++});
    }
    std::vector<int> depth(size_t(next), 0);
    for (int i = next - 2; i >= 0; --i)
        depth[size_t(i)] = depth[size_t(parent[size_t(i)])] + 1;
    std::vector<int> count(size_t(leaves + 1), 0);
    int deepest = 0;
    for (int i = 0; i < leaves; ++i) {
        ++count[size_t(depth[size_t(i)])];
        deepest = std::max(deepest, depth[size_t(i)]);
    }
    // Too long: two leaves of the deepest level give their parent's place
    // to one of them, and the other goes under a shallower leaf, which keeps
    // the code complete.
    for (int i = deepest; i > limit; --i) {
        while (count[size_t(i)] > 0) {
            int j = i - 2;
            while (count[size_t(j)] == 0)
                --j;
            count[size_t(i)] -= 2;
            ++count[size_t(i - 1)];
            count[size_t(j + 1)] += 2;
            --count[size_t(j)];
        }
    }
    // The shortest lengths to the symbols seen most.
    std::stable_sort(used.begin(), used.end(), [&](int a, int b) { return freq[a] > freq[b]; });
    size_t s = 0;
    for (int l = 1; l <= std::min(limit, deepest); ++l)
        for (int k = 0; k < count[size_t(l)]; ++k)
            len[used[s++]] = uint8_t(l);
}

// The canonical code of each length, its bits reversed as they are sent.
void codesOf(const uint8_t* len, int n, uint32_t* code) {
    int count[16] = {};
    for (int i = 0; i < n; ++i)
        ++count[len[i]];
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t c = 0;
    for (int l = 1; l < 16; ++l) {
        c = (c + uint32_t(count[l - 1])) << 1;
        next[l] = c;
    }
    for (int i = 0; i < n; ++i) {
        code[i] = 0;
        if (!len[i]) continue;
        const uint32_t v = next[len[i]]++;
        for (int b = 0; b < len[i]; ++b)
            code[i] |= ((v >> b) & 1) << (len[i] - 1 - b);
    }
}

// A code length, or a run of them (16: the last again, 17 and 18: zeros),
// with its extra bits.
struct LengthOp {
    uint8_t symbol;
    uint8_t extra;
    uint8_t extraBits;
};

void block(BitWriter& w, const uchar* data, size_t n, bool last) {
    uint32_t freq[kLiterals] = {};
    {
        // Four counts at once, so that a run of one byte does not wait on itself.
        uint32_t part[4][256] = {};
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            ++part[0][data[i]];
            ++part[1][data[i + 1]];
            ++part[2][data[i + 2]];
            ++part[3][data[i + 3]];
        }
        for (; i < n; ++i)
            ++part[0][data[i]];
        for (int b = 0; b < 256; ++b)
            freq[b] = part[0][b] + part[1][b] + part[2][b] + part[3][b];
    }
    freq[kEndOfBlock] = 1;
    uint8_t len[kLiterals + 2];
    codeLengths(freq, kLiterals, 15, len);
    // Two distance codes of one bit, though none is used: a complete code.
    len[kLiterals] = len[kLiterals + 1] = 1;

    std::vector<LengthOp> ops;
    for (int i = 0; i < kLiterals + 2;) {
        const uint8_t v = len[i];
        int run = 1;
        while (i + run < kLiterals + 2 && len[i + run] == v)
            ++run;
        i += run;
        if (v == 0) {
            for (; run >= 11; run -= std::min(run, 138))
                ops.push_back({18, uint8_t(std::min(run, 138) - 11), 7});
            if (run >= 3) {
                ops.push_back({17, uint8_t(run - 3), 3});
                run = 0;
            }
        } else {
            ops.push_back({v, 0, 0});
            for (--run; run >= 3; run -= std::min(run, 6))
                ops.push_back({16, uint8_t(std::min(run, 6) - 3), 2});
        }
        for (; run > 0; --run)
            ops.push_back({v, 0, 0});
    }
    uint32_t lengthFreq[19] = {};
    for (const LengthOp& op : ops)
        ++lengthFreq[op.symbol];
    uint8_t lengthLen[19];
    codeLengths(lengthFreq, 19, 7, lengthLen);
    int sent = 19;
    while (sent > 4 && lengthLen[kLengthOrder[sent - 1]] == 0)
        --sent;

    uint64_t bits = 3 + 5 + 5 + 4 + 3 * uint64_t(sent);
    for (const LengthOp& op : ops)
        bits += lengthLen[op.symbol] + op.extraBits;
    for (int b = 0; b < kLiterals; ++b)
        bits += uint64_t(freq[b]) * len[b];
    // Stored where that is no larger, reckoned from where the block starts
    // (the last one up to its last whole byte).
    const int at = w.partial();
    const uint64_t stored = 3 + (8 - (at + 3) % 8) % 8 + 32 + 8 * uint64_t(n);
    if (last) bits += (8 - (at + bits) % 8) % 8;
    if (bits >= stored) {
        w.put(last ? 1 : 0, 3); // stored
        w.align();
        w.put(uint32_t(n) | uint32_t(~n & 0xFFFF) << 16, 32);
        w.bytes(data, n);
        return;
    }
    uint32_t lengthCode[19];
    codesOf(lengthLen, 19, lengthCode);
    uint32_t code[kLiterals];
    codesOf(len, kLiterals, code);
    w.put((last ? 1 : 0) | 2 << 1, 3); // Huffman codes of its own
    w.put(kLiterals - 257, 5);
    w.put(2 - 1, 5);
    w.put(uint32_t(sent - 4), 4);
    for (int i = 0; i < sent; ++i)
        w.put(lengthLen[kLengthOrder[i]], 3);
    for (const LengthOp& op : ops) {
        w.put(lengthCode[op.symbol], lengthLen[op.symbol]);
        if (op.extraBits) w.put(op.extra, op.extraBits);
    }
    for (size_t i = 0; i < n; ++i)
        w.put(code[data[i]], len[data[i]]);
    w.put(code[kEndOfBlock], len[kEndOfBlock]);
}

} // namespace

QByteArray huffmanOnly(const unsigned char* data, qsizetype n) {
    n = std::max<qsizetype>(n, 0);
    const qsizetype blocks = std::max<qsizetype>(1, (n + kHuffmanBlock - 1) / kHuffmanBlock);
    // Each block no larger than stored, and room for the last whole word.
    QByteArray out(2 + n + blocks * 6 + 4 + 8, Qt::Uninitialized);
    auto* to = reinterpret_cast<uchar*>(out.data());
    to[0] = 0x78; // Deflate, a window of 32 KB
    to[1] = 0x01;
    BitWriter w(to + 2);
    qsizetype at = 0;
    do {
        const qsizetype k = std::min(kHuffmanBlock, n - at);
        block(w, data + at, size_t(k), at + k == n);
        at += k;
    } while (at < n);
    w.align();
    const uint32_t adler = libdeflate_adler32(1, data, size_t(n));
    uchar* end = w.end();
    for (int shift = 24; shift >= 0; shift -= 8)
        *end++ = uchar(adler >> shift);
    out.truncate(qsizetype(end - to));
    return out;
}

} // namespace mirl::pdf
