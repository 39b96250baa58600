/*
 * Backs the console's history list with a table model that reads tblHistory lazily. load checks
 * the sort text against the six column keys, builds an ORDER BY and its reverse with histid as the
 * tie-breaker, counts the rows and resets the model. data asks row(), which looks up the row's
 * 256-row page in a cache of at most 32 pages; a missing page is read through fetch and the page
 * used longest ago is dropped. fetch reads pages past the middle in reverse order and flips them
 * back. forEachRow walks the whole table in list order without touching the cache.
 */
#include "admin/HistoryModel.h"

#include "admin/AdminAccounts.h"
#include "admin/ListRoles.h"
#include "core/Session.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"

#include <algorithm>

namespace mirl::admin {
namespace {

// Rows per cached page: row r lives in page r / 256, at slot r % 256.
constexpr int kPageRows = 256;
// Pages kept at once; reading one more page drops the page used longest ago.
constexpr int kCachedPages = 32;

} // namespace

HistoryModel::HistoryModel(core::Session& session, QObject* parent) : QAbstractTableModel(parent), s_(session) {}

const QStringList& HistoryModel::columnKeys() {
    static const QStringList keys{QStringLiteral("UserID"), QStringLiteral("StationID"), QStringLiteral("Funct"),
                                  QStringLiteral("MainID"), QStringLiteral("DocID"),     QStringLiteral("TS")};
    return keys;
}

const QStringList& HistoryModel::headers() {
    static const QStringList names{QStringLiteral("UserID"), QStringLiteral("StationID"),
                                   QStringLiteral("Function"), QStringLiteral("FolderID"),
                                   QStringLiteral("DocID"),  QStringLiteral("Date")};
    return names;
}

void HistoryModel::load(const QString& sortBy) {
    // Only a column of the list, so the text can never change the query.
    QStringList words = sortBy.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // DESC counts only as the second of exactly two words: "TS desc" gives true, while "TS" and
    // "TS desc x" give false.
    const bool desc = words.size() == 2 && words[1].compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0;
    int column = -1;
    // Matches the first word without regard to letter case, so "userid" picks column 0. A blank
    // text skips the loop and leaves column at -1.
    for (int i = 0; i < columnKeys().size() && !words.isEmpty(); ++i)
        if (columnKeys()[i].compare(words[0], Qt::CaseInsensitive) == 0) column = i;
    // Refuses an unknown column, more than two words, or a second word other than DESC, each with
    // the item-not-found error.
    if (column < 0 || words.size() > 2 || (words.size() == 2 && !desc))
        throw MirlError(db::err::ItemNotFound, QStringLiteral("Mirl"),
                        QStringLiteral("Item cannot be found in the collection: %1").arg(sortBy));
    // The column name put into the SQL always comes from columnKeys, never from the caller's text.
    const QString key = columnKeys()[column].toLower();
    const auto orderBy = [&](bool down) {
        const QString dir = down ? QStringLiteral(" desc") : QStringLiteral(" asc");
        // histid sorts in the same direction, so equal values keep the order they were written in
        // and page boundaries do not shift. For example, "TS desc" gives "ts desc, histid desc".
        return key + dir + QStringLiteral(", histid") + dir;
    };
    // The count runs before the reset, so if it throws, the previous listing stays as it was.
    const int count = s_.link.sharedConn().scalar(QStringLiteral("select count(*) from tblhistory")).toInt();

    // The cached pages, the reverse clause and the failure flag all belong to the old order, so
    // they are replaced together inside one reset. Views then ask for their rows again.
    beginResetModel();
    sortBy_ = sortBy;
    order_ = orderBy(desc);
    reverse_ = orderBy(!desc);
    count_ = count;
    failed_ = false;
    pages_.clear();
    recent_.clear();
    endResetModel();
}

namespace {

// Turns a row read in kColumns order into the six display cells. Index 0 (histid) is skipped, a
// null shows as empty text, and the timestamp goes through the dialect's date conversion and then
// dateText.
QStringList cellsOf(const QVariantList& values) {
    QStringList cells;
    for (int c = 1; c <= 5; ++c)
        cells << (values[c].isNull() ? QString() : values[c].toString());
    cells << dateText(db::SqlDialect::toDateTime(values[6]));
    return cells;
}

// fetch reads histid at index 0 and cellsOf reads the other values from this same order.
const QString kColumns = QStringLiteral("histid,userid,stationid,funct,mainid,docid,ts");

} // namespace

QList<HistoryModel::Row> HistoryModel::fetch(int offset, int count) const {
    // Rows in the second half are read backwards from the end, so the
    // database skips at most half the table to reach them.
    const bool backwards = offset > count_ / 2;
    // Example: count_ 1000, offset 768, count 256 reads backwards. skip is 1000-768-256 = -24,
    // clamped to 0, and take is min(256, 232) = 232. The reversed query returns rows 999 down to
    // 768.
    const int skip = backwards ? qMax(0, count_ - offset - count) : offset;
    const int take = backwards ? qMin(count, count_ - offset) : count;
    QList<Row> out;
    // The numbers are ours, not outside input.
    s_.link.sharedConn().forEachRow(QStringLiteral("select %1 from tblhistory order by %2 limit %3 offset %4")
                                   .arg(kColumns, backwards ? reverse_ : order_)
                                   .arg(take)
                                   .arg(skip),
                               {}, [&](const QVariantList& values) {
                                   out.append({values[0].toLongLong(), cellsOf(values)});
                                   return true;
                               });
    // Restores forward order, so slot 0 of the page is row `offset`.
    if (backwards) std::reverse(out.begin(), out.end());
    return out;
}

const HistoryModel::Row* HistoryModel::row(int r) const {
    // Rows outside 0..count_-1 give null, which data turns into an empty value.
    if (r < 0 || r >= count_) return nullptr;
    const int page = r / kPageRows;
    auto it = pages_.find(page);
    if (it == pages_.end()) {
        QList<Row> rows;
        try {
            rows = fetch(page * kPageRows, kPageRows);
        } catch (...) {
            // The page shows empty until the next listing retries it. The box
            // waits for the paint that asked to end.
            if (!failed_) {
                // failed_ limits a listing to one report however many pages fail; load clears it.
                failed_ = true;
                // row is const because data is; the cast is used only to emit the signal.
                auto* self = const_cast<HistoryModel*>(this);
                const MirlError e = currentError(QStringLiteral("Mirl"), QStringLiteral("Unknown failure"));
                // The signal is queued, so it is emitted after the current data call, and the
                // paint that made it, have returned.
                QMetaObject::invokeMethod(
                    self, [self, e] { emit self->pageFailed(e); }, Qt::QueuedConnection);
            }
        }
        // A failed read still caches an empty page, so its rows stay blank without a new query
        // until load clears the cache. When the cache is full, the front of recent_ (the page used
        // longest ago) is dropped.
        if (recent_.size() >= kCachedPages) pages_.remove(recent_.takeFirst());
        it = pages_.insert(page, rows);
    } else {
        // On a hit the page moves to the back of recent_, which marks it as most recently used.
        recent_.removeOne(page);
    }
    recent_.append(page);
    const int at = r % kPageRows;
    // A short last page, or an empty page from a failed read, gives null for slots past its end.
    return at < it->size() ? &it->at(at) : nullptr;
}

int HistoryModel::forEachRow(const std::function<bool(const QStringList& cells)>& take) {
    // One pass over the table in list order, nothing kept.
    int done = 0;
    // Uses the current order_, so the rows come in the order the list shows after load. The row
    // for which take returns false is not counted.
    s_.link.sharedConn().forEachRow(QStringLiteral("select %1 from tblhistory order by %2").arg(kColumns, order_), {},
                               [&](const QVariantList& values) {
                                   if (!take(cellsOf(values))) return false;
                                   ++done;
                                   return true;
                               });
    return done;
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
    // The model is flat: only the invisible root has rows.
    return parent.isValid() ? 0 : count_;
}

int HistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columnKeys().size());
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    // Only the display, key and tag roles can make a page be read; any other role returns at once.
    if (role != Qt::DisplayRole && role != KeyRole && role != TagRole) return {};
    const Row* r = row(index.row());
    if (!r) return {};
    // For example, histID 42 gives the key "K42".
    if (role == KeyRole) return QStringLiteral("K%1").arg(r->histID);
    if (role == TagRole) return r->histID;
    // value() gives empty text for a column outside the six cells.
    return r->cells.value(index.column());
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return headers().value(section);
}

} // namespace mirl::admin
