#pragma once
// What the directory server and the in-memory fake share: the session list,
// the session manager's lookup by identifier, log-in rules, the searches over
// a database's catalog, the profile check of an import, folders and
// documents over a small storage interface each back end implements.

#include "platform/imanage/ImObjects.h"
#include "imserver/ServerContent.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mirl::imanage::detail {

// Object identifiers: "<server>:<database>:F<n>" for a folder (F0 is the
// top folder), "<server>:<database>:D<n>" for a document. Server and
// database names never hold ':' (validName).
struct ObjectKey {
    QString server;
    QString database;
    QChar kind;
    qint64 number = 0;
};
QString makeId(const QString& server, const QString& database, QChar kind, qint64 number);
std::optional<ObjectKey> parseId(const QString& id);

// Server and database names: letters, digits, blanks, '.', '-', '_'; not
// starting with '.' or a blank; 1 to 64 characters. They become file names.
bool validName(const QString& name);

[[noreturn]] void fail(long number, const QString& description);

// The operating-system account running the program (getpwuid of the
// effective user), "" when the system has no entry for it.
QString currentAccount();

class StorageDatabase;

class StorageFolder final : public Folder {
public:
    StorageFolder(std::shared_ptr<StorageDatabase> db, qint64 id, QString name, QString description);
    QString name() const override { return name_; }
    QString description() const override { return description_; }
    QString objectId() const override;
    QList<std::shared_ptr<Folder>> subFolders() override;
    std::shared_ptr<Folder> addNewFolder(const QString& name, const QString& description,
                                         int securityCode) override;
    void addDocument(const Document& doc) override;

private:
    std::shared_ptr<StorageDatabase> db_;
    qint64 id_;
    QString name_;
    QString description_;
};

// A database over its back end's storage.
class StorageDatabase : public Database, public std::enable_shared_from_this<StorageDatabase> {
public:
    struct FolderRow {
        qint64 id = 0;
        QString name;
        QString description;
    };

    StorageDatabase(QString server, QString name);

    // Storage of the back end.
    virtual DatabaseContent catalog() = 0; // fields, classes, types, customs
    virtual QList<UserAccount> users() = 0;
    virtual QList<FolderRow> childFolders(qint64 parent) = 0; // 0: top level
    virtual std::optional<FolderRow> folderRow(qint64 id) = 0;
    virtual FolderRow createFolder(qint64 parent, const QString& name, const QString& description,
                                   int securityCode) = 0;
    virtual void fileDocument(qint64 folder, qint64 document) = 0; // ObjectNotFound for an unknown document
    // Stores the file and the profile; returns the row with its new number.
    virtual StoredDocument store(const QMap<int, QString>& attributes, int securityCode, const QString& path) = 0;
    // Called first in every operation (the fake forces failures here).
    virtual void checkpoint(const char* operation);

    const QString& server() const { return server_; }
    std::shared_ptr<Folder> folder(qint64 id); // ObjectNotFound
    // Checks the profile and the file, then stores it.
    virtual std::shared_ptr<Document> importDocument(const QMap<int, QString>& attributes, const QString& path);

    QString name() const override { return name_; }
    std::shared_ptr<Document> newDocument() override;
    QList<Entry> searchUsers(const QString& pattern) override;
    QList<std::shared_ptr<DocumentClass>> searchClasses(const QString& pattern) override;
    QList<DocumentType> searchTypes(const QString& pattern) override;
    QList<Entry> searchCustoms(const QString& pattern, int attribute) override;
    QList<FieldInfo> fieldList() override;
    std::shared_ptr<Folder> topFolder() override;
    std::optional<DocumentType> documentTypeFromPath(const QString& path) override;

private:
    QString server_;
    QString name_;
};

// A session over its back end.
class StorageSession : public Session {
public:
    explicit StorageSession(QString serverName) : serverName_(std::move(serverName)) {}

    virtual bool serverExists() = 0;
    virtual QList<UserAccount> serverUsers() = 0;
    virtual bool passwordMatches(const UserAccount& user, const QString& password) = 0;
    virtual QList<std::shared_ptr<Database>> openDatabases() = 0;
    virtual QString osAccount() { return currentAccount(); }
    virtual void checkpoint(const char* operation);

    QString serverName() const override { return serverName_; }
    QString userId() const override { return userId_; }
    bool connected() const override { return connected_; }
    QList<std::shared_ptr<Database>> databases() override;
    void login(const QString& user, const QString& password) override;
    void trustedLogin() override;
    void logout();

protected:
    // Set true by a log-in; the fake may leave a session unconnected.
    virtual bool connectAfterLogin() { return true; }

private:
    void requireServer();
    QString serverName_;
    QString userId_;
    bool connected_ = false;
};

class SessionList final : public Sessions {
public:
    using Maker = std::function<std::shared_ptr<Session>(const QString& serverName)>;
    explicit SessionList(Maker make) : make_(std::move(make)) {}
    int count() const override { return int(list_.size()); }
    std::shared_ptr<Session> item(int position) const override;
    std::shared_ptr<Session> find(const QString& serverName) const override;
    int indexOf(const QString& serverName) const override;
    std::shared_ptr<Session> add(const QString& serverName) override;
    void remove(int position) override;
    void clear();
    const std::vector<std::shared_ptr<Session>>& all() const { return list_; }

private:
    Maker make_;
    std::vector<std::shared_ptr<Session>> list_;
};

class StorageSessionManager : public SessionManager {
public:
    explicit StorageSessionManager(SessionList::Maker make) : sessions_(std::move(make)) {}
    Sessions& sessions() override { return sessions_; }
    std::shared_ptr<Folder> objectById(const QString& id) override;
    void close() override;

protected:
    virtual void checkpoint(const char* operation);

private:
    SessionList sessions_;
};

} // namespace mirl::imanage::detail
