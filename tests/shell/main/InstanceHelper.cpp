// Starts like the main program under the given title. When an instance of
// that title runs, the start hands over to it, waiting at most the given
// milliseconds for its answer, and ends with code 0; reaching the splash
// (code 3) or returning (code 4) means no running instance was found. Given
// "first" in place of the time, it stays as the running instance: once it
// listens it says "first" on its standard output, and "raised" each time it
// brings its window to the front for a later start.

#include "core/Session.h"
#include "platform/instance/SingleInstance.h"
#include "shell/Startup.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    const bool first = qstrcmp(argv[2], "first") == 0;
    if (!first) mirl::instance::SingleInstance::setAnswerWaitMs(std::atoi(argv[2]));
    mirl::core::Session session;
    mirl::instance::SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    QWidget window;
    instance.setRaise([&window] {
        window.raise();
        window.activateWindow();
        std::puts("raised");
        std::fflush(stdout);
        return true;
    });
    const bool started = mirl::shell::Main(session, instance, [&] {
        if (!first) std::_Exit(3);
        window.show();
    });
    if (!started) return 4;
    std::puts("first");
    std::fflush(stdout);
    return app.exec();
}
