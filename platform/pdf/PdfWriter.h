#pragma once
// PDF files from multi-page TIFF files, written by our own small writer: one
// PDF page per TIFF page at the page's resolution. A page coded as one CCITT
// G4 strip, or as one JPEG strip, goes into the PDF byte for byte; every
// other page is stored losslessly (G4 again for bilevel pages, Flate for the
// rest).

#include <QDateTime>
#include <QString>

namespace mirl::pdf {

struct DocumentInfo {
    QString title;
    QString subject;
    QString keywords;
    QString author;
    QString creator;
    QString producer;
    QDateTime created; // invalid: now
};

// Writes `pdfPath` from the pages of `tiffPath`. The target is replaced only
// when the new file is complete. Throws MirlError: the TIFF layer's numbers
// for a missing or unreadable source, 75 when the PDF cannot be written.
void convertTiff(const QString& tiffPath, const QString& pdfPath, const DocumentInfo& info);

} // namespace mirl::pdf
