// Makes a demo installation folder (DemoInstallation.h), the setting that
// preselects its data source at log-in and its archive path. The seed
// administrator "mirluser" gets the password given on the command line.
//
//   MirlDemoSetup <folder> <administrator password>
//
// Settings go where MIRL_MACHINE_CONFIG_DIR and MIRL_USER_CONFIG_DIR point,
// as for the programs. A folder that already holds db/Mirl.db is left as it
// is; the demo's document-management server (iManage/), archive folder and
// batch folder with its job are made when they are missing, and the scan
// settings for SANE's test scanner when the account has chosen no scanner.

#include "core/settings/AppSettings.h"
#include "core/settings/DSNStore.h"
#include "platform/settings/Registry.h"
#include "setup/demo/DemoInstallation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>

#include <cstdio>

namespace {

using namespace mirl;

void say(const QString& text) {
    std::fprintf(stdout, "%s\n", qPrintable(text));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // It says itself what it made.
    QLoggingCategory::setFilterRules(QStringLiteral("mirl.*.info=false"));
    const QStringList args = app.arguments();
    if (args.size() != 3 || args.at(2).isEmpty()) {
        std::fprintf(stderr, "usage: MirlDemoSetup <folder> <administrator password>\n");
        return 2;
    }
    const QString root = QDir(args.at(1)).absolutePath();
    try {
        if (demo::makeDemoDocumentServer(root))
            say(QStringLiteral("Made the demo document server IMSERVER in %1/iManage.").arg(root));
        const bool made = demo::makeDemoInstallation(root, args.at(2));
        if (made) {
            // Both editions find the data source chosen at their first log-in.
            const core::DSNEntry entry = core::DefaultDSN(root);
            for (const char* title : {core::kFullEditionTitle, core::kViewerEditionTitle})
                if (!settings::Registry::set(settings::Hive::LocalMachine,
                                             core::SettingsRoot(QLatin1String(title)) +
                                                 QStringLiteral("\\DataSettings"),
                                             QStringLiteral("DataSource"), entry.DSN))
                    say(QStringLiteral("Note: the data source \"%1\" could not be preselected for %2.")
                            .arg(entry.DSN, QLatin1String(title)));
            say(QStringLiteral("Made the demo installation in %1 (data source \"%2\").").arg(root, entry.DSN));
        }
        if (demo::makeDemoWorkFolders(root)) {
            // The archive path an administrator would set in Administrative
            // Settings, unless one is set already.
            const QString key = core::SettingsRoot(QLatin1String(core::kFullEditionTitle)) +
                                QStringLiteral("\\ArchiveSettings");
            const QString archive = root + QStringLiteral("/Archive");
            if (settings::Registry::get(settings::Hive::CurrentUser, key, QStringLiteral("ArchiveLocation"))
                    .trimmed()
                    .isEmpty() &&
                !settings::Registry::set(settings::Hive::CurrentUser, key, QStringLiteral("ArchiveLocation"),
                                         archive))
                say(QStringLiteral("Note: the archive path %1 could not be set.").arg(archive));
            say(QStringLiteral("The demo archives into %1/Archive; its capture job \"Demo\" keeps its batches in "
                               "%1/Batches.")
                    .arg(root));
        } else if (!made) {
            say(QStringLiteral("The demo installation in %1 is already there.").arg(root));
        }
        if (demo::makeDemoScanSetup())
            say(QStringLiteral(
                "Scanning uses SANE's test scanner test:0: a colour pattern at 100 dpi (File > Scan "
                "Preference... changes it)."));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "MirlDemoSetup: %s\n", e.what());
        return 1;
    }
}
