/*
 * Backs the log-in dialog's decisions. A group's permission flags are copied into the session's
 * rights, and the two expiry checks are handed to the records rules over the shared connection.
 * makeViewerCopy builds the viewer's working database, and the administrator is told of accounts
 * whose names count as one. The working copy is written to a temporary file in the target folder
 * and renamed into place, so an existing copy is replaced only once a full copy has been written.
 */
#include "login/LoginRules.h"

#include "core/Session.h"
#include "core/Log.h"
#include "core/records/ExpiryRules.h"
#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>

namespace mirl::login {
namespace {

// The disc database below the program folder; discs may carry the name in
// another letter case.
QString discDatabase() {
    // The exact name is tried first. Otherwise the first directory entry equal to it without case
    // is used. With neither, the exact path is returned, so the caller's isFile check reports the
    // database as missing.
    const QDir dir(folders::programFolder() + QStringLiteral("/db"));
    const QString exact = dir.filePath(QStringLiteral("Mirl.db"));
    if (QFileInfo(exact).isFile()) return exact;
    const QStringList entries = dir.entryList(QDir::Files);
    for (const QString& e : entries)
        if (e.compare(QLatin1String("Mirl.db"), Qt::CaseInsensitive) == 0) return dir.filePath(e);
    return exact;
}

} // namespace

void loadPermissions(core::Session& s, int grpID) {
    // The session's shared second recordset is reused: one still open is closed before the query
    // result is assigned to it, and the result stays there after return.
    db::Recordset& rs = s.link.sharedRS2();
    if (rs.isOpen()) rs.close();
    rs = s.link.sharedConn().query(QStringLiteral("select * from tblperm where grpid=?"), {grpID});
    const struct {
        const char* column;
        bool core::Rights::*flag;
    } flags[] = {
        {"doadmin", &core::Rights::PermAdmin}, {"doScan", &core::Rights::PermScan},
        {"doIndex", &core::Rights::PermIndex}, {"doDS", &core::Rights::PermDS},
        {"doDel", &core::Rights::PermDel},     {"doAdd", &core::Rights::PermAdd},
        {"doEdit", &core::Rights::PermEdit},   {"doArch", &core::Rights::PermArch},
        {"doExp", &core::Rights::PermExp},     {"DoIM", &core::Rights::PermIM},
        {"DoSP", &core::Rights::PermSP},       {"doemail", &core::Rights::PermEmail},
        {"dowf", &core::Rights::PermWF},       {"domv", &core::Rights::PermMV},
    };
    // Only the first row is read. With no row, every flag is set off rather than left as it was;
    // otherwise each flag takes accounts::flagOn of its column.
    const bool none = rs.bof() || rs.eof();
    for (const auto& f : flags)
        s.rights.*f.flag = !none && accounts::flagOn(rs, f.column);
}

bool expiryDue(core::Link& link, const QDate& today) {
    return core::archiveDue(link.sharedConn(), today);
}

bool retentionExpired(core::Link& link, const QDate& today) {
    return core::retentionDue(link.sharedConn(), today);
}

QString makeViewerCopy(core::Link& link, const QString& tempFolder) {
    // Never replace a database file under an open connection.
    if (link.SharedConn && link.SharedConn->isOpen()) link.SharedConn->close();

    const QString source = discDatabase();
    if (!QFileInfo(source).isFile())
        throw MirlError(err::FileNotFound, QStringLiteral("GetDSNStr"),
                        QStringLiteral("File not found: %1").arg(source));
    const QString target = QDir(tempFolder).filePath(QStringLiteral("mvwtemp.db"));

    // The XXXXXX pattern gives a unique name in the same folder as the target, so the final rename
    // never crosses file systems.
    QTemporaryFile tmp(QDir(tempFolder).filePath(QStringLiteral("mvwtemp.XXXXXX")));
    QFile in(source);
    if (!tmp.open() || !in.open(QIODevice::ReadOnly))
        throw MirlError(err::PermissionDenied, QStringLiteral("GetDSNStr"),
                        QStringLiteral("Cannot copy %1 to %2").arg(source, tempFolder));
    while (!in.atEnd()) {
        // Copies in chunks of 1 << 20 = 1,048,576 bytes. An empty read with an error ends the
        // loop, and the check after it reports the error.
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) break;
        // A short write throws. The temporary file is still set to auto-remove, so the partial
        // copy is deleted and the old mvwtemp.db is untouched.
        if (tmp.write(chunk) != chunk.size())
            throw MirlError(err::PathFileAccess, QStringLiteral("GetDSNStr"),
                            QStringLiteral("Cannot write %1: %2").arg(tmp.fileName(), tmp.errorString()));
    }
    // Flushing before the rename makes sure every buffered byte is in the file that will take the
    // target's name.
    if (in.error() != QFileDevice::NoError || !tmp.flush())
        throw MirlError(err::PathFileAccess, QStringLiteral("GetDSNStr"),
                        QStringLiteral("Cannot copy %1: %2").arg(source, in.errorString()));
    // The disc marks its files read-only; the copy is ours to write.
    tmp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A journal left by an earlier copy would be rolled into the new one.
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(target + QLatin1String(suffix));
    tmp.close();
    std::error_code ec;
    // std::filesystem::rename replaces an existing target. The error_code form lets a failure
    // become a MirlError instead of a filesystem exception.
    std::filesystem::rename(QFile::encodeName(tmp.fileName()).toStdString(),
                            QFile::encodeName(target).toStdString(), ec);
    if (ec)
        throw MirlError(
            err::PathFileAccess, QStringLiteral("GetDSNStr"),
            QStringLiteral("Cannot write %1: %2").arg(target, QString::fromStdString(ec.message())));
    // The temporary name no longer exists after the rename, so auto-removal is turned off; on
    // every failure path above it stays on and deletes the partial file.
    tmp.setAutoRemove(false);
    return db::ConnectionString::forSQLiteFile(target);
}

core::Outcome tellAccountsCountedAsOne(core::Link& link) {
    core::Outcome told;
    try {
        // Only a non-empty list gives a box: all the lines joined one per line in a single OK box
        // with an exclamation icon.
        if (const QStringList lines = accounts::accountsCountedAsOne(link); !lines.isEmpty())
            told.add(core::Outcome::stopped({lines.join(QLatin1Char('\n')), ui::vbOKOnly | ui::vbExclamation}));
    } catch (const std::exception& e) {
        qCWarning(lcCore) << "accounts of one name not read:" << e.what();
    }
    return told;
}

} // namespace mirl::login
