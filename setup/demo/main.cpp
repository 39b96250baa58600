// Makes a demo installation folder: db/Mirl.db (an embedded database with
// every table, its seed rows and a few folder and document fields),
// db/DSN.db (one data source naming it), Images/, and the setting that
// preselects that data source at log-in. The seed administrator "mirluser"
// gets the password given on the command line.
//
//   MirlDemoSetup <folder> <administrator password>
//
// Settings go where MIRL_MACHINE_CONFIG_DIR points, as for the programs. A
// folder that already holds db/Mirl.db is left as it is.

#include "cipher/PassPhrase.h"
#include "core/AppSettings.h"
#include "core/DSNStore.h"
#include "core/PasswordHash.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/Schema.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/settings/Registry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

using namespace mirl;

struct DemoField {
    const char* table;
    const char* definitions;
    const char* name;
    int type;
    const char* typeWord;
    int size;
};

// What a site would define first in the Field Manager.
const DemoField kFields[] = {
    {"tblMain", "tblFolderDefinitions", "CLIENT", db::type::VarChar, "Text", 50},
    {"tblMain", "tblFolderDefinitions", "MATTER", db::type::VarChar, "Text", 50},
    {"tblDocuments", "tblDocDefinitions", "TITLE", db::type::VarChar, "Text", 100},
    {"tblDocuments", "tblDocDefinitions", "DATED", db::type::Date, "Date/Time", 8},
};

void say(const QString& text) {
    std::fprintf(stdout, "%s\n", qPrintable(text));
}

void makeDatabase(const QString& file, const QString& password) {
    db::schema::BuildOptions options;
    options.adminPasswordHash = core::hashPassword(password);
    db::Connection conn;
    db::schema::createEmbedded(conn, file, options);
    const db::SqlDialect& d = conn.dialect();
    db::Transaction t(conn);
    // Own log-in, as the schema upgrade sets up an embedded database.
    conn.exec(
        QStringLiteral("INSERT INTO tblAuth (AuthMode, AuthDom, AuthUser, AuthDate) VALUES (1, ?, ?, ?)"),
        {cipher::encipherStored(QString()), QStringLiteral("mirluser"),
         d.dateValue(QDateTime::currentDateTime())});
    for (const DemoField& f : kFields) {
        conn.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                      .arg(QLatin1String(f.table), d.fieldColumn(QLatin1String(f.name), f.type, f.size)));
        conn.exec(QStringLiteral("INSERT INTO %1 (FieldName, FieldType, FieldSize) VALUES (?, ?, ?)")
                      .arg(QLatin1String(f.definitions)),
                  {QLatin1String(f.name), QLatin1String(f.typeWord), f.size});
    }
    t.commit();
    conn.close();
}

void makeStore(const QString& root) {
    const QString path = core::DSNStorePath(root);
    if (!QFileInfo::exists(path) && !core::CreateDSNDB(path))
        throw MirlError(err::PathFileAccess, QStringLiteral("MirlDemoSetup"),
                        QStringLiteral("Cannot create %1").arg(path));
    core::DSNStore store(path);
    if (store.names().isEmpty()) store.addDefault(root);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 || args.at(2).isEmpty()) {
        std::fprintf(stderr, "usage: MirlDemoSetup <folder> <administrator password>\n");
        return 2;
    }
    const QString root = QDir(args.at(1)).absolutePath();
    const QString password = args.at(2);
    const QString database = root + QStringLiteral("/db/Mirl.db");
    try {
        if (QFileInfo::exists(database)) {
            say(QStringLiteral("The demo installation in %1 is already there.").arg(root));
            return 0;
        }
        for (const char* sub : {"db", "Images"})
            if (!QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub)))
                throw MirlError(err::PathNotFound, QStringLiteral("MirlDemoSetup"),
                                QStringLiteral("Cannot create %1/%2").arg(root, QLatin1String(sub)));
        makeDatabase(database, password);
        makeStore(root);
        const core::DSNEntry entry = core::DefaultDSN(root);
        if (!settings::Registry::set(settings::Hive::LocalMachine,
                                     core::SettingsRoot(QLatin1String(core::kFullEditionTitle)) +
                                         QStringLiteral("\\DataSettings"),
                                     QStringLiteral("DataSource"), entry.DSN))
            say(QStringLiteral("Note: the data source \"%1\" could not be preselected.").arg(entry.DSN));
        say(QStringLiteral("Made the demo installation in %1 (data source \"%2\").").arg(root, entry.DSN));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "MirlDemoSetup: %s\n", e.what());
        // Half a demo would be taken for a whole one at the next start.
        QFile::remove(database);
        return 1;
    }
}
