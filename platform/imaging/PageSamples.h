#pragma once
// Page edits made on the samples as the page stores them (internal to the
// imaging layer): a turn or a mirror moves samples and never changes one,
// and a burn-in changes only the samples under the marks, so a page keeps
// its bit depth, samples per pixel, photometric, extra samples, palette,
// compression, fill order, resolution and its other tags. Layouts this does
// not hold (old-style JPEG, separate planes, YCbCr other than JPEG's) are
// left to the caller, which then works on the decoded image.

#include "platform/imaging/TiffFile.h"

#include <QByteArray>
#include <QImage>

#include <optional>

struct tiff;

namespace mirl::imaging::detail {

// One page's samples in one buffer, rows packed to whole bytes.
struct Samples {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    qsizetype bytesPerLine = 0;
    QByteArray data;

    uchar* line(int y) { return reinterpret_cast<uchar*>(data.data()) + qsizetype(y) * bytesPerLine; }
    const uchar* line(int y) const {
        return reinterpret_cast<const uchar*>(data.constData()) + qsizetype(y) * bytesPerLine;
    }
};

// The samples of the page `in` is on, turned upright as its orientation tag
// says (as the decoded page is); none when the layout is not one of ours or
// the page cannot be read. A JPEG page in YCbCr comes as RGB samples.
std::optional<Samples> readSamples(tiff* in, const PageInfo& info, qint64 maxBytes);
// Clockwise by 90, 180 or 270 degrees.
Samples turnedSamples(const Samples& s, int degrees);
Samples mirroredSamples(const Samples& s, bool leftRight, bool topBottom);
// Writes into `s` the pixels where `after` differs from `before` (the page
// decoded, and the same with the marks painted), in the page's own colour
// model; false when that model is not one this can write.
bool burnIntoSamples(Samples& s, tiff* in, const PageInfo& info, const QImage& before, const QImage& after);
// Writes `s` as the page on `out` (an empty directory) in one strip, with
// the tags of the page `in` is on; the resolution's x and y are swapped when
// `swapResolution`. False when the page cannot be coded.
bool writeSamples(tiff* in, tiff* out, const PageInfo& info, const Samples& s, bool swapResolution);

} // namespace mirl::imaging::detail
