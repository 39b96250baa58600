// Starts like the main program under the given title. When an instance of
// that title runs, the start hands over to it and ends with code 0; reaching
// the splash (code 3) or returning (code 4) means no running instance was
// found.

#include "core/Session.h"
#include "platform/instance/SingleInstance.h"
#include "shell/Startup.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    mirl::core::Session session;
    mirl::instance::SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    mirl::shell::Main(session, instance, [] { std::_Exit(3); });
    return 4;
}
