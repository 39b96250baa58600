// The server kind's rows, fetched a row set at a time into bound arrays:
// the driver's calls per value cost more than converting the values. Each
// value is typed as the driver's own reader types it; date and time values
// are kept as text and become dates when read (the driver makes a date of
// every value, asking the system for the time zone each time).

#include "platform/db/engine/OdbcEngine.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>

#include <cstdio>
#include <cstring>
#include <vector>

#include <sql.h>
#include <sqlext.h>

namespace mirl::db {

namespace {

// A timestamp in the stored form ("2024-01-02 03:04:05.123"), to the
// millisecond. Written by hand: formatting a thousand dated rows through
// the C library costs more than reading them.
QString timestampText(const SQL_TIMESTAMP_STRUCT& t) {
    if (t.year < 0 || t.year > 9999) {
        char text[64];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u.%03u", int(t.year), unsigned(t.month),
                      unsigned(t.day), unsigned(t.hour), unsigned(t.minute), unsigned(t.second),
                      unsigned(t.fraction / 1000000));
        return QString::fromLatin1(text);
    }
    char16_t out[23];
    const auto put = [&out](int at, unsigned value, int width) {
        for (int i = at + width - 1; i >= at; --i, value /= 10)
            out[i] = char16_t(u'0' + value % 10);
    };
    put(0, unsigned(t.year), 4);
    out[4] = u'-';
    put(5, t.month % 100, 2);
    out[7] = u'-';
    put(8, t.day % 100, 2);
    out[10] = u' ';
    put(11, t.hour % 100, 2);
    out[13] = u':';
    put(14, t.minute % 100, 2);
    out[16] = u':';
    put(17, t.second % 100, 2);
    out[19] = u'.';
    put(20, unsigned(t.fraction / 1000000) % 1000, 3);
    return QString(reinterpret_cast<const QChar*>(out), 23);
}

// The C type a value of `kind` is fetched as, and the bytes it takes; 0
// for the kinds read by length (texts, byte arrays).
struct FetchedAs {
    SQLSMALLINT cType;
    SQLLEN width;
};

FetchedAs fetchedAs(int kind) {
    switch (kind) {
    case QMetaType::Int:
        return {SQL_C_SLONG, sizeof(SQLINTEGER)};
    case QMetaType::LongLong:
        return {SQL_C_SBIGINT, sizeof(SQLBIGINT)};
    case QMetaType::Double:
        return {SQL_C_DOUBLE, sizeof(SQLDOUBLE)};
    case QMetaType::QDate:
        return {SQL_C_TYPE_DATE, sizeof(SQL_DATE_STRUCT)};
    case QMetaType::QTime:
        return {SQL_C_TYPE_TIME, sizeof(SQL_TIME_STRUCT)};
    case QMetaType::QDateTime:
        return {SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT)};
    case QMetaType::QByteArray:
        return {SQL_C_BINARY, 0};
    default:
        return {SQL_C_WCHAR, 0};
    }
}

template <class T> T fetched(const char* value) {
    T v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

// A value of a fixed-size kind as the driver wrote it into `value`.
QVariant fixedValue(int kind, const char* value) {
    switch (kind) {
    case QMetaType::Int:
        return QVariant(int(fetched<SQLINTEGER>(value)));
    case QMetaType::LongLong:
        return QVariant(qlonglong(fetched<SQLBIGINT>(value)));
    case QMetaType::Double:
        return QVariant(double(fetched<SQLDOUBLE>(value)));
    case QMetaType::QDate: {
        const auto t = fetched<SQL_DATE_STRUCT>(value);
        return QVariant(QDate(t.year, t.month, t.day));
    }
    case QMetaType::QTime: {
        const auto t = fetched<SQL_TIME_STRUCT>(value);
        return QVariant(QTime(t.hour, t.minute, t.second));
    }
    default:
        return QVariant(timestampText(fetched<SQL_TIMESTAMP_STRUCT>(value)));
    }
}

// One value of the current row read with SQLGetData, in pieces as long as
// it takes; `column` 1-based. False when the driver failed.
bool getValue(SQLHANDLE stmt, SQLUSMALLINT column, int kind, std::vector<SQLWCHAR>& buffer, QVariant& out) {
    const FetchedAs as = fetchedAs(kind);
    SQLLEN got = 0;
    if (as.width > 0) {
        char value[sizeof(SQL_TIMESTAMP_STRUCT)] = {};
        if (!SQL_SUCCEEDED(SQLGetData(stmt, column, as.cType, value, as.width, &got))) return false;
        out = got == SQL_NULL_DATA ? QVariant(QMetaType(kind)) : fixedValue(kind, value);
        return true;
    }
    if (kind == QMetaType::QByteArray) {
        QByteArray bytes;
        char piece[4096];
        for (;;) {
            const SQLRETURN g = SQLGetData(stmt, column, SQL_C_BINARY, piece, SQLLEN(sizeof piece), &got);
            if (g == SQL_NO_DATA) break;
            if (!SQL_SUCCEEDED(g)) return false;
            if (got == SQL_NULL_DATA) {
                out = QVariant(QMetaType::fromType<QByteArray>());
                return true;
            }
            bytes.append(piece, got == SQL_NO_TOTAL || got > SQLLEN(sizeof piece) ? qsizetype(sizeof piece)
                                                                                  : qsizetype(got));
            if (g == SQL_SUCCESS) break;
        }
        out = QVariant(bytes);
        return true;
    }
    QString text;
    for (;;) {
        const SQLRETURN g = SQLGetData(stmt, column, SQL_C_WCHAR, buffer.data(),
                                       SQLLEN(buffer.size() * sizeof(SQLWCHAR)), &got);
        if (g == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(g)) return false;
        if (got == SQL_NULL_DATA) {
            out = QVariant(QMetaType::fromType<QString>());
            return true;
        }
        const qsizetype room = qsizetype(buffer.size()) - 1;
        const qsizetype chars = got == SQL_NO_TOTAL || got / qsizetype(sizeof(SQLWCHAR)) > room
                                    ? room
                                    : got / qsizetype(sizeof(SQLWCHAR));
        text += QStringView(reinterpret_cast<const char16_t*>(buffer.data()), chars);
        if (g == SQL_SUCCESS) break;
    }
    out = QVariant(text);
    return true;
}

// Characters of a text held in the row set; longer ones are read again.
constexpr SQLLEN kBoundTextChars = 128;
// Rows fetched at once, and the most bytes their values take.
constexpr SQLULEN kRowSet = 128;
constexpr SQLLEN kRowSetBytes = 256 * 1024;

// A column fetched into an array of values, a row set at a time. Byte
// arrays are not bound: they are read by SQLGetData row by row, as is a
// text longer than its bound room.
struct BoundColumn {
    int kind = QMetaType::QString;
    FetchedAs as{SQL_C_WCHAR, 0};
    std::unique_ptr<char[]> values; // left uninitialized: the driver fills what is read
    std::unique_ptr<SQLLEN[]> lengths;
    bool bound() const { return kind != QMetaType::QByteArray; }
};

// The columns of `kinds` as they are fetched; `rowBytes` gets the bytes a
// row takes.
std::vector<BoundColumn> boundColumns(const QList<int>& kinds, SQLLEN& rowBytes) {
    std::vector<BoundColumn> columns(size_t(kinds.size()));
    rowBytes = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
        BoundColumn& c = columns[i];
        c.kind = kinds[qsizetype(i)];
        c.as = fetchedAs(c.kind);
        if (c.as.cType == SQL_C_WCHAR) c.as.width = (kBoundTextChars + 1) * SQLLEN(sizeof(SQLWCHAR));
        rowBytes += c.as.width + SQLLEN(sizeof(SQLLEN));
    }
    return columns;
}

// Rows fetched at once: within the bytes a row set may take, and no more
// than a short result (a row, a folder's few documents) needs, where the
// driver says how many rows it holds.
SQLULEN rowSetSize(SQLHANDLE stmt, SQLLEN rowBytes) {
    SQLLEN count = -1;
    if (!SQL_SUCCEEDED(SQLRowCount(stmt, &count))) count = -1;
    const SQLULEN most = count >= 0 ? qBound<SQLULEN>(1, SQLULEN(count), kRowSet) : kRowSet;
    return qBound<SQLULEN>(1, SQLULEN(kRowSetBytes / qMax<SQLLEN>(rowBytes, 1)), most);
}

// Binds the columns to arrays of `rowSet` values, the statement to fetch
// that many rows into them; false when the driver refuses.
bool bindRowSet(SQLHANDLE stmt, std::vector<BoundColumn>& columns, SQLULEN rowSet, SQLULEN* fetchedRows,
                SQLUSMALLINT* status) {
    if (!SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE,
                                      reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_BIND_BY_COLUMN)), 0)) ||
        !SQL_SUCCEEDED(
            SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowSet), 0)) ||
        !SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, fetchedRows, 0)) ||
        !SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0)))
        return false;
    for (size_t i = 0; i < columns.size(); ++i) {
        BoundColumn& c = columns[i];
        if (!c.bound()) continue;
        c.values.reset(new char[size_t(c.as.width) * rowSet]);
        c.lengths.reset(new SQLLEN[rowSet]);
        if (!SQL_SUCCEEDED(SQLBindCol(stmt, SQLUSMALLINT(i + 1), c.as.cType, c.values.get(), c.as.width,
                                      c.lengths.get())))
            return false;
    }
    return true;
}

// The bound value of the row set's row `at`; false when it must be read by
// SQLGetData (a byte array, a text longer than its room).
bool boundValue(const BoundColumn& c, SQLULEN at, QVariantList& row) {
    if (!c.bound()) return false;
    const SQLLEN got = c.lengths[at];
    const char* value = c.values.get() + size_t(c.as.width) * at;
    if (got == SQL_NULL_DATA) {
        row.append(QVariant(QMetaType(c.kind)));
        return true;
    }
    if (c.as.cType != SQL_C_WCHAR) {
        row.append(fixedValue(c.kind, value));
        return true;
    }
    if (got == SQL_NO_TOTAL || got / SQLLEN(sizeof(SQLWCHAR)) > kBoundTextChars) return false;
    const qsizetype chars = got / qsizetype(sizeof(SQLWCHAR));
    // An empty text reads as the driver's reader reads it: a null string.
    row.append(QVariant(chars == 0 ? QString() : QString(reinterpret_cast<const QChar*>(value), chars)));
    return true;
}

// The row set's row `at`; false when the driver failed.
bool readRow(SQLHANDLE stmt, const std::vector<BoundColumn>& columns, SQLULEN at,
             std::vector<SQLWCHAR>& buffer, QVariantList& row) {
    bool positioned = false;
    row.reserve(qsizetype(columns.size()));
    for (size_t i = 0; i < columns.size(); ++i) {
        const BoundColumn& c = columns[i];
        if (boundValue(c, at, row)) continue;
        // The row set's row made current for SQLGetData.
        if (!positioned &&
            !SQL_SUCCEEDED(SQLSetPos(stmt, SQLSETPOSIROW(at + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE)))
            return false;
        positioned = true;
        QVariant value;
        if (!getValue(stmt, SQLUSMALLINT(i + 1), c.kind, buffer, value)) return false;
        row.append(std::move(value));
    }
    return true;
}

} // namespace

int OdbcEngine::readKind(int sqlType, bool everyType) {
    switch (sqlType) {
    case SQL_INTEGER:
    case SQL_SMALLINT:
        return QMetaType::Int;
    case SQL_BIGINT:
        return QMetaType::LongLong;
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return QMetaType::QString;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
        return QMetaType::QDateTime;
    default:
        break;
    }
    if (!everyType) return QMetaType::UnknownType;
    switch (sqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
        return QMetaType::Int;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return QMetaType::Double;
    case SQL_TYPE_DATE:
    case SQL_DATE:
        return QMetaType::QDate;
    case SQL_TYPE_TIME:
    case SQL_TIME:
        return QMetaType::QTime;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return QMetaType::QByteArray;
    default:
        return QMetaType::QString;
    }
}

bool OdbcEngine::driverRows(QSqlQuery& q, const QString& sql, QList<QVariantList>& rows, QList<bool>& dates) {
    const QVariant h = q.result()->handle();
    if (!h.isValid() || (qstrcmp(h.typeName(), "SQLHANDLE") != 0 && qstrcmp(h.typeName(), "void*") != 0))
        return false;
    SQLHANDLE stmt = *static_cast<const SQLHANDLE*>(h.constData());
    const QSqlRecord rec = q.record();
    const int n = rec.count();
    QList<int> kinds(n);
    for (int i = 0; i < n; ++i) {
        kinds[i] = readKind(rec.field(i).typeID(), false);
        if (kinds[i] == QMetaType::UnknownType) return false;
    }
    fetchRows(stmt, kinds, sql, rows, dates);
    return true;
}

void OdbcEngine::fetchRows(Handle stmt, const QList<int>& kinds, const QString& sql,
                           QList<QVariantList>& rows, QList<bool>& dates) {
    dates.fill(false, kinds.size());
    for (qsizetype i = 0; i < kinds.size(); ++i)
        dates[i] = kinds[i] == QMetaType::QDateTime;
    fetchRows(stmt, kinds, sql, [&rows](QVariantList& row) {
        rows.append(std::move(row));
        return true;
    });
}

void OdbcEngine::fetchRows(Handle stmt, const QList<int>& kinds, const QString& sql,
                           const std::function<bool(QVariantList& row)>& take) {
    const auto fail = [&] { return odbcError(SQL_HANDLE_STMT, stmt, sql); };

    SQLLEN rowBytes = 0;
    std::vector<BoundColumn> columns = boundColumns(kinds, rowBytes);
    const SQLULEN rowSet = rowSetSize(stmt, rowBytes);
    SQLULEN fetchedRows = 0;
    std::vector<SQLUSMALLINT> status(rowSet);
    // The statement may be the driver's own (driverRows): it goes back as it came.
    const auto restore = qScopeGuard([&] {
        if (closed_) return; // a row's taker closed the connection, and its statements with it
        SQLFreeStmt(stmt, SQL_UNBIND);
        SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(1)), 0);
        SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    });
    if (!bindRowSet(stmt, columns, rowSet, &fetchedRows, status.data())) throw fail();

    std::vector<SQLWCHAR> buffer(256);
    for (;;) {
        const SQLRETURN r = SQLFetch(stmt);
        if (r == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(r)) throw fail();
        for (SQLULEN at = 0; at < fetchedRows; ++at) {
            QVariantList row;
            if (status[at] == SQL_ROW_ERROR || !readRow(stmt, columns, at, buffer, row)) throw fail();
            if (!take(row)) return;
        }
    }
}

} // namespace mirl::db
