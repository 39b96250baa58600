// A small program that runs one helper and waits on it, for the test that
// kills it meanwhile. It says "helper <pid>" when the helper has started,
// and as a scan comes, "progress <page> <percent>".
//
//   helper_life_probe scan <device> <file> | describe <device> | list
//                     | read <message file> <reader> | child <program> [<guard>]
//
// `read` runs <reader> as the mail reader (the test's, which stops as it
// starts). `child` runs <program> as a helper that keeps no bound of its own
// (it may start children of its own), through <guard> when one is given.

#include "platform/base/HelperProcess.h"
#include "platform/base/MirlError.h"
#include "platform/mail/MessageReader.h"
#include "platform/scanner/Scanner.h"
#include "platform/scanner/SourceSearch.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdio>

using namespace mirl;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments().mid(1);
    if (a.isEmpty()) return 2;
    HelperProcess::setStartHook([&](const QString&, pid_t pid) {
        std::printf("helper %d\n", int(pid));
        std::fflush(stdout);
    });
    try {
        if (a[0] == QLatin1String("scan") && a.size() == 3) {
            scanner::Scanner s;
            s.setSource(a[1]);
            s.setDestinationFile(a[2]);
            int told = -1;
            s.setProgress([&](int page, int percent) {
                if (percent != told) std::printf("progress %d %d\n", page, percent);
                std::fflush(stdout);
                told = percent;
                return true;
            });
            return int(s.startScan());
        }
        if (a[0] == QLatin1String("describe") && a.size() == 2) {
            scanner::Scanner s;
            s.setSource(a[1]);
            s.describeOptions();
            return 0;
        }
        if (a[0] == QLatin1String("list")) {
            const auto search = scanner::SourceSearch::join();
            QEventLoop loop;
            QObject::connect(search.get(), &scanner::SourceSearch::finished, &loop, &QEventLoop::quit);
            if (search->state() == scanner::SourceSearch::State::Running) loop.exec();
            return 0;
        }
        if (a[0] == QLatin1String("child") && (a.size() == 2 || a.size() == 3)) {
            HelperProcess::setStandIn(QStringLiteral("MirlChild"), a[1]);
            if (a.size() == 3) HelperProcess::setStandIn(QStringLiteral("MirlHelperGuard"), a[2]);
            HelperProcess::Setup setup;
            setup.program = QStringLiteral("MirlChild");
            setup.system = true;
            setup.timeMs = 600000;
            HelperProcess(setup).wait();
            return 0;
        }
        if (a[0] == QLatin1String("read") && a.size() == 3) {
            HelperProcess::setStandIn(QStringLiteral("MirlMailRead"), a[2]);
            mail::readMessageFile(a[1], QStringLiteral("\"large\""));
            return 0;
        }
    } catch (const MirlError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.description()));
        return 1;
    }
    return 2;
}
