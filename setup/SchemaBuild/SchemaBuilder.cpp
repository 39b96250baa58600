/*
 * Implements the Schema Build Utility's steps on top of the SchemaServer functions. ListAllServers
 * checks for the driver and keeps the data source names, which serverConnectionString later uses
 * to tell a data source from a host. The server connection is made lazily by server() and replaced
 * or dropped by freshServer() and releaseServer(); AddDB() and accountsToMake() use it.
 * accountsToMake() and SchemaBuild() also each open their own connection on the chosen database.
 * Failures caught here become Outcomes named after the step that failed.
 */
#include "setup/SchemaBuild/SchemaBuilder.h"

#include "core/accounts/PasswordHash.h"
#include "core/store/ArchiveRoots.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/Schema.h"
#include "setup/SchemaBuild/SchemaServer.h"

#include <QRandomGenerator>

namespace mirl::setup {
namespace {

// Builds the MirlError that the catch blocks below report, through currentError with the source
// SchemaBuild.
MirlError schemaBuilderFailure() {
    return currentError(QStringLiteral("SchemaBuild"), QStringLiteral("Unknown error."));
}

} // namespace

const QString SchemaBuilder::kAdminName = QStringLiteral("mirluser");

SchemaBuilder::SchemaBuilder() = default;
SchemaBuilder::~SchemaBuilder() = default;

db::Connection& SchemaBuilder::server() {
    // Created on first use, so a call made before any log-in still gets a connection object.
    if (!server_) server_ = std::make_unique<db::Connection>();
    return *server_;
}

void SchemaBuilder::freshServer() {
    server_ = std::make_unique<db::Connection>();
}

void SchemaBuilder::releaseServer() {
    server_.reset();
}

core::Result<std::optional<QStringList>> SchemaBuilder::ListAllServers(const QStringList& drivers,
                                                                       const std::function<QStringList()>& dataSources) {
    // Without the driver the result is nullopt plus a stopped information box. A failure below
    // gives an empty list instead.
    if (!postgresDriverInstalled(drivers))
        return {std::nullopt, core::Outcome::stopped(
                                  {QStringLiteral("In order to run the Schema Build Utiltity, the PostgreSQL ODBC driver "
                                                  "needs to be installed on this workstation."),
                                   ui::vbOKOnly | ui::vbInformation})};
    try {
        // Stored only once dataSources() returns; if it throws, the names from an earlier call
        // stay.
        dataSources_ = dataSources();
        return {listServers(dataSources_), {}};
    } catch (...) {
        return {QStringList(), core::Outcome::failed(QStringLiteral("ListAllServers"), schemaBuilderFailure(),
                                                     core::Outcome::Form::SourceNumberDescription)};
    }
}

QString SchemaBuilder::serverConnectionString(const QString& server, const QString& database, const QString& login,
                                              const QString& password) const {
    db::ConnectionFields f = serverFields(server, dataSources_, login, password);
    // An explicit database wins. A plain server defaults to postgres, while a data source keeps
    // whatever database its fields already hold.
    if (!database.isEmpty())
        f.database = database;
    else if (f.kind == db::ConnectionFields::Kind::Server)
        f.database = QStringLiteral("postgres");
    return f.build();
}

QStringList SchemaBuilder::AddDB() {
    return serverDatabases(server());
}

SchemaBuilder::NewAccounts SchemaBuilder::accountsToMake(const QString& database, const QString& loginRole) {
    NewAccounts out;
    // The login role is looked up on the server connection, and the seed administrator in the
    // target database.
    out.login = !db::schema::loginExists(server(), loginRole);
    db::Connection target;
    target.open(database);
    out.admin = !accountExists(target, kAdminName);
    return out;
}

core::Outcome SchemaBuilder::SchemaBuild(const QString& database, const QString& adminPassword,
                                         const QString& loginRole, const QString& loginPassword) {
    try {
        db::Connection target;
        target.open(database);
        db::schema::BuildOptions options;
        // An account that exists keeps its password; should it vanish
        // meanwhile, the new one is locked until an administrator sets one.
        options.adminPasswordHash =
            adminPassword.isEmpty() ? db::schema::kLockedPassword : core::hashPassword(adminPassword);
        options.loginName = loginRole;
        options.loginPassword = loginPassword;
        // Earlier archived rows vouch for no folder: only those the
        // installation allows are recorded as archive roots.
        options.archiveRootAllowed = core::archiveRootAdmission(QString());
        // Any throw from open() through close() is reported as a failed SchemaBuild Outcome.
        db::schema::build(target, options);
        target.close();
    } catch (...) {
        return core::Outcome::failed(QStringLiteral("SchemaBuild"), schemaBuilderFailure());
    }
    // Success is also told to the user, as a stopped information box.
    core::Outcome told;
    told.add(core::Outcome::stopped({QStringLiteral("Tables created successfully."), ui::vbOKOnly | ui::vbInformation}));
    return told;
}

// Four 32-bit values from the system generator, each written as 8 hex digits padded with zeros on
// the left. A value of 0xabc becomes 00000abc, giving 32 digits in all.
QString SchemaBuilder::unguessable() {
    QString out;
    for (int i = 0; i < 4; ++i)
        out += QString::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, QLatin1Char('0'));
    return out;
}

} // namespace mirl::setup
