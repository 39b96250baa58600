// Makes a demo installation folder (DemoInstallation.h) and the setting
// that preselects its data source at log-in. The seed administrator
// "mirluser" gets the password given on the command line.
//
//   MirlDemoSetup <folder> <administrator password>
//
// Settings go where MIRL_MACHINE_CONFIG_DIR points, as for the programs. A
// folder that already holds db/Mirl.db is left as it is. The demo's
// document-management server (iManage/) is made when it is missing.

#include "core/settings/AppSettings.h"
#include "core/settings/DSNStore.h"
#include "platform/settings/Registry.h"
#include "setup/demo/DemoInstallation.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {

using namespace mirl;

void say(const QString& text) {
    std::fprintf(stdout, "%s\n", qPrintable(text));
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
    try {
        if (demo::makeDemoDocumentServer(root))
            say(QStringLiteral("Made the demo document server IMSERVER in %1/iManage.").arg(root));
        if (!demo::makeDemoInstallation(root, args.at(2))) {
            say(QStringLiteral("The demo installation in %1 is already there.").arg(root));
            return 0;
        }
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
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "MirlDemoSetup: %s\n", e.what());
        return 1;
    }
}
