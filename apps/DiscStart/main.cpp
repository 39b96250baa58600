// DiscStart: the launcher in the root folder of the installation disc, beside
// readme.txt and Install/setup. No arguments.

#include "setup/DiscStart/frmMain.h"
#include "setup/common/SetupProgram.h"

#include <QApplication>

int main(int argc, char** argv) {
    using namespace mirl::setup;
    const QString title = QStringLiteral("Mirl 2004 Installation");
    return runSetupProgram(argc, argv, QStringLiteral("DiscStart"), title, Instances::Any, [] {
        frmMain main(QCoreApplication::applicationDirPath());
        main.show();
        return QApplication::exec();
    });
}
