/*
 * Makes reproducible scan-like pages. inkOf lays out pseudo-random text as a 0/1 mask, and
 * paperPage turns each cell into paper or ink levels plus grain. One Numbers generator, seeded
 * from the page number and colour flag, feeds the layout first and then the grain, so any change
 * in inkOf's draws shifts all later grain.
 */
#include "bench/support/PaperPages.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace mirl::bench {

namespace {

// xorshift64: the same numbers on every machine.
class Numbers {
public:
    // Seed 0 still gives a nonzero start, since the added constant alone is then the state;
    // xorshift would stay at zero forever from a zero state.
    explicit Numbers(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
    uint32_t next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 7;
        s_ ^= s_ << 17;
        return uint32_t(s_ >> 11);
    }
    // n must be positive; the result lies in 0..n-1.
    int below(int n) { return int(next() % uint32_t(n)); }

private:
    uint64_t s_;
};

// Where the ink lies: lines of words of made-up letters, one to three
// strokes each (upright or across), some with an ascender, inside margins
// of a tenth of the page.
std::vector<uint8_t> inkOf(int width, int height, Numbers& at) {
    std::vector<uint8_t> ink(size_t(width) * size_t(height), 0);
    const int margin = width / 10;
    // Example: a 1120-pixel-high page gives pitch 20, xHeight 8, cell 10 and stroke 1; an 800-wide
    // page has margin 80.
    const int pitch = std::max(8, height / 56);
    const int xHeight = pitch * 2 / 5;
    const int cell = std::max(4, pitch / 2);
    const int stroke = std::max(1, pitch / 16);
    const auto mark = [&](int x0, int y0, int x1, int y1) {
        for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
            std::fill(ink.begin() + qsizetype(y) * width + std::max(0, x0),
                      ink.begin() + qsizetype(y) * width + std::min(width, x1), uint8_t(1));
    };
    for (int top = margin; top + pitch < height - margin; top += pitch) {
        for (int x = margin; x + cell < width - margin; x += cell) {
            const int letters = 2 + at.below(8);
            // This loop also advances x, so after a word the outer step adds one more cell,
            // leaving a blank cell between words.
            for (int l = 0; l < letters && x + cell < width - margin; ++l, x += cell) {
                for (int s = 1 + at.below(3); s > 0; --s) {
                    if (at.below(2)) {
                        const int sx = x + at.below(cell - stroke);
                        const int rise = at.below(4) == 0 ? xHeight / 2 : 0;
                        mark(sx, top - rise, sx + stroke, top + xHeight);
                    } else {
                        const int sy = top + at.below(std::max(1, xHeight - stroke));
                        mark(x, sy, x + cell - stroke, sy + stroke);
                    }
                }
            }
        }
    }
    return ink;
}

} // namespace

QByteArray paperPage(Paper paper, bool colour, int width, int height, int number) {
    // Odd seeds are for colour and even ones for grey, so the two pages with one number differ.
    Numbers numbers(uint64_t(number) * 2 + (colour ? 1 : 0));
    const std::vector<uint8_t> ink = inkOf(width, height, numbers);
    const int channels = colour ? 3 : 1;
    // Paper and ink, a channel each.
    const int white[3] = {colour ? 240 : 236, 236, 226};
    const int black[3] = {30, 32, 45};
    QByteArray rows(qsizetype(width) * height * channels, Qt::Uninitialized);
    auto* out = reinterpret_cast<uint8_t*>(rows.data());
    for (size_t i = 0; i < ink.size(); ++i) {
        for (int c = 0; c < channels; ++c) {
            const int base = ink[i] ? black[c] : white[c];
            // MildNoise adds 0 to 3. NoisyText adds three draws of 0 to 7 minus 10, so -10 to +11,
            // bunched near the middle.
            const int grain = paper == Paper::MildNoise
                                  ? numbers.below(4)
                                  : numbers.below(8) + numbers.below(8) + numbers.below(8) - 10;
            *out++ = uint8_t(std::clamp(base + grain, 0, 255));
        }
    }
    return rows;
}

} // namespace mirl::bench
