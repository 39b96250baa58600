// The installation as a site makes it: `cmake --install` into an empty
// folder, then SourcePick and Mirl2004 started from there, on a desktop where
// nothing of the build is found: each opens its window without an error box,
// the first start makes the data-source store for its owner alone, a fresh
// installation lists no data source, and nothing installed carries debug
// information.

#include "tests/support/Elf.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace mirl;

namespace {

struct Outcome {
    int code = -1;
    QString output;
    QStringList seen; // the driver's lines
};

Outcome run(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(QDir::rootPath());
    p.start(program, args);
    Outcome r;
    if (!p.waitForFinished(test::msLeft())) {
        p.kill();
        p.waitForFinished();
    } else if (p.exitStatus() == QProcess::NormalExit) {
        r.code = p.exitCode();
    }
    r.output = QString::fromLocal8Bit(p.readAll());
    return r;
}

// A program of the installation started as its user starts it, with the
// driver at the screen waiting for `window`.
Outcome startInstalled(const QString& program, const QString& window) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v :
         {"LD_LIBRARY_PATH", "MIRL_HOME", "MIRL_CONNECTOR_PATH", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1String(v));
    env.insert(QStringLiteral("MIRL_USER_CONFIG_DIR"), test::freshDir(QStringLiteral("user")));
    env.insert(QStringLiteral("MIRL_MACHINE_CONFIG_DIR"), test::freshDir(QStringLiteral("machine")));
    env.insert(QStringLiteral("TMPDIR"), test::freshDir(QStringLiteral("tmp")));
    const QString runtime = test::freshDir(QStringLiteral("runtime"));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(MIRL_INSTALL_DRIVER));
    const QString out = test::freshDir(QStringLiteral("driver")) + QStringLiteral("/seen");
    env.insert(QStringLiteral("MIRL_DRIVER_OUT"), out);
    env.insert(QStringLiteral("MIRL_DRIVER_WINDOW"), window);
    Outcome r = run(program, {}, env);
    QFile seen(out);
    if (seen.open(QIODevice::ReadOnly))
        r.seen = QString::fromUtf8(seen.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return r;
}

unsigned modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

} // namespace

TEST(Installation, AnEmptyPrefixGetsAStrippedSuiteWhoseProgramsStartWithoutAnErrorBox) {
    const QString prefix = test::freshDir(QStringLiteral("prefix")) + QStringLiteral("/Mirl2004");
    QElapsedTimer clock;
    clock.start();
    const Outcome install =
        run(QStringLiteral(MIRL_CMAKE_COMMAND),
            {QStringLiteral("--install"), QStringLiteral(MIRL_BUILD_DIR), QStringLiteral("--prefix"), prefix},
            QProcessEnvironment::systemEnvironment());
    ASSERT_EQ(install.code, 0) << install.output.toStdString();
    std::printf("cmake --install took %lld ms\n", static_cast<long long>(clock.elapsed()));

    // Every program and library, the viewer disc's among them, without debug
    // information.
    const test::ElfScan scan = test::scanElfFiles(prefix);
    for (const char* file :
         {"Mirl2004", "MirlAdmin", "SourcePick", "SchemaBuild", "DiscStart", "MirlDocServer",
          "lib/libmirl_core_base.so", "lib/MirlScanSources", "lib/MirlMailRead", "connectors/Zorp.so", "connectors/MirlSP.so",
          "Viewer/Mirl2004Viewer", "Viewer/lib/libmirl_core_base.so", "Viewer/lib/MirlScanSources"})
        EXPECT_TRUE(scan.files.contains(prefix + QLatin1Char('/') + QLatin1String(file))) << file;
    EXPECT_GT(scan.files.size(), 60);
    EXPECT_TRUE(scan.withDebugInfo.isEmpty()) << scan.withDebugInfo.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(prefix + QStringLiteral("/db"))) << "made by the first program started";

    const struct {
        const char* program;
        const char* window;
    } starts[] = {{"SourcePick", "frmDSN"}, {"Mirl2004", "frmODBCLogon"}};
    for (const auto& s : starts) {
        const Outcome r =
            startInstalled(prefix + QLatin1Char('/') + QLatin1String(s.program), QLatin1String(s.window));
        const std::string said =
            (r.seen.join(QLatin1Char('\n')) + QLatin1Char('\n') + r.output).toStdString();
        EXPECT_EQ(r.code, 0) << s.program << "\n" << said;
        EXPECT_TRUE(r.seen.filter(QRegularExpression(QStringLiteral("^BOX "))).isEmpty()) << said;
        EXPECT_TRUE(r.seen.contains(QStringLiteral("WINDOW ") + QLatin1String(s.window))) << said;
        // No "MS Access" whose database does not exist.
        EXPECT_TRUE(r.seen.filter(QRegularExpression(QStringLiteral("^ITEM "))).isEmpty()) << said;
        // The installation's own libraries, found beside the program.
        const QStringList libs = r.seen.filter(QRegularExpression(QStringLiteral("^LIB ")));
        EXPECT_GT(libs.size(), 10) << said;
        for (const QString& l : libs)
            EXPECT_TRUE(l.mid(4).startsWith(QFileInfo(prefix).canonicalFilePath() + QStringLiteral("/lib/")))
                << l.toStdString();
        EXPECT_TRUE(QFileInfo(prefix + QStringLiteral("/db/DSN.db")).isFile()) << s.program;
    }
    EXPECT_EQ(modeOf(prefix + QStringLiteral("/db")), 0700u);
    EXPECT_EQ(modeOf(prefix + QStringLiteral("/db/DSN.db")), 0600u);
}
