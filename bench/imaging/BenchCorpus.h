#pragma once
// The documents the imaging benchmarks work on: A4 pages of typed text
// scanned at 300 dpi, bilevel and coded CCITT G4, as single-page files and as
// one 200-page document, each once in one strip per page and once in strips
// of 26 rows (as many scanners and fax programs write them).

#include <QImage>
#include <QString>
#include <QStringList>

namespace mirl::bench {

constexpr int kPages = 200;
constexpr int kRowsPerStrip = 26;

// Page `number` of a typed document (ten different pages, repeated).
QImage textPage(int number);

struct CorpusFiles {
    QStringList oneStripPages; // <dir>/one/p001.tif ...
    QStringList multiStripPages;
    QString oneStrip;   // <dir>/one.tif: all pages merged
    QString multiStrip; // <dir>/multi.tif
};

// Writes the corpus into `dir` unless it is there already.
CorpusFiles makeCorpus(const QString& dir);

// A document of `pages` one-strip pages (for stamping).
QString makeDocument(const QString& dir, int pages);

// Checks made with libtiff itself, not with our imaging code.
// "" when the pages of `file` hold, in order, the strips of `pages` (the
// first page of each file) byte for byte; else what differs.
QString sameStrips(const QString& file, const QStringList& pages);
// Page `page` (1-based) of `file` decoded by libtiff, one byte a pixel (0
// black, 255 white); a null image when it cannot be read.
QImage libtiffPage(const QString& file, int page);

} // namespace mirl::bench
