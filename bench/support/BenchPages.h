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

// A file of `pages` copies of the typed page.
inline QString document(int pages) {
    const QString path = scratch().filePath(QStringLiteral("doc%1.tif").arg(pages));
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
    imaging::TiffFile doc;
    for (int i = 0; i < pages; ++i)
        doc.appendPages(source);
    doc.saveAs(path);
    return path;
}

} // namespace mirl::bench
