#include "core/store/Bates.h"

#include "core/Outcome.h"
#include "core/Session.h"
#include "core/store/Counters.h"
#include "platform/base/FileLock.h"
#include "platform/base/FileModes.h"
#include "platform/base/MirlError.h"
#include "platform/base/SystemError.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlDialect.h"
#include "platform/imaging/Annotations.h"
#include "platform/imaging/PagePipeline.h"
#include "platform/imaging/TiffFile.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace mirl::core {
namespace {

constexpr long kTypeMismatch = 13;
constexpr int kCharWidth = 8;
constexpr int kBoxHeight = 25;
constexpr int kMargin = 10;
constexpr int kDateWidth = 178;
constexpr int kBottomRightBoxWidth = 200;
constexpr double kUnknownDpi = 96;
constexpr double kTextPoints = 8;

Outcome stampFailure(const MirlError& e) {
    return Outcome::failed(e, {QStringLiteral("Failed to connect/create Bates Stamp DB.") + e.description() +
                               QStringLiteral("Code: ") + QString::number(e.number())});
}

MirlError typeMismatch() {
    return MirlError(kTypeMismatch, QStringLiteral("StampBates"), QStringLiteral("Type mismatch"));
}

// Burns the marks into the part of the page they cover only: converting a
// whole 300-dpi page for a stamp of a few hundred pixels costs far more than
// the stamp. Integer offsets give the same pixels as burning the whole page.
QImage stampRegion(QImage page, const QList<imaging::Mark>& marks) {
    QRect region;
    for (const imaging::Mark& m : marks)
        region |= m.bounds();
    region &= page.rect();
    if (region.isEmpty()) return page;
    QList<imaging::Mark> moved = marks;
    for (imaging::Mark& m : moved)
        m.rect.translate(-region.topLeft());
    const QImage burned = imaging::burnMarks(page.copy(region), moved);
    const bool indexed = page.format() == QImage::Format_Mono || page.format() == QImage::Format_MonoLSB ||
                         page.format() == QImage::Format_Indexed8;
    for (int y = 0; y < region.height(); ++y)
        for (int x = 0; x < region.width(); ++x) {
            const QPoint at = region.topLeft() + QPoint(x, y);
            if (indexed)
                page.setPixel(at, uint(burned.pixelIndex(x, y)));
            else
                page.setPixelColor(at, burned.pixelColor(x, y));
        }
    return page;
}

} // namespace

BatesReservation reserveBatesNumbers(db::Connection& conn, int count) {
    // One statement reads and advances the counter, so no other station can
    // come between. Only a counter of plain digits is advanced; anything else
    // is left as it is and reported.
    const bool pg = conn.dialect().isPostgres();
    const QString sql =
        pg ? QStringLiteral(
                 "UPDATE tblBates SET batesnumber = CAST(CAST(CAST(batesnumber AS TEXT) AS BIGINT) + "
                 "CAST(? AS BIGINT) AS TEXT) WHERE CAST(batesnumber AS TEXT) ~ '^[0-9]{1,17}$' "
                 "RETURNING batesnumber, numberofdigits, includedatetime, location, assignfield")
           : QStringLiteral(
                 "UPDATE tblBates SET batesnumber = CAST(CAST(batesnumber AS INTEGER) + ? AS TEXT) "
                 "WHERE batesnumber GLOB '[0-9]*' AND batesnumber NOT GLOB '*[^0-9]*' "
                 "AND length(batesnumber) <= 17 "
                 "RETURNING batesnumber, numberofdigits, includedatetime, location, assignfield");
    const db::Recordset rs = runReservation(conn, sql, {qint64(count)});
    if (rs.eof()) throw typeMismatch();
    BatesReservation r;
    bool ok = false;
    r.last = rs.text(QStringLiteral("batesnumber")).toLongLong(&ok);
    if (!ok) throw typeMismatch();
    r.first = r.last - count + 1;
    r.digits = rs.toInt(QStringLiteral("numberofdigits"));
    r.includeDateTime = rs.toInt(QStringLiteral("includedatetime")) == 1;
    r.location = rs.toInt(QStringLiteral("location"));
    r.prefix = rs.text(QStringLiteral("assignfield")).trimmed();
    return r;
}

QString batesText(const QString& prefix, qint64 number, int digits, const QString& dateTime) {
    QString n = QString::number(number);
    if (digits >= 1 && digits <= 9) n = n.rightJustified(digits, QLatin1Char('0'));
    QString text = (prefix + n).trimmed();
    if (!dateTime.isEmpty()) text += QLatin1Char(' ') + dateTime;
    return text;
}

int batesBoxWidth(int prefixLength, int digits, bool withDateTime) {
    return (prefixLength + digits) * kCharWidth + 2 + (withDateTime ? kDateWidth : 0);
}

double batesScale(double xDpi, double yDpi) {
    // The text's height follows the vertical resolution.
    const double dpi = yDpi > 0 ? yDpi : xDpi > 0 ? xDpi : kUnknownDpi;
    return dpi / kUnknownDpi;
}

BatesPlacement batesPlacement(int location, int boxWidth, QSize page, double scale) {
    const int W = page.width(), H = page.height();
    const int w = int(std::lround(boxWidth * scale));
    const int h = int(std::lround(kBoxHeight * scale));
    BatesPlacement p;
    p.drawn = true;
    switch (location) {
    case 1:
        p.text = {kMargin, kMargin};
        break;
    case 2:
        p.text = {kMargin, H - h};
        break;
    case 3:
        p.text = {W - w, kMargin};
        break;
    case 4:
        p.text = {W - w, H - h};
        break;
    default:
        return {};
    }
    p.box = QRect(p.text, QSize(location == 4 ? int(std::lround(kBottomRightBoxWidth * scale)) : w, h));
    return p;
}

QString batesDateTime(const QDateTime& when) {
    // The short date and the time with seconds, without a time zone.
    const QLocale loc = QLocale::system();
    QString timeFormat = loc.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*$")));
    timeFormat.remove(QRegularExpression(QStringLiteral("^\\s*t+\\s*")));
    return loc.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           loc.toString(when.time(), timeFormat.trimmed());
}

namespace {

// Whether the settings row switches stamping on. A missing row is made,
// switched off. Throws MirlError: 13 when the switch is no number, or the
// database's error.
bool stampingOn(db::Connection& conn) {
    db::Recordset row = conn.query(QStringLiteral("SELECT * FROM tblBates"));
    if (row.eof()) {
        seedCounter(conn, Counter::Bates);
        return false;
    }
    bool ok = false;
    const double enabled = row.text(QStringLiteral("BatesEnable")).trimmed().toDouble(&ok);
    if (!ok) throw typeMismatch();
    return enabled != 0;
}

// The file to stamp, held under its lock from the read to the rename (no
// save elsewhere lands in between), and the numbers its pages take.
struct NumberedFile {
    FileLock lock;
    imaging::TiffFile tiff;
    BatesReservation numbers;
};

// Locks and reads the file and reserves a number for each page; false for
// a file without pages, which takes no number. No number is taken for pages
// that cannot be written now. Throws MirlError.
bool openAndReserve(db::Connection& conn, const FileAt& imageFile, NumberedFile& f) {
    f.lock = FileLock(imageFile);
    f.tiff = imaging::TiffFile(imageFile);
    if (f.tiff.pageCount() == 0) return false;
    f.numbers = reserveBatesNumbers(conn, f.tiff.pageCount());
    return true;
}

// One page's stamp: its text and the 96-dpi width of its box.
struct PageStamp {
    QString text;
    int boxWidth = 0;
};

PageStamp pageStamp(const BatesReservation& r, int page) {
    const qint64 n = r.first + page - 1;
    const int digits = r.digits >= 1 && r.digits <= 9 ? r.digits : int(QString::number(n).size());
    return {batesText(r.prefix, n, r.digits,
                      r.includeDateTime ? batesDateTime(QDateTime::currentDateTime()) : QString()),
            batesBoxWidth(int(r.prefix.size()), digits, r.includeDateTime)};
}

// The white box and the black text on it.
QList<imaging::Mark> stampMarks(const BatesPlacement& at, const QString& text, double scale) {
    imaging::Mark box;
    box.kind = imaging::MarkKind::FilledRect;
    box.rect = at.box;
    box.fillColor = Qt::white;
    box.color = Qt::white;
    imaging::Mark label;
    label.kind = imaging::MarkKind::Text;
    label.rect = QRect(at.text, QSize(0, 0));
    label.color = Qt::black;
    label.text = text;
    // Marks draw points at 96 dpi: 8 points of this page's own resolution.
    label.font.pointSize = kTextPoints * scale;
    return {box, label};
}

struct StampedPage {
    bool drawn = false; // false: the page keeps its place and its image
    imaging::EncodedPage page;
};

// Reads, stamps and codes one page; runs on a worker thread.
StampedPage stampPage(const imaging::TiffFile& tiff, int page, const PageStamp& stamp, int location) {
    StampedPage done;
    const QImage image = tiff.readPage(page);
    const imaging::PageInfo info = tiff.pageInfo(page);
    const double scale = batesScale(info.xDpi, info.yDpi);
    const BatesPlacement at = batesPlacement(location, stamp.boxWidth, image.size(), scale);
    if (!at.drawn) return done; // the number is used all the same
    done.page = imaging::encodePage(stampRegion(image, stampMarks(at, stamp.text, scale)),
                                    imaging::EncodeOptions::like(info));
    done.drawn = true;
    return done;
}

// Stamps every page and replaces the file when a page was drawn; returns the
// first page's text. A page whose stamp fails goes to `fail` and stays as it
// was. Pages are stamped and coded on all cores and written one at a time,
// in order, to the file that replaces the original: memory holds a few pages
// however long the document is. Throws MirlError when the file cannot be
// written.
QString stampPages(NumberedFile& f, const FileAt& imageFile,
                   const std::function<void(const MirlError&)>& fail) {
    imaging::TiffFile& tiff = f.tiff;
    imaging::TiffWriter out(imageFile, tiff.pageCount());
    bool changed = false;
    imaging::PagePipeline<StampedPage> pipe(
        [&](int index, StampedPage& done) {
            if (done.drawn) {
                out.addPage(done.page, tiff.annotations(index + 1));
                changed = true;
            } else {
                out.addPage(tiff, index + 1);
            }
        },
        [&](int index, std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const MirlError& e) {
                fail(e);
            }
            out.addPage(tiff, index + 1); // the page stays as it was
        });
    QString firstText;
    for (int page = 1; page <= tiff.pageCount(); ++page) {
        const PageStamp stamp = pageStamp(f.numbers, page);
        if (firstText.isEmpty()) firstText = stamp.text;
        pipe.submit([&tiff, page, stamp, location = f.numbers.location] {
            return stampPage(tiff, page, stamp, location);
        });
    }
    pipe.finish();
    if (changed) out.commit();
    return firstText;
}

// The file in its folder as the shared trees' folders are reached (below a
// tree's root no link is followed): a stored file is read, locked and
// replaced through that one folder, never through a name that another
// account may have swapped for a link meanwhile. Throws MirlError.
FileAt heldImageFile(const QString& imageFile) {
    const QFileInfo fi(imageFile);
    const filemodes::HeldPath folder = filemodes::heldFolder(fi.absolutePath(), false);
    if (!folder.ok()) throw MirlError(systemErrorNumber(folder.error), QStringLiteral("StampBates"), folder.refusal);
    return FileAt(folder.folder, fi.fileName());
}

} // namespace

Result<QString> StampBates(Link& link, const QString& imageFile) {
    if (!QFileInfo::exists(imageFile)) {
        // Off or missing, as the stamp of a file that is there tells it.
        return StampBates(link, FileAt());
    }
    FileAt at;
    try {
        at = heldImageFile(imageFile);
    } catch (const MirlError& e) {
        return {QStringLiteral("FAILED"), stampFailure(e)};
    }
    return StampBates(link, at);
}

Result<QString> StampBates(Link& link, const FileAt& at) {
    db::Connection& conn = link.sharedConn();
    try {
        if (!stampingOn(conn)) return {QStringLiteral("OFF"), {}};
    } catch (const MirlError& e) {
        // A switch that cannot be read (no number, no table) is said and
        // counts as off: the file is untouched, so the caller goes on.
        Outcome told;
        told.add(stampFailure(e));
        return {QStringLiteral("OFF"), std::move(told)};
    }

    if (!at.present()) return {};
    NumberedFile file;
    try {
        if (!openAndReserve(conn, at, file)) return {};
    } catch (const MirlError& e) {
        return {QStringLiteral("FAILED"), stampFailure(e)};
    }
    Outcome out;
    try {
        const QString firstText = stampPages(
            file, at, [&out](const MirlError& e) { out = std::move(out).endWith(stampFailure(e)); });
        return {firstText.isEmpty() ? QStringLiteral("FAILED") : firstText, std::move(out)};
    } catch (const MirlError& e) {
        return {QStringLiteral("FAILED"), std::move(out).endWith(stampFailure(e))};
    }
}

} // namespace mirl::core
