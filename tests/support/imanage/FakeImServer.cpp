/*
 * Simulates iManage servers in memory for tests. FakeImServer owns one shared State, and every
 * manager, session and database it hands out holds that same State, so servers added and failures
 * queued later are seen by all of them. The classes here supply storage (servers, users, folder
 * rows, stored documents) to the detail::Storage base classes, and each checkpoint override defers
 * to State, which throws the next failure queued under that operation's name.
 */
#include "tests/support/imanage/FakeImServer.h"

#include "platform/base/MirlError.h"
#include "imserver/ServerBase.h"

#include <QFileInfo>
#include <QHash>

#include <deque>
#include <vector>

namespace mirl::imanage {

using detail::StorageDatabase;

namespace {

// Parent 0 means a top-level folder of the database.
struct FakeFolder {
    qint64 id = 0;
    qint64 parent = 0;
    QString name;
    QString description;
    int security = 0;
};

struct FakeDb {
    DatabaseContent catalog;
    std::vector<FakeFolder> folders;
    // Starts at 1, so folder number 0 stays free to mean the top level.
    qint64 nextFolder = 1;
    QList<StoredDocument> docs;
};

struct FakeSrv {
    QString name;
    QList<UserAccount> users;
    std::vector<std::shared_ptr<FakeDb>> databases;
};

struct Failure {
    long number;
    QString description;
};

} // namespace

struct FakeImServer::State {
    // Keys are lower-cased, so server names match without case; a second server of the same name
    // replaces the first.
    QHash<QString, FakeSrv> servers; // by lower-case name
    QHash<QString, std::deque<Failure>> failures;
    bool nothingNext = false;
    bool connect = true;
    QString osAccount = detail::currentAccount();

    // Failures for an operation are used first in, first out, one per call; the name must match
    // exactly, case included.
    void checkpoint(const char* operation) {
        auto it = failures.find(QLatin1String(operation));
        if (it == failures.end() || it->empty())
            return;
        const Failure f = it->front();
        it->pop_front();
        // Popped before the throw, so the next call passes unless more failures are queued.
        throw MirlError(f.number, QStringLiteral("iManage"), f.description);
    }
    // The pointer is into the hash and holds only until `servers` changes.
    FakeSrv* server(const QString& name) {
        auto it = servers.find(name.toLower());
        return it == servers.end() ? nullptr : &*it;
    }
    // The database name matches without case; the first match wins.
    std::shared_ptr<FakeDb> database(const QString& server, const QString& name) const {
        auto it = servers.find(server.toLower());
        if (it == servers.end())
            return nullptr;
        for (const auto& db : it->databases)
            if (db->catalog.name.compare(name, Qt::CaseInsensitive) == 0)
                return db;
        return nullptr;
    }
};

namespace {

// Depth-first, so a parent's number comes before its subfolders': A holding B, then C, gives A=1,
// B=2, C=3, all inheriting security.
void addFolders(FakeDb& db, qint64 parent, const QList<FolderDefinition>& list) {
    for (const FolderDefinition& f : list) {
        const qint64 id = db.nextFolder++;
        db.folders.push_back(FakeFolder{id, parent, f.name, f.description, security::Inherit});
        addFolders(db, id, f.subFolders);
    }
}

class FakeDatabase final : public StorageDatabase {
public:
    FakeDatabase(std::shared_ptr<FakeImServer::State> state, QString server, std::shared_ptr<FakeDb> db)
        : StorageDatabase(std::move(server), db->catalog.name), state_(std::move(state)), db_(std::move(db)) {}

    void checkpoint(const char* operation) override { state_->checkpoint(operation); }
    DatabaseContent catalog() override { return db_->catalog; }
    QList<UserAccount> users() override {
        // Read from the server at each call; empty when the server is not found.
        FakeSrv* s = state_->server(server());
        return s ? s->users : QList<UserAccount>();
    }
    QList<FolderRow> childFolders(qint64 parent) override {
        QList<FolderRow> out;
        for (const FakeFolder& f : db_->folders)
            if (f.parent == parent)
                out.append(FolderRow{f.id, f.name, f.description});
        return out;
    }
    std::optional<FolderRow> folderRow(qint64 id) override {
        for (const FakeFolder& f : db_->folders)
            if (f.id == id)
                return FolderRow{f.id, f.name, f.description};
        return std::nullopt;
    }
    // The parent and the name are not checked, so duplicates and folders under unknown parents are
    // both stored.
    FolderRow createFolder(qint64 parent, const QString& name, const QString& description, int code) override {
        const qint64 id = db_->nextFolder++;
        db_->folders.push_back(FakeFolder{id, parent, name, description, code});
        return FolderRow{id, name, description};
    }
    void fileDocument(qint64 folder, qint64 document) override {
        for (StoredDocument& d : db_->docs) {
            if (d.number == document) {
                // The folder's id joins server, database and folder number; a document already
                // filed there is not listed twice.
                const QString id = detail::makeId(server(), name(), QLatin1Char('F'), folder);
                if (!d.folderIds.contains(id))
                    d.folderIds.append(id);
                return;
            }
        }
        // A document number not stored in this database is reported as ObjectNotFound.
        detail::fail(imerr::ObjectNotFound, QStringLiteral("The document %1 does not exist.").arg(document));
    }
    StoredDocument store(const QMap<int, QString>& attributes, int code, const QString& path) override {
        StoredDocument d;
        // Numbers follow the count from 1000, so the first document is 1000 and the second 1001;
        // nothing is ever removed, so none repeats.
        d.number = db_->docs.size() + 1000;
        d.attributes = attributes;
        d.security = code;
        d.file = path;
        d.originalName = QFileInfo(path).fileName();
        db_->docs.append(d);
        return d;
    }
    std::shared_ptr<Document> importDocument(const QMap<int, QString>& attributes, const QString& path) override {
        // One-shot: only the next import, in any database, answers nothing, and the flag is then
        // cleared.
        if (state_->nothingNext) {
            state_->nothingNext = false;
            return nullptr;
        }
        return StorageDatabase::importDocument(attributes, path);
    }

private:
    std::shared_ptr<FakeImServer::State> state_;
    std::shared_ptr<FakeDb> db_;
};

class FakeSession final : public detail::StorageSession {
public:
    FakeSession(std::shared_ptr<FakeImServer::State> state, const QString& server)
        : StorageSession(server), state_(std::move(state)) {}

    void checkpoint(const char* operation) override { state_->checkpoint(operation); }
    bool serverExists() override { return state_->server(serverName()) != nullptr; }
    QList<UserAccount> serverUsers() override { return state_->server(serverName())->users; }
    bool passwordMatches(const UserAccount& user, const QString& password) override {
        return user.password == password;
    }
    // Each call wraps the shared FakeDb in fresh FakeDatabase objects, so stored folders and
    // documents outlive sessions; an unknown server gives an empty list.
    QList<std::shared_ptr<Database>> openDatabases() override {
        QList<std::shared_ptr<Database>> out;
        if (FakeSrv* s = state_->server(serverName()))
            for (const auto& db : s->databases)
                out.append(std::make_shared<FakeDatabase>(state_, s->name, db));
        return out;
    }
    QString osAccount() override { return state_->osAccount; }

protected:
    bool connectAfterLogin() override { return state_->connect; }

private:
    std::shared_ptr<FakeImServer::State> state_;
};

class FakeManager final : public detail::StorageSessionManager {
public:
    // The base gets a maker that builds one session per server name, each over this same State.
    explicit FakeManager(std::shared_ptr<FakeImServer::State> state)
        : StorageSessionManager([state](const QString& server) { return std::make_shared<FakeSession>(state, server); }),
          state_(std::move(state)) {}

protected:
    void checkpoint(const char* operation) override { state_->checkpoint(operation); }

private:
    std::shared_ptr<FakeImServer::State> state_;
};

} // namespace

FakeImServer::FakeImServer() : state_(std::make_shared<State>()) {}
FakeImServer::~FakeImServer() = default;

void FakeImServer::addServer(const ServerContent& content) {
    // The server's database list starts empty and is filled below.
    FakeSrv s{content.name, content.users, {}};
    for (const DatabaseContent& d : content.databases) {
        auto db = std::make_shared<FakeDb>();
        db->catalog = d;
        // Folders given at the database's top level get parent 0.
        addFolders(*db, 0, d.folders);
        s.databases.push_back(db);
    }
    state_->servers.insert(content.name.toLower(), std::move(s));
}

std::shared_ptr<SessionManager> FakeImServer::sessionManager() {
    return std::make_shared<FakeManager>(state_);
}

SessionManagerFactory FakeImServer::factory() {
    auto state = state_;
    // The lambda holds its own copy of the State pointer, so managers it makes later share and
    // keep alive the same State.
    return [state] { return std::shared_ptr<SessionManager>(std::make_shared<FakeManager>(state)); };
}

// `times` copies join the end of that operation's queue; zero or fewer queue nothing.
void FakeImServer::failNext(const QString& operation, long number, const QString& description, int times) {
    for (int i = 0; i < times; ++i)
        state_->failures[operation].push_back(Failure{number, description});
}

void FakeImServer::importReturnsNothing() {
    state_->nothingNext = true;
}

void FakeImServer::setConnectAfterLogin(bool connect) {
    state_->connect = connect;
}

void FakeImServer::setOsAccount(const QString& account) {
    state_->osAccount = account;
}

QList<StoredDocument> FakeImServer::documents(const QString& server, const QString& database) const {
    const auto db = state_->database(server, database);
    return db ? db->docs : QList<StoredDocument>();
}

QStringList FakeImServer::folderNames(const QString& server, const QString& database, const QString& folderId) const {
    QStringList out;
    const auto db = state_->database(server, database);
    if (!db)
        return out;
    qint64 parent = 0;
    // An empty folder id lists the top level; an id that does not parse gives an empty list, and
    // only its number is used.
    if (!folderId.isEmpty()) {
        const auto key = detail::parseId(folderId);
        if (!key)
            return out;
        parent = key->number;
    }
    for (const FakeFolder& f : db->folders)
        if (f.parent == parent)
            out.append(f.name);
    return out;
}

QString FakeImServer::folderId(const QString& server, const QString& database, const QString& path) const {
    const auto db = state_->database(server, database);
    if (!db)
        return {};
    qint64 parent = 0;
    // Empty parts are skipped, so "/A//B/" walks A then B, and an empty path gives the top level's
    // id; names match exactly, first match wins.
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        qint64 found = -1;
        for (const FakeFolder& f : db->folders)
            if (f.parent == parent && f.name == part) {
                found = f.id;
                break;
            }
        if (found < 0)
            return {};
        parent = found;
    }
    // The server lookup cannot be null here, since a database was found under that server.
    return detail::makeId(state_->server(server)->name, db->catalog.name, QLatin1Char('F'), parent);
}

} // namespace mirl::imanage
