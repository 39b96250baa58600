#include "platform/imageview/PageDecoder.h"

#include "platform/imaging/TiffFile.h"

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

QImage decodeThumbnail(const imaging::TiffFile& file, int page, const QSize& box) {
    QImage img = decodePage(file, page);
    if (img.isNull()) return img;
    // Pages with unequal resolutions (fax) are drawn in their true proportions.
    const imaging::PageInfo info = file.pageInfo(page);
    QSizeF size(img.width(), img.height());
    if (info.xDpi > 0 && info.yDpi > 0 && info.xDpi != info.yDpi)
        size.setHeight(size.height() * info.xDpi / info.yDpi);
    const QSize target = size.scaled(QSizeF(box), Qt::KeepAspectRatio).toSize().expandedTo(QSize(1, 1));
    if (img.format() == QImage::Format_Mono || img.format() == QImage::Format_MonoLSB)
        img = img.convertToFormat(QImage::Format_Grayscale8);
    return img.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace mirl::imageview
