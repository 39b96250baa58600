#include "platform/db/engine/Engine.h"

#include "platform/db/DbErrors.h"
#include "platform/db/SqlDialect.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace mirl::db {

int Engine::execMany(const QString& sql, const QList<QVariantList>& rows) {
    endReads();
    QSqlQuery q(db());
    q.setForwardOnly(true);
    if (!q.prepare(sql)) throw error(q.lastError(), sql);
    int changed = 0;
    for (const QVariantList& values : rows) {
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, bindable(values[i]));
        if (!q.exec()) throw error(q.lastError(), sql);
        changed += qMax(0, q.numRowsAffected());
    }
    return changed;
}

QList<ColumnInfo> Engine::cachedColumns(const QString& table) {
    const auto cached = columnCache_.constFind(table.toLower());
    if (cached != columnCache_.constEnd()) return *cached;
    return columns(table);
}

void Engine::close() {
    release();
    {
        QSqlDatabase db = this->db();
        if (state_.depth > 0) {
            qCWarning(lcDb) << "closing with an open transaction; rolled back";
            db.rollback();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(state_.name);
    closed_ = true;
}

void Engine::rawExec(const QString& sql) {
    QSqlQuery q(db());
    if (!q.exec(sql)) throw error(q.lastError(), sql);
}

MirlError Engine::error(const QSqlError& e, const QString& sql) const {
    QString text = e.databaseText().trimmed();
    if (text.isEmpty()) text = e.driverText().trimmed();
    const long number = errorNumber(e, text);
    if (!sql.isEmpty()) qCDebug(lcDb) << "failed:" << sql << text;
    return MirlError(number, source(), text.isEmpty() ? QStringLiteral("Unknown database error.") : text);
}

QSqlQuery Engine::run(const QString& sql, const QVariantList& values) {
    QSqlQuery q(db());
    q.setForwardOnly(true);
    bool ok;
    if (values.isEmpty()) {
        ok = q.exec(sql);
    } else {
        if (!q.prepare(sql)) throw error(q.lastError(), sql);
        for (const QVariant& v : values)
            q.addBindValue(bindable(v));
        ok = q.exec();
    }
    if (!ok) throw error(q.lastError(), sql);
    forgetColumnsAfter(sql);
    return q;
}

QVariant Engine::bindable(const QVariant& v) const {
    const int id = v.metaType().id();
    if (!v.isValid()) return QVariant(QMetaType::fromType<QString>());
    if (id == QMetaType::QDateTime) return dialect().dateValue(v.toDateTime());
    if (id == QMetaType::QDate) return dialect().dateValue(v.toDate());
    if (id == QMetaType::Bool) return QVariant(v.toBool() ? 1 : 0);
    return v;
}

void Engine::forgetColumnsAfter(const QString& sql) {
    // Most statements are not DDL: the first letter tells without the pattern.
    const QStringView text = QStringView(sql).trimmed();
    if (text.isEmpty() || !QStringLiteral("CAD").contains(text.front().toUpper())) return;
    static const QRegularExpression ddl(QStringLiteral("^\\s*(CREATE|ALTER|DROP)\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (ddl.match(sql).hasMatch()) columnCache_.clear();
}

void Engine::forget(QSqlDatabase& db) const {
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(state_.name);
}

int Engine::typeOfValue(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
        return type::Integer;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return type::Integer;
    case QMetaType::Double:
        return type::Double;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return type::Date;
    case QMetaType::QByteArray:
        return type::LongVarBinary;
    case QMetaType::Bool:
        return type::Boolean;
    default:
        return type::VarWChar;
    }
}

int Engine::byteSizeOf(int t) {
    switch (t) {
    case type::Integer:
        return 4;
    case type::SmallInt:
    case type::Boolean:
        return 2;
    case type::TinyInt:
        return 1;
    case type::BigInt:
    case type::Double:
    case type::Date:
        return 8;
    case type::DBTimeStamp:
        return 16;
    default:
        return 0;
    }
}

void Engine::fillExpressionTypes(QList<FieldInfo>& fields, const QList<QVariantList>& rows) {
    fillExpressionTypes(fields, rows.size(),
                        [&rows](qsizetype r, int i) -> const QVariant& { return rows[r][i]; });
}

} // namespace mirl::db
