// The embedded kind's rows, read straight from SQLite's statement. The
// driver's row cache turns every value into UTF-16 and into a QVariant
// twice over, which costs a folder of a thousand documents more than the
// query itself; here the values are typed as the driver types them.

#include "platform/db/engine/SqliteEngine.h"

#include "platform/db/DbErrors.h"

#include <QScopeGuard>

#include <sqlite3.h>

namespace mirl::db {

namespace {

// The current row's `n` values, appended to `row`.
void appendValues(sqlite3_stmt* st, int n, QVariantList& row) {
    for (int i = 0; i < n; ++i) {
        switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER:
            row.append(QVariant(qint64(sqlite3_column_int64(st, i))));
            break;
        case SQLITE_FLOAT:
            row.append(QVariant(sqlite3_column_double(st, i)));
            break;
        case SQLITE_BLOB:
            row.append(QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(st, i)),
                                           sqlite3_column_bytes(st, i))));
            break;
        case SQLITE_NULL:
            row.append(QVariant(QMetaType::fromType<QString>()));
            break;
        default: {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            row.append(QVariant(QString::fromUtf8(t, sqlite3_column_bytes(st, i))));
        }
        }
    }
}

} // namespace

QList<FieldInfo> SqliteEngine::rows(const QString& sql, const QVariantList& values, QList<bool>& storedDates,
                                    const std::function<bool(QVariantList&)>& take, QList<QVariant>* cells) {
    beforeStatement();
    sqlite3_stmt* st = prepared(sql);
    const auto lease = qScopeGuard([&] { giveBack(sql, st); });
    joinSharedReads(st);
    bindValues(st, sql, values);
    // The first step comes before the columns are read: a statement made
    // before another connection changed the table is made again by the
    // step, with the table's columns as they are now.
    int rc = sqlite3_step(st);
    QList<FieldInfo> fields = resultFields(st, storedDates);
    const int n = int(fields.size());
    QVariantList single;
    QVariantList& row = cells ? *cells : single;
    for (; rc == SQLITE_ROW; rc = sqlite3_step(st)) {
        if (!cells) {
            row.clear();
            row.reserve(n);
        }
        appendValues(st, n, row);
        if (!cells && !take(row)) return fields;
    }
    if (rc != SQLITE_DONE) throw stepError(rc, sql);
    forgetColumnsAfter(sql);
    return fields;
}

void SqliteEngine::bindValues(sqlite3_stmt* st, const QString& sql, const QVariantList& values) {
    if (sqlite3_bind_parameter_count(st) != values.size())
        throw failure(err::CommandError, QStringLiteral("Parameter count mismatch"));
    for (int i = 0; i < values.size(); ++i) {
        const QVariant v = bindable(values[i]);
        // A null text is a NULL, as the driver binds it for a single value.
        const bool null = v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isNull());
        int rc = SQLITE_OK;
        switch (null ? QMetaType::UnknownType : v.typeId()) {
        case QMetaType::UnknownType:
            rc = sqlite3_bind_null(st, i + 1);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::UChar:
            rc = sqlite3_bind_int64(st, i + 1, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(st, i + 1, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            rc = sqlite3_bind_blob(st, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray t = v.toString().toUtf8();
            rc = sqlite3_bind_text(st, i + 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
        }
        if (rc != SQLITE_OK) throw stepError(rc, sql);
    }
}

QList<FieldInfo> SqliteEngine::resultFields(sqlite3_stmt* st, QList<bool>& storedDates) {
    const int n = sqlite3_column_count(st);
    QList<FieldInfo> fields;
    fields.reserve(n);
    storedDates.fill(false, n);
    for (int i = 0; i < n; ++i) {
        FieldInfo fi;
        // As the driver names them: without double quotes.
        fi.name = QString::fromUtf8(sqlite3_column_name(st, i)).remove(QLatin1Char('"'));
        const char* decl = sqlite3_column_decltype(st, i);
        const auto t = typeOf(decl ? QString::fromUtf8(decl) : QString());
        fi.type = t.first;
        fi.definedSize = t.second;
        storedDates[i] = fi.type == type::Date;
        fields.append(fi);
    }
    return fields;
}

} // namespace mirl::db
