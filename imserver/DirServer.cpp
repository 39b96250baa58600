/*
 * Keeps each server as a directory under a root folder: server.sqlite holds the users and the list
 * of databases, and each database is databases/<name>.sqlite with a <name>.files folder for the
 * copies it stores. DirManager makes a DirSession per server name; the session checks for
 * server.sqlite, reads the users, checks passwords against Argon2id hashes and opens a DirDatabase
 * for each listed database whose file exists. DirDatabase opens a new connection for each call to
 * read its catalog and folders, make folders, file documents and store copies. create() builds a
 * server from given content and documents() reads the stored documents back. Storage errors pass
 * through guarded() into the server's error numbers.
 */
#include "imserver/DirServer.h"

#include "imserver/ServerBase.h"
#include "platform/base/FileModes.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/password/Argon2.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcServer, "mirl.imserver")

namespace mirl::imanage {

using detail::fail;
using detail::StorageDatabase;

namespace dirserver {

namespace {

// The server's own file, directly in its directory.
const char* const kServerFile = "server.sqlite";

// The server's directory; server names compare without case, so an
// existing directory of another letter case is the server's.
QString serverDir(const QString& root, const QString& server) {
    // An exact name is taken first; otherwise a case-blind scan finds, say, "MAIN" when asked for
    // "Main". With no match the path root/server is returned though it does not exist yet, which
    // create() then makes.
    const QDir dir(root);
    if (!dir.exists(server)) {
        for (const QString& entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (entry.compare(server, Qt::CaseInsensitive) == 0)
                return dir.filePath(entry);
    }
    return dir.filePath(server);
}
QString databaseFile(const QString& root, const QString& server, const QString& database) {
    // For example root "/r", server "S" and database "Docs" give "/r/S/databases/Docs.sqlite".
    return QDir(serverDir(root, server)).filePath(QStringLiteral("databases/") + database + QStringLiteral(".sqlite"));
}
QString filesDir(const QString& databaseFile) {
    // Drops the 7 characters of ".sqlite", so "/r/S/databases/Docs.sqlite" gives
    // "/r/S/databases/Docs.files"; databaseFile always ends the name that way.
    return databaseFile.chopped(int(qstrlen(".sqlite"))) + QStringLiteral(".files");
}

// Copies `source` into the new file `target`, made here (a file there
// already is never replaced) with the access of its shared tree.
bool copyNew(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return false;
    const int fd = filemodes::createNew(target, O_WRONLY);
    // Returns before any removal, so a file that was there already stays untouched; only a file
    // made here is removed on failure.
    if (fd < 0) return false;
    QFile out;
    // AutoCloseHandle makes out.close() close the descriptor too.
    bool ok = out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    while (ok && !in.atEnd()) {
        // Copies in chunks of 1 MiB; an empty chunk before the end counts as a read failure.
        const QByteArray chunk = in.read(1 << 20);
        ok = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    ok = ok && out.flush();
    // If out could not take the descriptor it is not owned by out and is closed here directly.
    if (!out.isOpen()) ::close(fd);
    out.close();
    if (!ok) QFile::remove(target);
    return ok;
}

// Opens an existing file; a storage failure becomes ServerFailed.
std::unique_ptr<db::Connection> openFile(const QString& file, bool create = false) {
    auto conn = std::make_unique<db::Connection>();
    try {
        conn->openEmbedded(file, create);
    } catch (const MirlError& e) {
        fail(imerr::ServerFailed, QStringLiteral("The server file %1 cannot be opened: %2").arg(file, e.description()));
    }
    return conn;
}

// A text as stored: never NULL.
QVariant txt(const QString& s) {
    // Every text column is NOT NULL, so a null string goes in as an empty one.
    return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s);
}

template <class F>
auto guarded(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const MirlError& e) {
        if (e.number() <= imerr::ServerNotFound && e.number() >= imerr::ServerFailed)
            throw;
        fail(imerr::ServerFailed, e.description());
    }
}

void eachRow(db::Connection& c, const QString& sql, const QVariantList& values,
             const std::function<void(const QVariantList&)>& take) {
    // The callback returns true for every row.
    c.forEachRow(sql, values, [&](const QVariantList& row) {
        take(row);
        return true;
    });
}

class DirDatabase final : public StorageDatabase {
public:
    DirDatabase(QString server, QString name, QString file)
        : StorageDatabase(std::move(server), std::move(name)), file_(std::move(file)) {}

    // Reads the fields, the class tree with its required attributes, the document types and the
    // custom values over one connection.
    DatabaseContent catalog() override {
        return guarded([&] {
            DatabaseContent content;
            content.name = name();
            const auto held = open();
            db::Connection& c = *held;
            eachRow(c, QStringLiteral("SELECT id, display FROM fields ORDER BY pos"), {},
                    [&](const QVariantList& r) { content.fields.append(FieldInfo{r[0].toString(), r[1].toString()}); });
            QMap<qint64, ClassDefinition> byId;
            // Class ids in id order with their parent, 0 for a class that has none.
            QList<std::pair<qint64, qint64>> order; // (id, parent)
            eachRow(c,
                    QStringLiteral("SELECT id, parent, name, description, defsecurity, subclassrequired "
                                   "FROM classes ORDER BY id"),
                    {}, [&](const QVariantList& r) {
                        ClassDefinition cs{r[2].toString(), r[3].toString(), r[4].toInt(), r[5].toInt() != 0, {}, {}};
                        byId.insert(r[0].toLongLong(), cs);
                        // A NULL parent becomes 0, the mark of a top-level class.
                        order.append({r[0].toLongLong(), r[1].isNull() ? 0 : r[1].toLongLong()});
                    });
            eachRow(c, QStringLiteral("SELECT class, attr FROM required"), {}, [&](const QVariantList& r) {
                auto it = byId.find(r[0].toLongLong());
                // Required attributes of a class id that has no row are dropped.
                if (it != byId.end())
                    it->required.insert(r[1].toInt());
            });
            // Each class whose parent exists is appended to that parent's subclasses in id order;
            // a class whose parent id has no row ends up in neither list.
            for (const auto& [id, parent] : order)
                if (parent != 0 && byId.contains(parent))
                    byId[parent].subclasses.append(byId.value(id));
            // Only classes with parent 0 are top level; they are copied after the subclasses have
            // been attached.
            for (const auto& [id, parent] : order)
                if (parent == 0)
                    content.classes.append(byId.value(id));
            eachRow(c, QStringLiteral("SELECT name, description, extension FROM types ORDER BY pos"), {},
                    [&](const QVariantList& r) {
                        content.types.append(DocumentType{r[0].toString(), r[1].toString(), r[2].toString()});
                    });
            eachRow(c, QStringLiteral("SELECT attr, name, description FROM customs ORDER BY pos"), {},
                    [&](const QVariantList& r) {
                        content.customs.append(CustomValue{r[0].toInt(), Entry{r[1].toString(), r[2].toString()}});
                    });
            return content;
        });
    }

    QList<UserAccount> users() override;

    QList<FolderRow> childFolders(qint64 parent) override {
        return guarded([&] {
            // Top-level folders are stored with parent 0, as addFolders and create() write them.
            QList<FolderRow> out;
            eachRow(*open(), QStringLiteral("SELECT id, name, description FROM folders WHERE parent = ? ORDER BY id"),
                    {parent}, [&](const QVariantList& r) {
                        out.append(FolderRow{r[0].toLongLong(), r[1].toString(), r[2].toString()});
                    });
            return out;
        });
    }

    std::optional<FolderRow> folderRow(qint64 id) override {
        // An empty optional when no folder has that id.
        return guarded([&]() -> std::optional<FolderRow> {
            std::optional<FolderRow> out;
            eachRow(*open(), QStringLiteral("SELECT id, name, description FROM folders WHERE id = ?"), {id},
                    [&](const QVariantList& r) {
                        out = FolderRow{r[0].toLongLong(), r[1].toString(), r[2].toString()};
                    });
            return out;
        });
    }

    FolderRow createFolder(qint64 parent, const QString& name, const QString& description, int code) override {
        return guarded([&] {
            try {
                // UNIQUE(parent, name) rejects a second folder of the same name under one parent;
                // `code` is stored as the folder's security.
                const qint64 id = open()->insertReturningId(
                    QStringLiteral("INSERT INTO folders(parent, name, description, security) VALUES (?, ?, ?, ?)"),
                    {parent, txt(name), txt(description), code}, QStringLiteral("id"));
                // Returns the name and description as given, not as txt() stored them.
                return FolderRow{id, name, description};
            } catch (const MirlError& e) {
                // Another station made a folder of that name first.
                fail(imerr::FolderFailed, QStringLiteral("The folder \"%1\" cannot be made: %2").arg(name, e.description()));
            }
        });
    }

    void fileDocument(qint64 folder, qint64 document) override {
        guarded([&] {
            const auto held = open();
            db::Connection& c = *held;
            // Only the document is checked; the folder id is written as given.
            if (c.scalar(QStringLiteral("SELECT num FROM documents WHERE num = ?"), {document}).isNull())
                fail(imerr::ObjectNotFound, QStringLiteral("The document %1 does not exist.").arg(document));
            // With UNIQUE(folder, num), filing the same document in the same folder again is a
            // no-op.
            c.exec(QStringLiteral("INSERT OR IGNORE INTO filed(folder, num) VALUES (?, ?)"), {folder, document});
        });
    }

    StoredDocument store(const QMap<int, QString>& attributes, int code, const QString& path) override {
        // Makes the files folder, inserts the document row to get its number, copies the file
        // under a name made from that number, then sets the name and the attributes and commits. A
        // failure after the copy removes the copy and the transaction is not committed.
        return guarded([&] {
            const auto held = open();
            db::Connection& c = *held;
            const QString dir = filesDir(file_);
            // What is stored takes the group and bits of the servers' root
            // (<root>/<server>/databases/<database>.sqlite), as the site set
            // it up, whoever uploads it.
            filemodes::addSharedTree(
                QDir::cleanPath(QFileInfo(file_).absolutePath() + QStringLiteral("/../..")));
            if (!filemodes::makePath(dir))
                fail(imerr::FileFailed, QStringLiteral("The folder %1 cannot be made.").arg(dir));
            // An extension is kept only if it is 1 to 10 ASCII letters or digits.
            static const QRegularExpression safeExt(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
            const QString ext = QFileInfo(path).suffix();

            db::Transaction txn(c);
            StoredDocument d;
            d.attributes = attributes;
            d.security = code;
            d.originalName = QFileInfo(path).fileName();
            // Inserted with an empty file name first, because the stored name is made from the
            // number this returns.
            d.number = c.insertReturningId(
                QStringLiteral("INSERT INTO documents(security, file, original, created) VALUES (?, '', ?, ?)"),
                {code, txt(d.originalName), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
                QStringLiteral("num"));
            // Number 42 with "Report.PDF" gives "00000042.pdf"; with "notes.tar~" it gives
            // "00000042" and no extension.
            const QString name = QStringLiteral("%1").arg(d.number, 8, 10, QLatin1Char('0')) +
                                 (safeExt.match(ext).hasMatch() ? QLatin1Char('.') + ext.toLower() : QString());
            d.file = QDir(dir).filePath(name);
            // copyNew never replaces a file, so a file already holding that name makes the store
            // fail.
            if (!copyNew(path, d.file))
                fail(imerr::FileFailed, QStringLiteral("The file \"%1\" cannot be stored.").arg(path));
            try {
                c.exec(QStringLiteral("UPDATE documents SET file = ? WHERE num = ?"), {name, d.number});
                QList<QVariantList> rows;
                for (auto it = attributes.begin(); it != attributes.end(); ++it)
                    rows.append({d.number, it.key(), txt(it.value())});
                c.execMany(QStringLiteral("INSERT INTO attributes(num, attr, value) VALUES (?, ?, ?)"), rows);
                txn.commit();
            } catch (...) {
                // The copy goes and the error is raised again; the transaction has not been
                // committed.
                QFile::remove(d.file);
                throw;
            }
            return d;
        });
    }

private:
    // A connection for one operation: none stays open between calls, so an
    // object kept by the connector holds no file open (nor a database
    // connection alive until the library's state goes at exit).
    std::unique_ptr<db::Connection> open() const {
        // Checked first so a database whose file was removed reports ObjectNotFound rather than
        // the ServerFailed of openFile.
        if (!QFileInfo::exists(file_))
            fail(imerr::ObjectNotFound, QStringLiteral("The database %1 no longer exists.").arg(name()));
        return openFile(file_);
    }

    QString file_;
};

// The users of server.sqlite in the given server directory, in the order they were added.
QList<UserAccount> readUsers(const QString& serverDirectory) {
    return guarded([&] {
        QList<UserAccount> out;
        auto c = openFile(QDir(serverDirectory).filePath(QLatin1String(kServerFile)));
        eachRow(*c, QStringLiteral("SELECT userid, pwhash, osaccount, fullname FROM users ORDER BY pos"), {},
                [&](const QVariantList& r) {
                    out.append(UserAccount{r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString()});
                });
        return out;
    });
}

class DirSession final : public detail::StorageSession {
public:
    DirSession(QString root, const QString& server) : StorageSession(server), root_(std::move(root)) {}

    bool serverExists() override {
        // The directory alone is not enough: server.sqlite must be a regular file in it.
        const QString file = QDir(serverDir(root_, serverName())).filePath(QLatin1String(kServerFile));
        if (QFileInfo(file).isFile()) return true;
        // The user sees only that the server cannot be found; the log says where it was looked for.
        qCWarning(lcServer).noquote()
            << QStringLiteral("no server \"%1\" in %2 (no %3; MirlDocServer makes one, "
                              "MIRL_IMANAGE_ROOT names another folder)")
                   .arg(serverName(), root_, file);
        return false;
    }
    QList<UserAccount> serverUsers() override { return readUsers(serverDir(root_, serverName())); }
    bool passwordMatches(const UserAccount& user, const QString& password) override {
        // user.password holds the Argon2id hash written by create(), not the password itself.
        return password::argon2idVerify(password, user.password);
    }
    QList<std::shared_ptr<Database>> openDatabases() override {
        return guarded([&] {
            QList<std::shared_ptr<Database>> out;
            const QString dir = serverDir(root_, serverName());
            // Passed on as the databases' server name, so an id uses the directory's letter case
            // whatever case the user typed.
            const QString canonical = QFileInfo(dir).fileName(); // identifiers use the server's own case
            auto c = openFile(QDir(dir).filePath(QLatin1String(kServerFile)));
            eachRow(*c, QStringLiteral("SELECT name FROM databases ORDER BY pos"), {}, [&](const QVariantList& r) {
                const QString name = r[0].toString();
                const QString file = databaseFile(root_, serverName(), name);
                // A listed database that fails validName or has no file is left out without an
                // error.
                if (detail::validName(name) && QFileInfo(file).isFile())
                    out.append(std::make_shared<DirDatabase>(canonical, name, file));
            });
            return out;
        });
    }

private:
    QString root_;
};

QList<UserAccount> DirDatabase::users() {
    // The database file lives in "<server>/databases".
    return readUsers(QFileInfo(file_).dir().absoluteFilePath(QStringLiteral("..")));
}

class DirManager final : public detail::StorageSessionManager {
public:
    // Each server name asked for gets a new DirSession over the same root.
    explicit DirManager(const QString& root)
        : StorageSessionManager([root](const QString& server) { return std::make_shared<DirSession>(root, server); }) {}
};

// Depth first: each folder is inserted before its subfolders so they can take its id as their
// parent; all take the Inherit security.
void addFolders(db::Connection& c, qint64 parent, const QList<FolderDefinition>& list) {
    for (const FolderDefinition& f : list) {
        const qint64 id =
            c.insertReturningId(QStringLiteral("INSERT INTO folders(parent, name, description, security) "
                                               "VALUES (?, ?, ?, ?)"),
                                {parent, txt(f.name), txt(f.description), security::Inherit}, QStringLiteral("id"));
        addFolders(c, id, f.subFolders);
    }
}

// Top-level classes get a NULL parent, which catalog() reads back as 0.
void addClasses(db::Connection& c, const QVariant& parent, const QList<ClassDefinition>& list) {
    for (const ClassDefinition& cs : list) {
        const qint64 id = c.insertReturningId(
            QStringLiteral("INSERT INTO classes(parent, name, description, defsecurity, subclassrequired) "
                           "VALUES (?, ?, ?, ?, ?)"),
            {parent, txt(cs.name), txt(cs.description), cs.defaultSecurity, cs.subclassRequired ? 1 : 0}, QStringLiteral("id"));
        for (int a : cs.required)
            c.exec(QStringLiteral("INSERT INTO required(class, attr) VALUES (?, ?)"), {id, a});
        addClasses(c, id, cs.subclasses);
    }
}

// The `pos INTEGER PRIMARY KEY` columns number rows as they are inserted, and the ORDER BY pos
// reads return them in that order.
const char* const kDatabaseSchema[] = {
    "CREATE TABLE fields(pos INTEGER PRIMARY KEY, id TEXT NOT NULL, display TEXT NOT NULL)",
    "CREATE TABLE classes(id INTEGER PRIMARY KEY, parent INTEGER, name TEXT NOT NULL, description TEXT NOT NULL, "
    "defsecurity INTEGER NOT NULL, subclassrequired INTEGER NOT NULL)",
    "CREATE TABLE required(class INTEGER NOT NULL, attr INTEGER NOT NULL, PRIMARY KEY(class, attr))",
    "CREATE TABLE types(pos INTEGER PRIMARY KEY, name TEXT NOT NULL, description TEXT NOT NULL, "
    "extension TEXT NOT NULL)",
    "CREATE TABLE customs(pos INTEGER PRIMARY KEY, attr INTEGER NOT NULL, name TEXT NOT NULL, "
    "description TEXT NOT NULL)",
    "CREATE TABLE folders(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL, "
    "description TEXT NOT NULL, security INTEGER NOT NULL, UNIQUE(parent, name))",
    "CREATE TABLE documents(num INTEGER PRIMARY KEY, security INTEGER NOT NULL, file TEXT NOT NULL, "
    "original TEXT NOT NULL, created TEXT NOT NULL)",
    "CREATE TABLE attributes(num INTEGER NOT NULL, attr INTEGER NOT NULL, value TEXT NOT NULL, "
    "PRIMARY KEY(num, attr))",
    "CREATE TABLE filed(seq INTEGER PRIMARY KEY, folder INTEGER NOT NULL, num INTEGER NOT NULL, "
    "UNIQUE(folder, num))",
};

void createDatabase(const QString& file, const DatabaseContent& content) {
    auto c = openFile(file, true);
    // The whole database is written in one transaction that is committed only after every insert
    // succeeded.
    db::Transaction txn(*c);
    for (const char* sql : kDatabaseSchema)
        c->exec(QLatin1String(sql));
    for (const FieldInfo& f : content.fields)
        c->exec(QStringLiteral("INSERT INTO fields(id, display) VALUES (?, ?)"), {txt(f.id), txt(f.displayName)});
    addClasses(*c, QVariant(), content.classes);
    for (const DocumentType& t : content.types)
        c->exec(QStringLiteral("INSERT INTO types(name, description, extension) VALUES (?, ?, ?)"),
                {txt(t.name), txt(t.description), txt(t.extension)});
    for (const CustomValue& cu : content.customs)
        c->exec(QStringLiteral("INSERT INTO customs(attr, name, description) VALUES (?, ?, ?)"),
                {cu.attribute, txt(cu.value.name), txt(cu.value.description)});
    addFolders(*c, 0, content.folders);
    txn.commit();
}

} // namespace

QString defaultRoot() {
    // A non-empty MIRL_IMANAGE_ROOT wins; otherwise a fixed folder below the user's generic data
    // location is used.
    const QString env = qEnvironmentVariable("MIRL_IMANAGE_ROOT");
    if (!env.isEmpty())
        return env;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Mirl 2004/iManage"));
}

std::shared_ptr<SessionManager> sessionManager(const QString& root) {
    return std::make_shared<DirManager>(root);
}

void create(const QString& root, const ServerContent& content) {
    // Every name is checked before anything is made on disk.
    if (!detail::validName(content.name))
        fail(imerr::ServerFailed, QStringLiteral("\"%1\" cannot be a server name.").arg(content.name));
    for (const DatabaseContent& d : content.databases)
        if (!detail::validName(d.name))
            fail(imerr::ServerFailed, QStringLiteral("\"%1\" cannot be a database name.").arg(d.name));
    const QString dir = serverDir(root, content.name);
    // serverDir finds a directory of another letter case too, so a name differing only in case
    // counts as existing.
    if (QFileInfo::exists(dir))
        fail(imerr::ServerFailed, QStringLiteral("The server %1 exists already.").arg(content.name));
    // Makes the server directory and its databases folder in one call.
    if (!QDir().mkpath(QDir(dir).filePath(QStringLiteral("databases"))))
        fail(imerr::ServerFailed, QStringLiteral("The folder %1 cannot be made.").arg(dir));

    guarded([&] {
        // The database files come before server.sqlite, so a failure partway leaves a directory
        // without server.sqlite, which serverExists() does not count as a server.
        for (const DatabaseContent& d : content.databases) {
            const QString file = databaseFile(root, content.name, d.name);
            createDatabase(file, d);
            // Made now, with the server's own folders, rather than by the
            // first upload under that account's umask.
            if (!QDir().mkpath(filesDir(file)))
                fail(imerr::ServerFailed, QStringLiteral("The folder %1 cannot be made.").arg(filesDir(file)));
        }
        auto c = openFile(QDir(dir).filePath(QLatin1String(kServerFile)), true);
        db::Transaction txn(*c);
        // COLLATE NOCASE with UNIQUE rejects two user ids, or two database names, that differ only
        // in case.
        c->exec(QStringLiteral("CREATE TABLE users(pos INTEGER PRIMARY KEY, userid TEXT NOT NULL UNIQUE COLLATE NOCASE, "
                               "pwhash TEXT NOT NULL, osaccount TEXT NOT NULL, fullname TEXT NOT NULL)"));
        c->exec(QStringLiteral("CREATE TABLE databases(pos INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE)"));
        for (const UserAccount& u : content.users)
            c->exec(QStringLiteral("INSERT INTO users(userid, pwhash, osaccount, fullname) VALUES (?, ?, ?, ?)"),
                    {txt(u.id), password::argon2idHash(u.password), txt(u.osAccount), txt(u.fullName)});
        for (const DatabaseContent& d : content.databases)
            c->exec(QStringLiteral("INSERT INTO databases(name) VALUES (?)"), {txt(d.name)});
        txn.commit();
    });
}

QList<StoredDocument> documents(const QString& root, const QString& server, const QString& database) {
    // Reads the documents in number order, then attaches attributes and filings through `index`,
    // which maps a document number to its place in `out`; rows naming an unknown number are
    // ignored.
    return guarded([&] {
        const QString file = databaseFile(root, server, database);
        auto c = openFile(file);
        QList<StoredDocument> out;
        QMap<qint64, int> index;
        eachRow(*c, QStringLiteral("SELECT num, security, file, original FROM documents ORDER BY num"), {},
                [&](const QVariantList& r) {
                    StoredDocument d;
                    d.number = r[0].toLongLong();
                    d.security = r[1].toInt();
                    // The file column holds only the stored name; the path is rebuilt from the
                    // database's files folder.
                    d.file = QDir(filesDir(file)).filePath(r[2].toString());
                    d.originalName = r[3].toString();
                    index.insert(d.number, int(out.size()));
                    out.append(d);
                });
        eachRow(*c, QStringLiteral("SELECT num, attr, value FROM attributes"), {}, [&](const QVariantList& r) {
            if (index.contains(r[0].toLongLong()))
                out[index.value(r[0].toLongLong())].attributes.insert(r[1].toInt(), r[2].toString());
        });
        eachRow(*c, QStringLiteral("SELECT num, folder FROM filed ORDER BY seq"), {}, [&](const QVariantList& r) {
            if (index.contains(r[0].toLongLong()))
                out[index.value(r[0].toLongLong())].folderIds.append(
                    detail::makeId(server, database, QLatin1Char('F'), r[1].toLongLong()));
        });
        return out;
    });
}

} // namespace dirserver

} // namespace mirl::imanage
