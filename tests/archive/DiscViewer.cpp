/*
 * Runs child processes for the disc-viewer tests. installViewer calls cmake's install step for the
 * viewer component. runDiscViewer starts the disc's program with the driver library preloaded, in
 * an environment with none of the build's library or installation paths and with fresh settings
 * and temporary folders of its own, then reads back the lines the driver wrote. Both go through
 * run, whose wait is bounded by the suite's remaining time.
 */
#include "tests/archive/DiscViewer.h"

#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace mirl::test {
namespace {

// Runs `program`; its exit code, -1 when it did not end in time.
int run(const QString& program, const QStringList& args, QString& output,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(), const QString& dir = {}) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // On timeout the process is killed and waited for again so it does not outlive the call;
    // `output` is left untouched.
    if (!p.waitForFinished(test::msLeft())) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    output = QString::fromLocal8Bit(p.readAll());
    // A crash reports -1, just like a timeout.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

QString installViewer(const QString& home) {
    QString log;
    const int code =
        run(QStringLiteral(MIRL_CMAKE_COMMAND),
            {QStringLiteral("--install"), QStringLiteral(MIRL_BUILD_DIR), QStringLiteral("--prefix"), home,
             QStringLiteral("--component"), QStringLiteral("viewer")},
            log);
    // An empty string means success, so callers can print the result as the failure message.
    return code == 0 ? QString() : log;
}

DiscRun runDiscViewer(const QString& disc, const QString& user, const QString& password,
                      const QString& document) {
    const QString out = freshDir(QStringLiteral("driver")) + QStringLiteral("/seen");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without these, the program could load the build's libraries or installation instead of the
    // disc's own.
    for (const char* v : {"LD_LIBRARY_PATH", "MIRL_HOME", "MIRL_CONNECTOR_PATH"})
        env.remove(QLatin1String(v));
    env.insert(QStringLiteral("MIRL_USER_CONFIG_DIR"), freshDir(QStringLiteral("viewer-user")));
    env.insert(QStringLiteral("MIRL_MACHINE_CONFIG_DIR"), freshDir(QStringLiteral("viewer-machine")));
    env.insert(QStringLiteral("TMPDIR"), freshDir(QStringLiteral("viewer-tmp")));
    // The program's single-instance socket lives here: a short path, since a
    // socket's name may not be long (another account's sandbox lies deep).
    QTemporaryDir runtime(QStringLiteral("/tmp/mirl-rt-XXXXXX"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(MIRL_VIEWER_DRIVER));
    env.insert(QStringLiteral("MIRL_DRIVER_OUT"), out);
    env.insert(QStringLiteral("MIRL_DRIVER_USER"), user);
    env.insert(QStringLiteral("MIRL_DRIVER_PASSWORD"), password);
    env.insert(QStringLiteral("MIRL_DRIVER_DOCUMENT"), document);
    DiscRun r;
    // The root folder as working directory stops relative paths from resolving inside the test's
    // folders.
    r.code = run(disc + QStringLiteral("/Mirl2004Viewer"), {}, r.output, env, QDir::rootPath());
    QFile seen(out);
    // If the driver wrote no file, `seen` stays empty.
    if (seen.open(QIODevice::ReadOnly))
        r.seen = QString::fromUtf8(seen.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return r;
}

} // namespace mirl::test
