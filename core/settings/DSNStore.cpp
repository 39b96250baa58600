/*
 * Keeps the data-source store, a small embedded database at "<program folder>/db/DSN.db" with one
 * table, tblDSN, whose rows each name a connection (name, connection string, description, image
 * path). CheckDSNDB makes the db folder and a new store on first start, or only fits the access of
 * a store that is already there. createStoreFile builds the new store in a hidden file beside the
 * target and then renames it into place. DSNStore opens an existing store, refuses a file without
 * tblDSN, and works on its rows through its own connection. Connection strings and image paths are
 * enciphered with the pass phrase when written and deciphered when read; names and descriptions
 * stay plain. Every lookup by name goes through findRow, and add, change and remove run that
 * lookup and their write in one transaction.
 */
#include "core/settings/DSNStore.h"

#include "cipher/PassPhrase.h"
#include "cipher/clsSerpent.h"
#include "core/Outcome.h"
#include "platform/base/FileModes.h"
#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "platform/base/SystemError.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Transaction.h"
#include "platform/ui/Hourglass.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirl::core {
namespace {

// The source named in every MirlError this file raises.
const QString kDSNStoreSource = QStringLiteral("DSNStore");

// The installation's db folder, made at first start: it holds database
// credentials, so its owner's alone (a site shares it by giving it a group).
constexpr mode_t kDbFolderMode = 0700;

// Lengths as the original store declares them (text(20), text(50)).
const QString kCreateTable = QStringLiteral("create table tblDSN (DSNID integer primary key autoincrement,"
                                            " DSN text not null collate nocase check (length(DSN) <= 20),"
                                            " DSNStr text,"
                                            " DSNDesc text check (DSNDesc is null or length(DSNDesc) <= 50),"
                                            " ImagePath text)");

// cleanPath collapses doubled or trailing separators, so root "/opt/mirl/" with "db/DSN.db" gives
// "/opt/mirl/db/DSN.db".
QString joinPath(const QString& root, const QString& rest) {
    return QDir::cleanPath(root + QLatin1Char('/') + rest);
}

QString defaultDatabase(const QString& root) {
    return joinPath(root, QStringLiteral("db/Mirl.db"));
}

// A description is written as "" when there is none, never as NULL.
QString nonNull(const QString& s) {
    // Only a null QString is replaced; an empty one already is "". A null name becomes "" too, so
    // the NOT NULL constraint on DSN never sees NULL from insert.
    return s.isNull() ? QStringLiteral("") : s;
}

// A column of any row as text, "" for NULL.
QString textAt(const db::Recordset& rs, int row, int column) {
    // A NULL column becomes a null QString, which reads as "" wherever the text is used.
    const QVariant v = rs.valueAt(row, column);
    return v.isNull() ? QString() : v.toString();
}

// Turns an errno into a MirlError carrying this file's source name.
MirlError fileError(int errnum, const QString& what) {
    return systemError(errnum, kDSNStoreSource, what);
}

// Puts the finished file in place. Without `replace` a store that another
// program created meanwhile is kept and ours dropped: a no-replace rename, or
// a hard link where the file system lacks that.
void publish(const QByteArray& from, const QByteArray& to, bool replace) {
    const QString name = QFile::decodeName(to);
    // A plain rename replaces any file already at the target in one step.
    if (replace) {
        if (::rename(from.constData(), to.constData()) != 0)
            throw fileError(errno, QStringLiteral("Cannot write %1").arg(name));
        return;
    }
    // RENAME_NOREPLACE makes the rename fail with EEXIST when the target exists, so a store
    // another program published meanwhile is not overwritten.
    int rc = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    // EINVAL or ENOSYS means the file system or kernel lacks the flag. link also fails with EEXIST
    // on an existing target, and when it succeeds the temporary name is unlinked so that only the
    // target name remains.
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        rc = ::link(from.constData(), to.constData());
        if (rc == 0) ::unlink(from.constData());
    }
    if (rc == 0) return;
    // EEXIST here means another store won; ours is unlinked and no error is raised.
    if (errno != EEXIST) throw fileError(errno, QStringLiteral("Cannot create %1").arg(name));
    ::unlink(from.constData());
}

// Builds the store in a private file beside the target, so that no half-made
// store is ever seen under the real name, then moves it in place.
void createStoreFile(const QString& filePath, bool replace) {
    const QFileInfo target(filePath);
    const QString dir = target.absolutePath();
    // The parent folder must already exist; MakeDbFolder is the one that makes it.
    if (!QFileInfo(dir).isDir())
        throw MirlError(mirl::err::PathNotFound, kDSNStoreSource,
                        QStringLiteral("Path not found: %1").arg(dir));
    // exists() follows links, so a dangling link counts as taken only through isSymLink.
    if (!replace && (target.exists() || target.isSymLink()))
        throw MirlError(mirl::err::FileAlreadyExists, kDSNStoreSource,
                        QStringLiteral("File already exists: %1").arg(target.absoluteFilePath()));

    // The temporary name is a hidden ".<name>.XXXXXX" in the target's own folder, so the final
    // rename stays within one file system.
    QByteArray tmp =
        QFile::encodeName(dir + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    // mkstemp rewrites the XXXXXX inside tmp in place, which is why tmp is a mutable byte array.
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) throw fileError(errno, QStringLiteral("Cannot create a file in %1").arg(dir));
    // It holds database credentials: never for others, whatever the umask.
    const bool modeSet = filemodes::fitDatabaseFile(fd, dir);
    // errno is saved before close can overwrite it; the failure is reported inside the try so that
    // the file is still removed.
    const int modeErr = errno;
    ::close(fd);
    const QString tmpName = QFile::decodeName(tmp);
    try {
        if (!modeSet) throw fileError(modeErr, QStringLiteral("Cannot set the mode of %1").arg(tmpName));
        db::Connection conn;
        conn.openEmbedded(tmpName, false);
        conn.exec(kCreateTable);
        // The connection is closed before publishing, so the file moved into place is complete.
        conn.close();
        publish(tmp, QFile::encodeName(target.absoluteFilePath()), replace);
    } catch (...) {
        ::unlink(tmp.constData());
        ::unlink((tmp + "-journal").constData());
        // The cleanup above removes the temporary file and any "-journal" file SQLite left beside
        // it. The rethrow lets CreateDSNDB report the error.
        throw;
    }
}

} // namespace

QString DSNStorePath(const QString& root) {
    // An empty root means the program folder; root "/opt/mirl" gives "/opt/mirl/db/DSN.db".
    return joinPath(root.isEmpty() ? folders::programFolder() : root, QStringLiteral("db/DSN.db"));
}

DSNEntry DefaultDSN(const QString& root) {
    DSNEntry e;
    e.DSN = QStringLiteral("MS Access");
    // The default entry points at "<root>/db/Mirl.db", with its images under "<root>/Images".
    e.DSNStr = db::ConnectionString::forSQLiteFile(defaultDatabase(root));
    e.DSNDesc = QStringLiteral("Mirl MS Access");
    e.ImagePath = joinPath(root, QStringLiteral("Images"));
    return e;
}

Outcome CheckDSNDB(bool fitAccess) {
    const QString path = DSNStorePath();
    // Any file at the path, or any link even if dangling, counts as an existing store and is never
    // re-created here.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        return fitAccess ? fitDatabaseAccess(path) : Outcome();
    }
    // A fresh installation has no db folder yet: the first program started
    // makes it.
    try {
        MakeDbFolder(folders::programFolder());
    } catch (const MirlError& e) {
        return Outcome::failed(QStringLiteral("CreateDSNDB"), e);
    }
    return CreateDSNDB(path).outcome;
}

Outcome fitDatabaseAccess(const QString& path) {
    Outcome told;
    // A non-empty text from fitExistingDatabase is shown to the user as an OK box with an
    // exclamation mark.
    if (const QString left = filemodes::fitExistingDatabase(path); !left.isEmpty())
        told.add(Outcome::stopped({left, ui::vbOKOnly | ui::vbExclamation}));
    return told;
}

void MakeDbFolder(const QString& root) {
    const QString dir = joinPath(root, QStringLiteral("db"));
    // An existing folder or link is left as it is, mode included.
    if (QFileInfo::exists(dir) || QFileInfo(dir).isSymLink()) return;
    // EEXIST is tolerated for a folder made by another program between the check and mkdir. The
    // requested mode is further narrowed by the umask.
    if (::mkdir(QFile::encodeName(dir).constData(), kDbFolderMode) != 0 && errno != EEXIST)
        throw fileError(errno, QStringLiteral("Cannot create %1").arg(dir));
}

Result<bool> CreateDSNDB(const QString& FilePath, bool replace) {
    // The hourglass stays up until the store is created or has failed.
    ui::Hourglass busy;
    try {
        createStoreFile(FilePath, replace);
        return {true, {}};
    } catch (const std::exception& e) {
        // Errors are not thrown on; they come back as false with a failed outcome.
        return {false, Outcome::failed(QStringLiteral("CreateDSNDB"), e)};
    }
}

bool HasDefaultDatabase(const QString& root) {
    return QFileInfo(defaultDatabase(root)).isFile();
}

Result<bool> CreateDefaultDSN(const QString& root) {
    try {
        DSNStore store(DSNStorePath(root));
        // The constructor throws for a store without tblDSN. addDefault inserts without add's
        // check for a duplicate name.
        store.addDefault(root);
        return {true, {}};
    } catch (const std::exception& e) {
        return {false, Outcome::failed(QStringLiteral("CreateDefaultDSN"), e)};
    }
}

DSNStore::DSNStore(const QString& path)
    : path_(path.isEmpty() ? DSNStorePath() : path), conn_(std::make_unique<db::Connection>()) {
    // An empty path opens the store at the program folder's db/DSN.db.
    conn_->openEmbedded(path_, false);
    if (!conn_->hasTable(QStringLiteral("tblDSN"))) {
        conn_->close();
        throw MirlError(
            db::err::TableNotFound, kDSNStoreSource,
            QStringLiteral("'%1' is not a data-source store: it has no table tblDSN.").arg(path_));
    }
}

DSNStore::~DSNStore() = default;

QList<DSNStore::Row> DSNStore::rows() {
    db::Recordset rs = conn_->query(
        QStringLiteral("select DSNID, DSN, DSNStr, DSNDesc, ImagePath from tblDSN order by DSNID"));
    // The pass phrase is read once, and one cipher object serves every row.
    const QString pass = cipher::passPhrase();
    cipher::clsSerpent serpent;
    auto clear = [&](const QString& stored) {
        return cipher::cutAtNul(serpent.DecryptString(stored, pass, true));
    };
    QList<Row> out;
    for (int i = 0; i < rs.recordCount(); ++i) {
        Row r;
        // DSNID is kept so that change and remove address the row by id once found.
        r.id = rs.valueAt(i, 0).toLongLong();
        r.entry.DSN = textAt(rs, i, 1);
        r.entry.DSNStr = clear(textAt(rs, i, 2));
        r.entry.DSNDesc = textAt(rs, i, 3);
        r.entry.ImagePath = clear(textAt(rs, i, 4));
        out.append(r);
    }
    return out;
}

std::optional<DSNStore::Row> DSNStore::findRow(const QString& name) {
    // Compared here rather than in SQL so that letters beyond ASCII match
    // without case too.
    for (const Row& r : rows())
        if (r.entry.DSN.compare(name, Qt::CaseInsensitive) == 0) return r;
    return std::nullopt;
}

QStringList DSNStore::names() {
    // Reads only the name column, so nothing is deciphered.
    db::Recordset rs = conn_->query(QStringLiteral("select DSN from tblDSN order by DSNID"));
    QStringList out;
    for (int i = 0; i < rs.recordCount(); ++i)
        out.append(textAt(rs, i, 0));
    return out;
}

QList<DSNEntry> DSNStore::entries() {
    QList<DSNEntry> out;
    for (const Row& r : rows())
        out.append(r.entry);
    return out;
}

std::optional<DSNEntry> DSNStore::find(const QString& name) {
    if (auto r = findRow(name)) return r->entry;
    return std::nullopt;
}

DSNEntry DSNStore::entry(const QString& name) {
    if (auto r = findRow(name)) return r->entry;
    // Unlike find, a missing name is an error here.
    throw MirlError(db::err::NoCurrentRow, kDSNStoreSource,
                    QStringLiteral("The data source '%1' is not in the store.").arg(name));
}

void DSNStore::insert(const DSNEntry& e) {
    const QString pass = cipher::passPhrase();
    cipher::clsSerpent serpent;
    // No transaction of its own; add, rewrite and addDefault wrap it in theirs.
    conn_->exec(QStringLiteral("insert into tblDSN (DSN, DSNStr, DSNDesc, ImagePath) values (?, ?, ?, ?)"),
                {nonNull(e.DSN), serpent.EncryptString(e.DSNStr, pass, true), nonNull(e.DSNDesc),
                 serpent.EncryptString(e.ImagePath, pass, true)});
}

void DSNStore::add(const DSNEntry& e) {
    db::Transaction t(*conn_);
    // The lookup runs inside the same transaction as the insert, so the check and the write form
    // one unit; a name equal but for letter case counts as a duplicate.
    if (findRow(e.DSN))
        throw MirlError(db::err::IntegrityViolation, kDSNStoreSource,
                        QStringLiteral("Data Source Name '%1' already exists.").arg(e.DSN));
    insert(e);
    t.commit();
}

bool DSNStore::change(const DSNEntry& e) {
    db::Transaction t(*conn_);
    const auto r = findRow(e.DSN);
    // Returns before anything is written when the name is unknown.
    if (!r) return false;
    const QString pass = cipher::passPhrase();
    cipher::clsSerpent serpent;
    // The name itself is never updated; the row is found by it and keeps it.
    conn_->exec(QStringLiteral("update tblDSN set DSNStr = ?, DSNDesc = ?, ImagePath = ? where DSNID = ?"),
                {serpent.EncryptString(e.DSNStr, pass, true), nonNull(e.DSNDesc),
                 serpent.EncryptString(e.ImagePath, pass, true), r->id});
    t.commit();
    return true;
}

bool DSNStore::remove(const QString& name) {
    db::Transaction t(*conn_);
    const auto r = findRow(name);
    if (!r) return false;
    conn_->exec(QStringLiteral("delete from tblDSN where DSNID = ?"), {r->id});
    t.commit();
    return true;
}

void DSNStore::rewrite(const QList<DSNEntry>& list) {
    db::Transaction t(*conn_);
    // Every row is deleted and the list is inserted in its own order, without a duplicate check;
    // an empty list leaves the table empty. New ids come from autoincrement, so old DSNIDs do not
    // carry over.
    conn_->exec(QStringLiteral("delete from tblDSN"));
    for (const DSNEntry& e : list)
        insert(e);
    t.commit();
}

void DSNStore::addDefault(const QString& root) {
    db::Transaction t(*conn_);
    // One default entry built from DefaultDSN(root).
    insert(DefaultDSN(root));
    t.commit();
}

} // namespace mirl::core
