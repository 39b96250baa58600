#pragma once
// Every page picture the viewers draw is decoded here, so the cost of a view
// can be counted: tests and benchmarks install a hook that sees each decode.

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

namespace mirl::imaging {
class TiffFile;
}

namespace mirl::imageview {

// Decodes one page of an open file (throws MirlError).
QImage decodePage(const imaging::TiffFile& file, int page);
// The page decoded and scaled to fit `box`, keeping its proportions; bilevel
// pages are scaled to gray so thin lines stay visible.
QImage decodeThumbnail(const imaging::TiffFile& file, int page, const QSize& box);

// A bilevel (Format_Mono) page as 8-bit gray, pixel for pixel.
QImage monoToGray(const QImage& mono);
// A bilevel page made smaller by averaging the pixels each target pixel
// covers, so thin strokes stay visible as gray.
QImage shrinkMonoToGray(const QImage& mono, const QSize& target);

// Called with the file and page before each decode; nullptr removes it.
using DecodeHook = std::function<void(const QString& file, int page)>;
void setDecodeHook(DecodeHook hook);

} // namespace mirl::imageview
