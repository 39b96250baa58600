/*
 * Turns the delete and archive window's typed criteria into a search request, reads and writes the
 * two-digit-year text of its date boxes, and derives the hex day tag and per-item log line of an
 * archive run. The functions share no state except the archive clock, a function-local static that
 * archiveNow reads and setArchiveClock replaces.
 */
#include "docushare/SearchRules.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

namespace mirl::docushare {

SearchRequest searchRequest(const SearchForm& f) {
    SearchRequest r;
    if (!f.contentType.isEmpty()) {
        r.criteria.contentType = f.contentType;
        r.flags |= searchflag::ContentType;
    }
    if (!f.name.isEmpty()) {
        r.criteria.title = f.name;
        r.flags |= searchflag::Name;
    }
    if (!f.summary.isEmpty()) {
        r.criteria.summary = f.summary;
        r.flags |= searchflag::Summary;
    }
    if (!f.description.isEmpty()) {
        r.criteria.description = f.description;
        r.flags |= searchflag::Description;
    }
    if (!f.keywords.isEmpty()) {
        r.criteria.keywords = f.keywords;
        r.flags |= searchflag::Keywords;
    }
    // The end box is read only when the start box holds a date; e.g. start "06/01/04" with an
    // empty end gives a window from 1 June 2004 to 1 June 2004.
    const std::optional<QDate> from = boxDate(f.dateFrom);
    if (from) {
        const std::optional<QDate> to = boxDate(f.dateTo);
        r.criteria.createdFrom = from;
        r.criteria.createdTo = to ? to : from;
        r.flags |= searchflag::Created;
    }
    return r;
}

std::optional<QDate> boxDate(const QString& text) {
    const QStringList parts = text.trimmed().split(QLatin1Char('/'));
    if (parts.size() != 3) return std::nullopt;
    int numbers[3] = {};
    for (int i = 0; i < 3; ++i) {
        const QString p = parts[i].trimmed();
        bool ok = false;
        numbers[i] = p.toInt(&ok);
        // The ok test comes first, so a part still holding the "_" prompt fails here; single
        // digits pass, so "1/2/3" gives 2 January 2003.
        if (!ok || p.isEmpty() || p.size() > 2) return std::nullopt;
    }
    // Example: "12/31/29" gives 2029 and "12/31/30" gives 1930; QDate then refuses a month or day
    // out of range, such as "02/30/04".
    const int year = numbers[2] < 30 ? 2000 + numbers[2] : 1900 + numbers[2];
    const QDate d(year, numbers[0], numbers[1]);
    if (!d.isValid()) return std::nullopt;
    return d;
}

QString boxText(const QDate& date) {
    return date.toString(QStringLiteral("MM/dd/yy"));
}

bool boxTyped(const QString& text) {
    for (const QChar c : text)
        if (c != QLatin1Char('/') && c != QLatin1Char('_') && !c.isSpace()) return true;
    return false;
}

QString dayTag(const QDateTime& moment) {
    const qint64 days = QDate(1899, 12, 30).daysTo(moment.date());
    // Worked: 1 June 2004 at 12:00 is 38139 days plus 0.5, which rounds to the even 38140 and
    // prints as "94FC".
    const double serial = double(days) + double(moment.time().msecsSinceStartOfDay()) / 86400000.0;
    // nearbyint keeps the default rounding mode: halves to the even number.
    return QString::number(qint64(std::nearbyint(serial)), 16).toUpper();
}

QString archiveLogLine(const Item& item, const QDateTime& moment, const QString& localPath,
                       const QString& originalName) {
    const QLocale loc = QLocale::system();
    // The system's time form, without a time zone name.
    QString timeFormat = loc.timeFormat(QLocale::LongFormat);
    // Every 't' in the format, Qt's time-zone letter, is removed; the space it leaves is trimmed
    // when the time is formatted.
    timeFormat.remove(QLatin1Char('t'));
    const QStringList pieces = {
        QStringLiteral("Date:") + loc.toString(moment.date(), QLocale::ShortFormat),
        QStringLiteral("Time:") + loc.toString(moment.time(), timeFormat.trimmed()),
        QStringLiteral("Name"),
        localPath,
        QStringLiteral("Title"),
        item.title,
        QStringLiteral("Summary"),
        item.summary,
        QStringLiteral("Comment"),
        item.comment,
        QStringLiteral("Description"),
        item.description,
        QStringLiteral("Keywords"),
        item.keywords,
        QStringLiteral("Owner"),
        item.owner,
        QStringLiteral("DSName"),
        item.validatedFileName,
        QStringLiteral("OriginalName"),
        originalName,
    };
    return pieces.join(QLatin1Char('|'));
}

QString handleOfRow(const QString& rowText) {
    const qsizetype open = rowText.lastIndexOf(QStringLiteral(" ("));
    if (open < 0 || !rowText.endsWith(QLatin1Char(')'))) return QString();
    // Example: "Report (Document-12)" has " (" at 6, so the text from 8 up to but not including
    // the final ")" is "Document-12".
    return rowText.mid(open + 2, rowText.size() - open - 3);
}

namespace {

std::function<QDateTime()>& clock() {
    static std::function<QDateTime()> c;
    return c;
}

} // namespace

QDateTime archiveNow() {
    // An empty function counts as no clock installed, so the system's local time is used.
    return clock() ? clock()() : QDateTime::currentDateTime();
}

void setArchiveClock(std::function<QDateTime()> c) {
    clock() = std::move(c);
}

} // namespace mirl::docushare
