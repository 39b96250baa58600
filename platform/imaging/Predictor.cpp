#include "platform/imaging/Predictor.h"

#include <algorithm>
#include <cstring>

namespace mirl::imaging {

void differenceRow(const unsigned char* from, unsigned char* to, size_t line, size_t channels) {
    std::memcpy(to, from, std::min(channels, line));
    size_t i = channels;
    // Sixteen at a time, however the build optimises.
    using Sixteen = unsigned char __attribute__((vector_size(16)));
    for (; i + 16 <= line; i += 16) {
        Sixteen a, b;
        std::memcpy(&a, from + i, 16);
        std::memcpy(&b, from + i - channels, 16);
        a -= b;
        std::memcpy(to + i, &a, 16);
    }
    for (; i < line; ++i)
        to[i] = static_cast<unsigned char>(from[i] - from[i - channels]);
}

namespace {
// Sums carried in registers: read back from memory, each sample would wait
// for the store of the one before.
template <size_t N> void undifference(unsigned char* row, size_t line) {
    unsigned char sum[N];
    std::memcpy(sum, row, N);
    for (size_t i = N; i + N <= line; i += N)
        for (size_t c = 0; c < N; ++c)
            row[i + c] = sum[c] = static_cast<unsigned char>(sum[c] + row[i + c]);
    for (size_t i = line - line % N; i < line && i >= N; ++i)
        row[i] = static_cast<unsigned char>(row[i] + row[i - N]);
}
} // namespace

void undifferenceRow(unsigned char* row, size_t line, size_t channels) {
    if (channels == 0 || line <= channels) return;
    if (channels == 1) return undifference<1>(row, line);
    if (channels == 3) return undifference<3>(row, line);
    for (size_t i = channels; i < line; ++i)
        row[i] = static_cast<unsigned char>(row[i] + row[i - channels]);
}

} // namespace mirl::imaging
