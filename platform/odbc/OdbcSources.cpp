#include "platform/odbc/OdbcSources.h"

#include <sql.h>
#include <sqlext.h>

namespace mirl::odbc {

QList<DataSource> dataSources(bool* ok) {
    QList<DataSource> out;
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        if (ok) *ok = false;
        return out;
    }
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (ok) *ok = true;

    SQLCHAR name[1024];
    SQLCHAR description[1024];
    SQLSMALLINT nameLen = 0;
    SQLSMALLINT descLen = 0;
    // Only a plain success goes on, as the driver manager's own tools do.
    while (SQLDataSources(env, SQL_FETCH_NEXT, name, sizeof name, &nameLen, description, sizeof description,
                          &descLen) == SQL_SUCCESS) {
        const auto cut = [](const SQLCHAR* text, SQLSMALLINT len, int cap) {
            const int n = qBound(0, int(len), cap - 1);
            return QString::fromLocal8Bit(reinterpret_cast<const char*>(text), n);
        };
        out.append({cut(name, nameLen, sizeof name), cut(description, descLen, sizeof description)});
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return out;
}

} // namespace mirl::odbc
