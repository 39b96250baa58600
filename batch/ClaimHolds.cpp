#include "batch/ClaimHolds.h"

#include "batch/Log.h"
#include "platform/base/FileModes.h"
#include "platform/base/OfdLock.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlDialect.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace mirl::batch::claims {

namespace {

bool onServer(const db::Connection& conn) {
    return conn.dialect().isPostgres();
}

// ---- the embedded kind: byte locks of a file beside the database ----------

QString claimsFile(const db::Connection& conn) {
    return QFileInfo(conn.databaseName()).absoluteFilePath() + QStringLiteral(".claims");
}

// The locks this program holds, by file and key, each on a descriptor of
// its own (closing it lets go).
std::mutex g_mutex;
QHash<QString, int> g_held;

QString heldKey(const QString& file, qint64 key) {
    return file + QLatin1Char('#') + QString::number(key);
}

// Opens the claims file; with `create`, made when missing with the access
// of the database beside it. Its folder may be the group's: an existing file
// is only opened, never through a link nor with a second name, and only the
// file made here exclusively gets an access.
int openClaims(const QString& file, bool create, const QString& database) {
    const FileAt at = filemodes::heldFileAt(file);
    if (at.isNull()) return -1;
    for (;;) {
        const int fd = at.open(O_RDWR);
        if (fd >= 0 || errno != ENOENT || !create) return fd;
        const int made = ::openat(at.dirFd(), at.encodedName().constData(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (made < 0 && errno == EEXIST) continue;
        if (made < 0) return -1;
        // Readable and writable by whoever may use the database, as it is.
        struct stat st {};
        if (::stat(QFile::encodeName(database).constData(), &st) == 0) {
            (void)::fchown(made, uid_t(-1), st.st_gid);
            ::fchmod(made, st.st_mode & 0660);
        }
        return made;
    }
}

bool holdInFile(const db::Connection& conn, qint64 key) {
    const QString file = claimsFile(conn);
    std::lock_guard lock(g_mutex);
    if (g_held.contains(heldKey(file, key))) return false;
    const int fd = openClaims(file, true, conn.databaseName());
    if (fd < 0) {
        // The claim still goes ahead; it only cannot be told alive from dead.
        qCWarning(lcBatch) << "cannot keep the claim's lock in" << file << std::strerror(errno);
        return true;
    }
    if (ofd::tryLock(fd, off_t(key), 1) != ofd::Take::Taken) {
        ::close(fd);
        return false;
    }
    g_held.insert(heldKey(file, key), fd);
    return true;
}

void letGoInFile(const db::Connection& conn, qint64 key) {
    std::lock_guard lock(g_mutex);
    const int fd = g_held.take(heldKey(claimsFile(conn), key));
    if (fd > 0) ::close(fd);
}

bool heldInFile(const db::Connection& conn, qint64 key) {
    const QString file = claimsFile(conn);
    const int fd = openClaims(file, false, QString());
    if (fd < 0) {
        if (errno == ENOENT) return false; // no claim was ever kept here
        qCWarning(lcBatch) << "cannot read the claims' locks in" << file << std::strerror(errno);
        return true; // not known: taken as alive, so nobody else takes it
    }
    const ofd::Probe p = ofd::probe(fd, off_t(key), 1);
    ::close(fd);
    return p != ofd::Probe::Free;
}

// ---- the server kind: session advisory locks --------------------------------

// Held by any session, or by this connection's own (`ours`).
bool heldOnServer(db::Connection& conn, qint64 key, bool ours = false) {
    return conn
               .scalar(QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND database = "
                                      "(SELECT oid FROM pg_database WHERE datname = current_database()) AND "
                                      "classid::bigint = ? AND objid::bigint = ? AND objsubid = 1 AND granted") +
                           (ours ? QStringLiteral(" AND pid = pg_backend_pid()") : QString()),
                       {key >> 32, key & 0xffffffffLL})
               .toInt() > 0;
}

} // namespace

qint64 keyOf(qint32 batchID, const QString& userID, const QString& stationID) {
    const QByteArray text = "batch claim\n" + QByteArray::number(batchID) + '\n' + userID.toUtf8() + '\n' +
                            stationID.toUtf8();
    const QByteArray hash = QCryptographicHash::hash(text, QCryptographicHash::Sha256);
    return qint64(qFromBigEndian<quint64>(hash.constData()) & 0x3fffffffffffffffULL);
}

bool hold(db::Connection& conn, qint32 batchID, const QString& userID, const QString& stationID) {
    const qint64 key = keyOf(batchID, userID, stationID);
    if (!onServer(conn)) return holdInFile(conn, key);
    // Its own session takes an advisory lock again without waiting: a claim
    // this program holds is looked for first.
    if (heldOnServer(conn, key)) return false;
    return conn.scalar(QStringLiteral("SELECT CASE WHEN pg_try_advisory_lock(CAST(? AS BIGINT)) THEN 1 ELSE 0 END"),
                       {key})
               .toInt() == 1;
}

void letGo(db::Connection& conn, qint32 batchID, const QString& userID, const QString& stationID) {
    const qint64 key = keyOf(batchID, userID, stationID);
    if (!onServer(conn)) return letGoInFile(conn, key);
    if (!heldOnServer(conn, key, true)) return;
    conn.scalar(QStringLiteral("SELECT CASE WHEN pg_advisory_unlock(CAST(? AS BIGINT)) THEN 1 ELSE 0 END"), {key});
}

bool held(db::Connection& conn, qint32 batchID, const QString& userID, const QString& stationID) {
    const qint64 key = keyOf(batchID, userID, stationID);
    return onServer(conn) ? heldOnServer(conn, key) : heldInFile(conn, key);
}

} // namespace mirl::batch::claims
