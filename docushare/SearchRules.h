#pragma once
// The rules of the DocuShare delete and archive window that need no window:
// which criteria a search sends and the flag word that says so, the dates of
// the two date boxes, the day tag and folder of an archive run, the line its
// log gets per item, and the handle inside a result row's text.

#include "platform/docushare/DsServer.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace mirl::docushare {

// The flag word of a search: the base bit and one bit per criterion sent.
namespace searchflag {
inline constexpr quint32 Base = 0x1000000;
inline constexpr quint32 ContentType = 0x4000;
inline constexpr quint32 Name = 0x10000;
inline constexpr quint32 Summary = 0x40;
inline constexpr quint32 Description = 0x40000;
inline constexpr quint32 Keywords = 0x80000;
inline constexpr quint32 Created = 0x1000;
} // namespace searchflag

// The window's criteria as typed (the date boxes as shown, "mm/dd/yy").
struct SearchForm {
    QString contentType;
    QString name;
    QString summary;
    QString description;
    QString keywords;
    QString dateFrom;
    QString dateTo;
};

struct SearchRequest {
    quint32 flags = searchflag::Base;
    SearchCriteria criteria;
    // False when no criterion counts: nothing is sent.
    bool any() const { return flags != searchflag::Base; }
};

// Each non-empty text counts; the created-date window counts when the start
// box holds a date (the end is the end box's date, or the start again when
// the end box holds none); an end date alone does not count.
SearchRequest searchRequest(const SearchForm& form);

// A date box's text ("06/01/04", the prompt "_" where nothing is typed) as a
// date: month, day and a two-digit year (00-29 this century, 30-99 the
// last); nothing when it is no date.
std::optional<QDate> boxDate(const QString& text);
// A date as the boxes show it, "MM/dd/yy".
QString boxText(const QDate& date);
// Whether anything was typed into a date box (other than the mask).
bool boxTyped(const QString& text);

// The moment as a day count from 30 December 1899 with the time as a
// fraction, rounded (halves to the even number), in upper-case hex digits:
// 1 June 2004 gives "94FB" before noon and "94FC" from noon on.
QString dayTag(const QDateTime& moment);

// The archive log line of one item (without the line end): 20 pieces
// joined by "|", labels and values as they are. `localPath` is where the
// item's file was written, `originalName` its name on the server.
QString archiveLogLine(const Item& item, const QDateTime& moment, const QString& localPath,
                       const QString& originalName);

// The text inside the last pair of parentheses of a result row
// "<title> (<handle>)"; "" when there is none.
QString handleOfRow(const QString& rowText);

// The clock of the archive runs and of the default date window; tests
// install a fixed one (an empty function restores the system clock).
QDateTime archiveNow();
void setArchiveClock(std::function<QDateTime()> clock);

} // namespace mirl::docushare
