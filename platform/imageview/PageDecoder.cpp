/*
 * Routes every page decode through decodePage, which first calls the hook set by setDecodeHook,
 * and turns bilevel pages into 8-bit gray: monoToGray pixel for pixel through a byte expansion
 * table, shrinkMonoToGray by averaging each target cell. decodeThumbnail combines them, correcting
 * unequal resolutions before fitting the box.
 */
#include "platform/imageview/PageDecoder.h"

#include "platform/imaging/TiffFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mirl::imageview {

namespace {
DecodeHook& hook() {
    static DecodeHook h;
    return h;
}
} // namespace

void setDecodeHook(DecodeHook h) {
    hook() = std::move(h);
}

QImage decodePage(const imaging::TiffFile& file, int page) {
    if (hook()) hook()(file.path(), page);
    return file.readPage(page);
}

namespace {

// Gray levels of the two colour indexes of a bilevel image.
void monoLevels(const QImage& mono, int& level0, int& level1) {
    const QList<QRgb> table = mono.colorTable();
    // Without a colour table, index 0 is taken as white and index 1 as black.
    level0 = table.size() > 0 ? qGray(table[0]) : 255;
    level1 = table.size() > 1 ? qGray(table[1]) : 0;
}

bool isMono(const QImage& img) {
    return img.format() == QImage::Format_Mono || img.format() == QImage::Format_MonoLSB;
}

// Bit `x` of a row of a Format_Mono (most significant bit first) image.
inline int bitAt(const uchar* row, int x) {
    // x >> 3 picks the byte and 7 - (x & 7) the bit from the left: x = 10 is bit 5 of byte 1.
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

} // namespace

QImage monoToGray(const QImage& source) {
    // LSB-first rows are converted to MSB-first so bitAt and the expansion table read them.
    const QImage mono =
        source.format() == QImage::Format_MonoLSB ? source.convertToFormat(QImage::Format_Mono) : source;
    int l0 = 255, l1 = 0;
    monoLevels(mono, l0, l1);
    // Eight pixels at a time from a table of every byte's expansion.
    uchar table[256][8];
    for (int b = 0; b < 256; ++b)
        for (int k = 0; k < 8; ++k)
            table[b][k] = uchar(((b >> (7 - k)) & 1) ? l1 : l0);
    QImage gray(mono.size(), QImage::Format_Grayscale8);
    const int w = mono.width();
    for (int y = 0; y < mono.height(); ++y) {
        const uchar* in = mono.constScanLine(y);
        uchar* out = gray.scanLine(y);
        int x = 0;
        for (; x + 8 <= w; x += 8)
            std::memcpy(out + x, table[in[x >> 3]], 8);
        for (; x < w; ++x)
            out[x] = bitAt(in, x) ? uchar(l1) : uchar(l0);
    }
    gray.setDotsPerMeterX(mono.dotsPerMeterX());
    gray.setDotsPerMeterY(mono.dotsPerMeterY());
    return gray;
}

QImage shrinkMonoToGray(const QImage& source, const QSize& target) {
    const QImage mono =
        source.format() == QImage::Format_MonoLSB ? source.convertToFormat(QImage::Format_Mono) : source;
    const int w = mono.width(), h = mono.height();
    // The target is clamped to 1 .. source size, so this only shrinks and every target cell covers
    // at least one source pixel.
    const int tw = std::clamp(target.width(), 1, w), th = std::clamp(target.height(), 1, h);
    int l0 = 255, l1 = 0;
    monoLevels(mono, l0, l1);
    // Which target column each source column falls in, and the pixels of
    // each target cell that are set.
    std::vector<int> column(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x)
        column[size_t(x)] = int(qint64(x) * tw / w);
    std::vector<int> set(static_cast<size_t>(tw)), total(static_cast<size_t>(tw));
    QImage out(tw, th, QImage::Format_Grayscale8);
    int y = 0;
    for (int ty = 0; ty < th; ++ty) {
        // Rows up to yEnd belong to target row ty; y carries on from the previous cell row, so
        // each source row is read once.
        const int yEnd = int(qint64(ty + 1) * h / th);
        std::fill(set.begin(), set.end(), 0);
        std::fill(total.begin(), total.end(), 0);
        for (; y < yEnd; ++y) {
            const uchar* row = mono.constScanLine(y);
            for (int x = 0; x < w; ++x) {
                set[size_t(column[size_t(x)])] += bitAt(row, x);
                ++total[size_t(column[size_t(x)])];
            }
        }
        uchar* line = out.scanLine(ty);
        for (int tx = 0; tx < tw; ++tx) {
            const int n = std::max(1, total[size_t(tx)]);
            const int ones = set[size_t(tx)];
            // A weighted mean of the two levels: 3 set pixels of 12 with l1 = 0 and l0 = 255 give
            // 9 * 255 / 12 = 191.
            line[tx] = uchar((ones * l1 + (n - ones) * l0) / n);
        }
    }
    return out;
}

QImage decodeThumbnail(const imaging::TiffFile& file, int page, const QSize& box) {
    QImage img = decodePage(file, page);
    if (img.isNull()) return img;
    // Pages with unequal resolutions (fax) are drawn in their true proportions.
    const imaging::PageInfo info = file.pageInfo(page);
    QSizeF size(img.width(), img.height());
    if (info.xDpi > 0 && info.yDpi > 0 && info.xDpi != info.yDpi)
        size.setHeight(size.height() * info.xDpi / info.yDpi);
    const QSize target = size.scaled(QSizeF(box), Qt::KeepAspectRatio).toSize().expandedTo(QSize(1, 1));
    if (isMono(img)) return shrinkMonoToGray(img, target);
    // The target already keeps the proportions, so the aspect is ignored here.
    return img.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace mirl::imageview
