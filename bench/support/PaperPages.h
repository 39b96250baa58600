#pragma once
// Pages of typed text on paper as a scanner sends them (8-bit grey, or
// colour as red, green and blue a pixel, rows packed), made the same from
// their number every time: the paper is never one clean grey but grains of
// a few levels, and so are the strokes of the text.
//
//   "Mild noise": paper 236 to 239, strokes 30 to 33, four levels each at
//                 random (colour: a warm white and a blue-black, each
//                 channel its own four levels).
//   "Noisy text": the same page with grain of about 4 levels either way
//                 (from -10 to +11), as a cheap scanner or grey recycled
//                 paper gives.

#include <QByteArray>

namespace mirl::bench {

enum class Paper { MildNoise, NoisyText };

// Page `number` (from 1) of `width` x `height` pixels.
QByteArray paperPage(Paper paper, bool colour, int width, int height, int number);

} // namespace mirl::bench
