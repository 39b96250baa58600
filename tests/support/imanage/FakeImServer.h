#pragma once
// An in-memory document-management server for tests: servers built from
// ServerContent values, session managers over them, imported documents kept for
// inspection, and failures forced per operation.
//
//   auto fake = std::make_shared<FakeImServer>();
//   fake->addServer(exampleServer("IMSERVER", "tester"));
//   setSessionManagerFactory(fake->factory());
//   ...
//   fake->failNext("importFile", imerr::ProfileRefused, "refused");
//   fake->documents("IMSERVER", "MAIN");
//
// Operation names for failNext/returnNothing: the interface's function names
// ("login", "trustedLogin", "databases", "fieldList", "topFolder",
// "subFolders", "addNewFolder", "addDocument", "importFile", "objectById",
// "searchUsers", "searchClasses", "searchTypes", "searchCustoms",
// "documentTypeFromPath", "newDocument").

#include "imserver/SessionManagers.h"
#include "platform/imanage/ImObjects.h"
#include "imserver/ServerContent.h"

#include <QHash>
#include <QString>

#include <memory>

namespace mirl::imanage {

class FakeImServer : public std::enable_shared_from_this<FakeImServer> {
public:
    FakeImServer();
    ~FakeImServer();

    // Adds (or replaces) a server, its users and databases with their folders.
    void addServer(const ServerContent& content);

    // A new session manager over these servers; factory() makes one per call.
    std::shared_ptr<SessionManager> sessionManager();
    SessionManagerFactory factory();

    // The next `times` calls of `operation` throw MirlError(number, description).
    void failNext(const QString& operation, long number, const QString& description, int times = 1);
    // The next call of importFile gives no document back (and stores nothing).
    void importReturnsNothing();
    // Log-ins succeed without the session reporting itself connected.
    void setConnectAfterLogin(bool connect);
    // The account a trusted log-in maps (default: the account running the tests).
    void setOsAccount(const QString& account);

    // What a database holds.
    QList<StoredDocument> documents(const QString& server, const QString& database) const;
    // Names of the folder's sub-folders ("" = the top level), in order.
    QStringList folderNames(const QString& server, const QString& database, const QString& folderId = {}) const;
    // Identifier of the folder at a path of names ("Clients/Acme"); "" when missing.
    QString folderId(const QString& server, const QString& database, const QString& path) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace mirl::imanage
