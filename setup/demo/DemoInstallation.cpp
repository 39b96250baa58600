/*
 * Builds the demo installation in steps, each of which returns false when its work is already
 * there. makeDemoInstallation makes the image and database folders, the database through
 * makeDemoDatabase, and the data-source store with its default entry. makeDemoWorkFolders adds the
 * archive and batch folders and records them in that database, so it needs makeDemoInstallation to
 * have run on the same root. makeDemoScanSetup and makeDemoDocumentServer set up the scanner
 * settings and the example document server. Failures are thrown as MirlError.
 */
#include "setup/demo/DemoInstallation.h"

#include "cipher/PassPhrase.h"
#include "core/Outcome.h"
#include "core/accounts/PasswordHash.h"
#include "core/settings/AppSettings.h"
#include "core/settings/DSNStore.h"
#include "core/store/ArchiveRoots.h"
#include "imserver/DirServer.h"
#include "imserver/ServerContent.h"
#include "platform/base/Account.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/Schema.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/scanner/ScanSetup.h"
#include "platform/settings/Registry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mirl::demo {
namespace {

// One demo field: the table that gets the column, the definitions table that lists it, its name,
// database type, the type word written in the definitions row, and its size.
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

// Source put on every MirlError thrown here.
const QString kDemoInstallationSource = QStringLiteral("MirlDemoSetup");
const QString kDemoJob = QStringLiteral("Demo");

} // namespace

void makeDemoDatabase(const QString& file, const QString& adminPassword) {
    db::schema::BuildOptions options;
    // Schema creation is given only the hash of the administrator password.
    options.adminPasswordHash = core::hashPassword(adminPassword);
    db::Connection conn;
    db::schema::createEmbedded(conn, file, options);
    const db::SqlDialect& d = conn.dialect();
    // One timestamp, in the dialect's date form, serves every row made here.
    const QVariant now = d.dateValue(QDateTime::currentDateTime());
    // The rows and columns added after creation are committed together at the end.
    db::Transaction t(conn);
    // Own log-in, as the schema upgrade sets up an embedded database.
    conn.exec(
        QStringLiteral("INSERT INTO tblAuth (AuthMode, AuthDom, AuthUser, AuthDate) VALUES (1, ?, ?, ?)"),
        {cipher::encipherStored(QString()), QStringLiteral("mirluser"), now});
    // An ordinary group, so that an account the user manager makes starts
    // in a group that may log in: what an ordinary user of a document
    // system does (add, edit, scan, index, e-mail; printing needs no right).
    const qint64 users = conn.insertReturningId(
        QStringLiteral("INSERT INTO tblGrp (GrpName, GrpDesc, CreateDate) VALUES (?, ?, ?)"),
        {QLatin1String(kOrdinaryGroup), QStringLiteral("Add, edit, scan, index and e-mail documents"), now},
        QStringLiteral("GrpID"));
    // In column order the group gets add, edit, e-mail, scan and index, and no admin, archive,
    // delete or export right, nor any of DoDS through DoMV.
    conn.exec(QStringLiteral("INSERT INTO tblPerm (GrpID, DoAdmin, DoAdd, DoArch, DoDel, DoEdit, DoEmail, DoScan, "
                             "DoIndex, DoExp, DoDS, DoIM, DoSP, DoWF, DoMV) "
                             "VALUES (?, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0)"),
              {users});
    for (const DemoField& f : kFields) {
        // Each field becomes a real column, typed by the dialect from its type and size, and also
        // a definitions row; CLIENT, for example, becomes a 50-long column on tblMain and the row
        // ("CLIENT", "Text", 50) in tblFolderDefinitions.
        conn.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                      .arg(QLatin1String(f.table), d.fieldColumn(QLatin1String(f.name), f.type, f.size)));
        conn.exec(QStringLiteral("INSERT INTO %1 (FieldName, FieldType, FieldSize) VALUES (?, ?, ?)")
                      .arg(QLatin1String(f.definitions)),
                  {QLatin1String(f.name), QLatin1String(f.typeWord), f.size});
    }
    t.commit();
    conn.close();
}

bool makeDemoInstallation(const QString& root, const QString& adminPassword) {
    const QString database = root + QStringLiteral("/db/Mirl.db");
    // An existing database marks the installation as made; nothing else is checked.
    if (QFileInfo::exists(database)) return false;
    if (!QDir().mkpath(root + QStringLiteral("/Images")))
        throw MirlError(err::PathNotFound, kDemoInstallationSource,
                        QStringLiteral("Cannot create %1/Images").arg(root));
    // The folders are made before the try, so a failure leaves them in place and removes only the
    // database file.
    core::MakeDbFolder(root);
    try {
        makeDemoDatabase(database, adminPassword);
        const QString store = core::DSNStorePath(root);
        if (!QFileInfo::exists(store)) {
            const core::Result<bool> made = core::CreateDSNDB(store);
            // A false value means the store was not created; the store's own error, when one is
            // given, goes into the message.
            if (!made.value) {
                const MirlError* why = made.outcome.error();
                throw MirlError(
                    err::PathFileAccess, kDemoInstallationSource,
                    QStringLiteral("Cannot create %1: %2").arg(store, why ? why->description() : QString()));
            }
        }
        core::DSNStore dsn(store);
        // The default entry is written only into an empty store, so a store that already holds
        // entries keeps them.
        if (dsn.names().isEmpty()) dsn.addDefault(root);
    } catch (...) {
        // Half a demo would be taken for a whole one at the next start.
        QFile::remove(database);
        throw;
    }
    return true;
}

bool makeDemoWorkFolders(const QString& root) {
    const QString archive = root + QStringLiteral("/Archive");
    const QString batches = root + QStringLiteral("/Batches");
    // Both folders must exist to skip; with one missing, mkpath runs for both, accepting the one
    // already there, and the database is updated again.
    if (QFileInfo::exists(archive) && QFileInfo::exists(batches)) return false;
    for (const QString& folder : {archive, batches})
        if (!QDir().mkpath(folder))
            throw MirlError(err::PathNotFound, kDemoInstallationSource,
                            QStringLiteral("Cannot create %1").arg(folder));
    db::Connection conn;
    conn.openEmbedded(root + QStringLiteral("/db/Mirl.db"));
    db::Transaction t(conn);
    // The archive root is recorded in the same transaction as the job.
    core::recordArchiveRoot(conn, archive);
    // A demo copied here from another folder has its job, naming the batch
    // folder it had there.
    const QVariant job =
        conn.scalar(QStringLiteral("SELECT JobID FROM tblJobs WHERE JobName = ?"), {kDemoJob});
    if (!job.isNull())
        conn.exec(QStringLiteral("UPDATE tblJobs SET JobFolder = ? WHERE JobID = ?"), {batches, job});
    else
        conn.exec(
            QStringLiteral("INSERT INTO tblJobs (JobName, JobDesc, JobFolder, Threshold, UserID, StationID, "
                           "CreateDate, DocSep) VALUES (?, ?, ?, 0, ?, '', ?, 1)"),
            {kDemoJob, QStringLiteral("Scans and imports of the demo"), batches, QStringLiteral("mirluser"),
             conn.dialect().dateValue(QDateTime::currentDateTime())});
    t.commit();
    conn.close();
    return true;
}

bool makeDemoScanSetup() {
    // Any saved source counts as a choice and is kept.
    if (!scanner::ScanSetup::load().source.isEmpty()) return false;
    const scanner::ScanSetup setup{QStringLiteral("test:0"),
                                   {{QStringLiteral("mode"), QStringLiteral("Color")},
                                    {QStringLiteral("resolution"), 100},
                                    {QStringLiteral("test-picture"), QStringLiteral("Color pattern")}}};
    if (!setup.save())
        throw MirlError(err::PathFileAccess, kDemoInstallationSource,
                        QStringLiteral("Cannot keep the scan settings."));
    return true;
}

bool makeDemoDocumentServer(const QString& root) {
    const QString servers = root + QStringLiteral("/iManage");
    // The server folder's existence is the only test; what is inside it is not checked.
    if (QFileInfo::exists(servers + QStringLiteral("/IMSERVER"))) return false;
    imanage::dirserver::create(servers, imanage::exampleServer(QStringLiteral("IMSERVER"), account::current()));
    return true;
}

} // namespace mirl::demo
