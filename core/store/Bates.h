#pragma once
// The Bates stamp: every page of a document file gets the next number of the
// site's one counter (the single tblBates row), printed as black text on a
// white box in a corner of the page image.
//
// All numbers a file needs are reserved in one statement on the database, so
// two workstations stamping at the same moment never print the same number;
// the pages are stamped on all cores and streamed to the file that replaces
// the original, so memory does not grow with the page count.

#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace mirl {
class FileAt;
}

namespace mirl::db {
class Connection;
}

namespace mirl::core {

class Link;
template <class T> struct Result;

// Settings of the stamp as the row holds them, with the numbers reserved.
struct BatesReservation {
    qint64 first = 0; // number of the first page
    qint64 last = 0;  // the counter as stored now
    int digits = 0;   // numberofdigits; 0 when null
    bool includeDateTime = false;
    int location = 0;
    QString prefix; // assignfield, trimmed
};

// Advances the counter by `count` in one statement and returns the numbers
// and the settings read by that same statement. Throws MirlError: 13 (type
// mismatch) when the counter is not a whole number (it is then unchanged),
// or the database's error.
BatesReservation reserveBatesNumbers(db::Connection& conn, int count);

// The page's stamp text: the prefix, the number left-padded with zeros to
// `digits` (1..9; a longer number is printed whole; any other digit count
// prints the number as it is), then a blank and `dateTime` when that is not
// empty.
QString batesText(const QString& prefix, qint64 number, int digits, const QString& dateTime);

// The estimated text width the box is sized for: 8 pixels a character of
// prefix and digits, plus 2, plus 178 with the date and time.
int batesBoxWidth(int prefixLength, int digits, bool withDateTime);

// The stamp's sizes are those of a 96-dpi page, where its 8-point text is
// 11 pixels high; a page of another resolution scales them by this factor
// (its dpi / 96), so the text is 8 points on paper at any resolution. A page
// without a resolution counts as 96 dpi, the resolution annotations assume.
double batesScale(double xDpi, double yDpi);

// Where the box and the text go on a page of `page` pixels; `drawn` is false
// for a location outside 1..4. `boxWidth` and the box's height of 25 are
// 96-dpi sizes, scaled by `scale`; the margins of 10 from the top and left
// edges are not. Location 4 draws a box 200 wide from W - w.
struct BatesPlacement {
    bool drawn = false;
    QRect box;
    QPoint text;
};
BatesPlacement batesPlacement(int location, int boxWidth, QSize page, double scale = 1.0);

// The current date and time as the workstation writes them.
QString batesDateTime(const QDateTime& when);

// Stamps every page of the TIFF file `imageFile`. Gives "OFF" when stamping
// is off (or the settings row had to be created, or its switch could not be
// read as a number: that is told, and the file is left alone), "" when the
// file has no pages, the first page's stamp text when the pages were
// stamped, or "FAILED" when no page could be stamped and written. Each
// failure is a box ("Failed to connect/create Bates Stamp DB."), in order,
// and the routine goes on where it can; numbers once reserved stay used.
// The outcome is not done when a failure touched the stamping itself (a
// caller that must not store a partly stamped file checks it).
Result<QString> StampBates(Link& link, const QString& imageFile);
// The same for the file in its held folder, found there once: locked, read
// and replaced through that folder, never through a path looked up again.
Result<QString> StampBates(Link& link, const FileAt& imageFile);

} // namespace mirl::core
