#pragma once
// Long page files for benchmarks: one typed A4 page at 300 dpi (bilevel,
// CCITT G4) copied as it is stored, written once per run into a temporary
// folder.

#include "platform/imaging/TiffFile.h"

#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

namespace mirl::bench {

inline QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

// The typed page with a black square over its top-left quarter: a page the
// eye (and a check) tells from the others, in any turn.
inline QImage markedPage(const QString& onePage) {
    QImage page = imaging::TiffFile(onePage).readPage(1).convertToFormat(QImage::Format_Grayscale8);
    QPainter p(&page);
    p.fillRect(QRect(0, 0, page.width() / 2, page.height() / 2), Qt::black);
    p.end();
    QImage mono = page.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    mono.setDotsPerMeterX(11811);
    mono.setDotsPerMeterY(11811);
    return mono;
}

// Which quarter of `image` (0 top left, 1 top right, 2 bottom left, 3 bottom
// right) is mostly dark; -1 when none is.
inline int darkQuarter(const QImage& image) {
    const QImage g = image.convertToFormat(QImage::Format_Grayscale8);
    const int w = g.width() / 2, h = g.height() / 2;
    for (int q = 0; q < 4; ++q) {
        qint64 dark = 0;
        for (int y = (q / 2) * h; y < (q / 2 + 1) * h; y += 4)
            for (int x = (q % 2) * w; x < (q % 2 + 1) * w; x += 4)
                dark += g.constScanLine(y)[x] < 128;
        if (dark * 16 * 10 > qint64(w) * h * 7) return q; // over 70 %
    }
    return -1;
}

// A file of `pages` copies of the typed page; with `marked` (1-based), that
// page is the marked one.
inline QString document(int pages, int marked = 0) {
    const QString path = scratch().filePath(marked ? QStringLiteral("doc%1-%2.tif").arg(pages).arg(marked)
                                                   : QStringLiteral("doc%1.tif").arg(pages));
    if (QFile::exists(path)) return path;
    const QString one = scratch().filePath(QStringLiteral("one.tif"));
    if (!QFile::exists(one)) {
        QImage img(2480, 3508, QImage::Format_Grayscale8);
        img.fill(255);
        QPainter p(&img);
        QFont f(QStringLiteral("DejaVu Serif"));
        f.setPixelSize(42);
        p.setFont(f);
        for (int line = 0; line < 60; ++line)
            p.drawText(250, 400 + line * 50,
                       QStringLiteral("the lessee shall keep the premises in good repair"));
        p.end();
        QImage mono = img.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
        mono.setDotsPerMeterX(11811);
        mono.setDotsPerMeterY(11811);
        imaging::TiffFile f1;
        f1.appendImage(mono);
        f1.saveAs(one);
    }
    const imaging::TiffFile source(one);
    imaging::TiffFile odd;
    if (marked) {
        odd.appendImage(markedPage(one));
        odd.saveAs(scratch().filePath(QStringLiteral("marked.tif")));
    }
    imaging::TiffFile doc;
    for (int i = 1; i <= pages; ++i)
        doc.appendPages(i == marked ? odd : source);
    doc.saveAs(path);
    return path;
}

} // namespace mirl::bench
