#pragma once
// Page files for the viewer and page tests: each page is 100 + id pixels
// wide, so the order of pages in a file can be read back from their widths.

#include "platform/imaging/TiffFile.h"

#include <QImage>
#include <QList>
#include <QPainter>
#include <QString>

namespace mirl::test {

inline QImage numberedPage(int id, int height = 150) {
    QImage img(100 + id, height, QImage::Format_Mono);
    img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    img.fill(0);
    // Something black away from the corners a stamp uses.
    for (int y = height - 30; y < height - 10; ++y)
        for (int x = 20; x < 20 + id % 60 + 5; ++x)
            img.setPixel(x, y, 1);
    img.setDotsPerMeterX(qRound(200 / 0.0254));
    img.setDotsPerMeterY(qRound(200 / 0.0254));
    return img;
}

inline void writePages(const QString& path, const QList<int>& ids, int height = 150) {
    imaging::TiffFile f;
    for (int id : ids)
        f.appendImage(numberedPage(id, height));
    f.saveAs(path);
}

inline QList<int> pageIds(const QString& path) {
    QList<int> ids;
    const imaging::TiffFile f(path);
    for (int p = 1; p <= f.pageCount(); ++p)
        ids << f.pageInfo(p).width - 100;
    return ids;
}

// A long file made of one page copied `pages` times (written in one go).
inline void writeLongFile(const QString& path, const QString& scratch, int pages) {
    writePages(scratch, {1});
    const imaging::TiffFile one(scratch);
    imaging::TiffFile f;
    for (int i = 0; i < pages; ++i)
        f.appendPages(one);
    f.saveAs(path);
}

} // namespace mirl::test
