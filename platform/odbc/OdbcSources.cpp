/*
 * Lists the data sources and driver names that the ODBC driver manager reports. Each public
 * function gets a fresh environment from withEnvironment and calls SQL_FETCH_NEXT until a call
 * returns anything other than SQL_SUCCESS. Each fixed buffer is turned into a QString by cut. The
 * environment is freed as soon as the fetch returns.
 */
#include "platform/odbc/OdbcSources.h"

#include <sql.h>
#include <sqlext.h>

namespace mirl::odbc {

namespace {

// Calls `fetch` with a fresh ODBC 3 environment, or sets *ok false when none
// can be made.
template <typename Fetch>
void withEnvironment(bool* ok, Fetch fetch) {
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        if (ok) *ok = false;
        return;
    }
    // The driver manager expects the ODBC version to be set on an environment before the
    // environment is used.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    // *ok is set before fetching, so a listing that stops part-way still reports true.
    if (ok) *ok = true;
    fetch(env);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

QString cut(const SQLCHAR* text, SQLSMALLINT len, int cap) {
    // len is what the driver reports, so it can exceed the buffer; one byte is kept for the
    // terminator. For example, len 1500 with cap 1024 gives 1023 bytes, and a negative len gives
    // 0.
    const int n = qBound(0, int(len), cap - 1);
    return QString::fromLocal8Bit(reinterpret_cast<const char*>(text), n);
}

} // namespace

QList<DataSource> dataSources(bool* ok) {
    QList<DataSource> out;
    withEnvironment(ok, [&](SQLHENV env) {
        SQLCHAR name[1024];
        SQLCHAR description[1024];
        SQLSMALLINT nameLen = 0;
        SQLSMALLINT descLen = 0;
        // Only a plain success goes on, as the driver manager's own tools do.
        while (SQLDataSources(env, SQL_FETCH_NEXT, name, sizeof name, &nameLen, description,
                              sizeof description, &descLen) == SQL_SUCCESS)
            out.append({cut(name, nameLen, sizeof name), cut(description, descLen, sizeof description)});
    });
    return out;
}

QStringList drivers(bool* ok) {
    QStringList out;
    withEnvironment(ok, [&](SQLHENV env) {
        SQLCHAR name[1024];
        SQLCHAR attributes[2048];
        SQLSMALLINT nameLen = 0;
        SQLSMALLINT attrLen = 0;
        while (SQLDrivers(env, SQL_FETCH_NEXT, name, sizeof name, &nameLen, attributes, sizeof attributes,
                          &attrLen) == SQL_SUCCESS)
            out.append(cut(name, nameLen, sizeof name));
    });
    return out;
}

} // namespace mirl::odbc
