#pragma once
// TIFF's horizontal predictor, which a PDF's Flate filter reads as its
// predictor 2: rows of 8-bit samples, each sample stored less the one
// `channels` before it in its row.

#include <cstddef>

namespace mirl::imaging {

// The row `from` differenced into `to` (another row of `line` bytes).
void differenceRow(const unsigned char* from, unsigned char* to, size_t line, size_t channels);
// A differenced row back to its samples, in place.
void undifferenceRow(unsigned char* row, size_t line, size_t channels);

} // namespace mirl::imaging
