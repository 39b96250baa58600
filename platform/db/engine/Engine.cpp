/*
 * Engine keeps the transaction nesting shared by both engine kinds. depth_ counts open levels: the
 * outermost is the engine's own transaction and each inner one is a numbered savepoint. hold_
 * tracks a command's lock begun by hold(), which is either taken over by the first begin() or
 * ended by letGo(). error() turns a QSqlError into a MirlError. It marks failedLevel_ where a
 * failure aborts the transaction, so that commit() later refuses that level, and it replaces a
 * timed-out lock wait with a busy sentence. Statements go through run() or execMany() with values
 * converted by bindable(), and DDL run through run() empties the column cache.
 */
#include "platform/db/engine/Engine.h"

#include "platform/db/DbErrors.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace mirl::db {

int Engine::execMany(const QString& sql, const QList<QVariantList>& rows) {
    // Prepared once and run once per row; values bind by position, so each row lists them in
    // placeholder order.
    endReads();
    beforeStatement();
    QSqlQuery q(db());
    q.setForwardOnly(true);
    if (!q.prepare(sql)) throw error(q.lastError(), sql);
    int changed = 0;
    for (const QVariantList& values : rows) {
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, bindable(values[i]));
        if (!q.exec()) throw error(q.lastError(), sql);
        // numRowsAffected may be -1 when the driver cannot tell; qMax counts such a row as 0.
        changed += qMax(0, q.numRowsAffected());
    }
    return changed;
}

QList<ColumnInfo> Engine::cachedColumns(const QString& table) {
    // The key is lower-cased, so tblUser and TBLUSER share an entry; OdbcEngine::columns stores
    // its non-empty results here.
    const auto cached = columnCache_.constFind(table.toLower());
    if (cached != columnCache_.constEnd()) return *cached;
    return columns(table);
}

void Engine::begin() {
    endReads();
    // A hold of reads is over once the command writes.
    if (hold_ == Hold::Reads) letGo();
    // Takeover: e.g. hold() of writes followed by begin() leaves depth_ at 1 and hold_ at None
    // without starting anything, so the matching commit() commits the transaction startHold began.
    if (depth_ == 0 && hold_ == Hold::Writes) {
        // The command's first transaction is the one its lock was taken in.
        hold_ = Hold::None;
        ++depth_;
        return;
    }
    if (depth_ == 0) {
        // Only the outermost level calls beforeStatement, where the engine applies its lock-wait
        // bound before starting its transaction.
        beforeStatement();
        startTransaction();
    } else {
        // Named after the depth before the increment: the second level is mirl_sp1 and the third
        // mirl_sp2; commit and rollback decrement first and so use the same name.
        rawExec(QStringLiteral("SAVEPOINT mirl_sp%1").arg(depth_));
    }
    ++depth_;
}

void Engine::commit() {
    if (depth_ == 0) throw failure(err::ProviderFailure, QStringLiteral("No transaction is active."));
    // depth_ drops before anything else can throw, so a refused or failed commit still closes this
    // level.
    const int level = depth_--;
    // With a failure marked at level 2, committing level 2 throws, and committing level 1 then
    // throws too, after clearing the mark and rolling back the whole transaction.
    if (failedLevel_ >= level) {
        const MirlError refused = failure(
            err::ProviderFailure, QStringLiteral("The transaction cannot be committed: a statement in it failed."));
        if (depth_ > 0) throw refused; // the level outside cannot commit either
        failedLevel_ = 0;
        rollbackTransaction();
        forgetColumns();
        throw refused;
    }
    if (depth_ > 0) {
        // Releasing the savepoint folds its work into the level outside it.
        rawExec(QStringLiteral("RELEASE SAVEPOINT mirl_sp%1").arg(depth_));
        return;
    }
    try {
        commitTransaction();
    } catch (const MirlError&) {
        try {
            // The rollback's own failure is only logged, so the commit's error is what propagates.
            rollbackTransaction();
        } catch (const MirlError& e) {
            qCWarning(lcDb) << "rolling back after a failed commit failed:" << e.description();
        }
        failedLevel_ = 0;
        forgetColumns(); // DDL may have been undone
        throw;
    }
}

void Engine::rollback() {
    if (depth_ == 0) throw failure(err::ProviderFailure, QStringLiteral("No transaction is active."));
    const int level = depth_--;
    // Rolling back the marked level or one outside it clears the mark: e.g. after a failure at
    // level 2, rolling back level 2 lets level 1 commit.
    if (failedLevel_ >= level) failedLevel_ = 0;
    if (depth_ == 0) {
        rollbackTransaction();
    } else {
        // A rollback to a savepoint keeps the savepoint, so it is also released, leaving the stack
        // as it was before this level's begin().
        rawExec(QStringLiteral("ROLLBACK TO SAVEPOINT mirl_sp%1").arg(depth_));
        rawExec(QStringLiteral("RELEASE SAVEPOINT mirl_sp%1").arg(depth_));
    }
    forgetColumns(); // DDL may have been undone
}

bool Engine::hold(const QStringList& tables, LockKind kind, bool wait) {
    // A hold is only taken outside any transaction and when no other hold is open.
    if (depth_ > 0 || hold_ != Hold::None)
        throw failure(err::ProviderFailure,
                      QStringLiteral("A command's lock is taken before the command begins a transaction."));
    endReads();
    try {
        startHold(tables, kind, wait);
    } catch (const MirlError& e) {
        if (!lockWaitRanOut(e)) throw;
        // Without wait, a lock held by another gives false and hold_ stays None.
        if (!wait) return false;
        // Told in the words of what the command waited for.
        throw MirlError(e.number(), e.source(), tableBusyText(tables.value(0)));
    }
    // Only LockKind::Reads gives a hold of reads; every other kind counts as a hold of writes.
    hold_ = kind == LockKind::Reads ? Hold::Reads : Hold::Writes;
    return true;
}

void Engine::letGo() {
    if (hold_ == Hold::None) return;
    // Cleared before the commit, so a failed commit is not tried again by a later letGo() or
    // close().
    hold_ = Hold::None;
    try {
        commitTransaction();
    } catch (const MirlError& e) {
        qCWarning(lcDb) << "ending a command's lock failed:" << e.description();
        try {
            rollbackTransaction();
        } catch (const MirlError& again) {
            qCWarning(lcDb) << "and so did its rollback:" << again.description();
        }
    }
}

void Engine::close() {
    // A hold not taken over is committed first, before any open transaction is rolled back.
    letGo();
    if (depth_ > 0) {
        qCWarning(lcDb) << "closing with an open transaction; rolled back";
        depth_ = 0;
        failedLevel_ = 0;
        try {
            rollbackTransaction();
        } catch (const MirlError& e) {
            qCWarning(lcDb) << "the rollback failed:" << e.description();
        }
    }
    release();
    {
        // The copy lives in its own scope so that it is gone before removeDatabase is called.
        QSqlDatabase db = this->db();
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
    // The database's wording is preferred, and the driver's is used only when the database gave
    // none.
    QString text = e.databaseText().trimmed();
    if (text.isEmpty()) text = e.driverText().trimmed();
    const long number = errorNumber(e, text);
    if (!sql.isEmpty()) qCDebug(lcDb) << "failed:" << sql << text;
    // Only the first failure inside a transaction marks a level; failedLevel_ is mutable because
    // error() is const.
    if (depth_ > 0 && failedLevel_ == 0 && failureAbortsTransaction()) failedLevel_ = depth_;
    // A lock not had in time is told in the words of its table, whichever
    // statement met it.
    if (waitedOut(e, text)) {
        qCInfo(lcDb) << "a lock was not had in time:" << text << sql;
        return failure(err::ProviderFailure, busyText(sql));
    }
    return failure(number, text.isEmpty() ? QStringLiteral("Unknown database error.") : text);
}

MirlError Engine::failure(long number, const QString& text) const {
    return MirlError(number, dialect_.isSQLite() ? QStringLiteral("SQLite") : QStringLiteral("ODBC"), text);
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
    // An invalid value binds as a string-typed null.
    if (!v.isValid()) return QVariant(QMetaType::fromType<QString>());
    if (id == QMetaType::QDateTime) return dialect().dateValue(v.toDateTime());
    if (id == QMetaType::QDate) return dialect().dateValue(v.toDate());
    // true binds as 1 and false as 0.
    if (id == QMetaType::Bool) return QVariant(v.toBool() ? 1 : 0);
    return v;
}

void Engine::forgetColumnsAfter(const QString& sql) {
    // Most statements are not DDL: the first letter tells without the pattern.
    const QStringView text = QStringView(sql).trimmed();
    // Only statements whose first non-blank letter is C, A or D reach the pattern; e.g. DELETE
    // passes this test, fails the pattern, and keeps the cache.
    if (text.isEmpty() || !QStringLiteral("CAD").contains(text.front().toUpper())) return;
    static const QRegularExpression ddl(QStringLiteral("^\\s*(CREATE|ALTER|DROP)\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (ddl.match(sql).hasMatch()) forgetColumns();
}

void Engine::forget(QSqlDatabase& db) const {
    // The handle is emptied before removeDatabase so this object holds no copy of the connection.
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

// Byte sizes of fixed-size types; text, binary and any other type give 0.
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

// Adapts a row list to the template; rows[r][i] must exist for every row and every field index.
void Engine::fillExpressionTypes(QList<FieldInfo>& fields, const QList<QVariantList>& rows) {
    fillExpressionTypes(fields, rows.size(),
                        [&rows](qsizetype r, int i) -> const QVariant& { return rows[r][i]; });
}

} // namespace mirl::db
