// Test programs run headless, with every settings file, the program folder,
// the temporary and the runtime folder below a throw-away folder of their
// own. Each test case gets fresh ones, so cases behave the same whether run
// one per process or many in one (as ctest runs a suite).

#include "platform/ui/LockWait.h"
#include "platform/ui/WindowKeys.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// A case run as another account of the site starts as root and becomes that
// account here, once this program and its libraries are loaded: the build
// folder need not be open to other accounts.
void becomeRequestedAccount() {
    const char* want = std::getenv("MIRL_TEST_BECOME");
    if (!want) return;
    unsigned uid = 0, gid = 0, site = 0;
    if (std::sscanf(want, "%u:%u:%u", &uid, &gid, &site) != 3) ::_exit(126);
    const gid_t group = site;
    if (::setgroups(1, &group) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
        std::fputs("cannot become the other account\n", stderr);
        ::_exit(126);
    }
    ::unsetenv("MIRL_TEST_BECOME");
}

void useFreshSandbox(const QString& root) {
    for (const char* sub : {"home", "user-settings", "machine-settings", "tmp", "runtime"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    // The session's runtime folder, closed to others as the desktop makes it.
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("MIRL_HOME", QFile::encodeName(root + QStringLiteral("/home")));
    qputenv("MIRL_USER_CONFIG_DIR", QFile::encodeName(root + QStringLiteral("/user-settings")));
    qputenv("MIRL_MACHINE_CONFIG_DIR", QFile::encodeName(root + QStringLiteral("/machine-settings")));
    qputenv("TMPDIR", QFile::encodeName(root + QStringLiteral("/tmp")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + QStringLiteral("/runtime")));
    qputenv("MIRL_TEST_SANDBOX", QFile::encodeName(root));
    // No desktop session: the folders named after one stay where tests expect them.
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
}

// SANE's configuration for the process lists no backend.
void noScanners() {
    QFile conf(qEnvironmentVariable("SANE_CONFIG_DIR") + QStringLiteral("/dll.conf"));
    if (conf.open(QIODevice::WriteOnly | QIODevice::Truncate)) conf.close();
}

// The ODBC driver manager's data sources, the system's and the user's, are
// none (useOdbcSources lists some).
void noDataSources() {
    for (const QString& file : {qEnvironmentVariable("ODBCSYSINI") + QStringLiteral("/odbc.ini"),
                                qEnvironmentVariable("ODBCINI")}) {
        QFile f(file);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.close();
    }
}

class FreshSandboxPerTest : public ::testing::EmptyTestEventListener {
public:
    explicit FreshSandboxPerTest(QString base) : base_(std::move(base)) {}
    void OnTestStart(const ::testing::TestInfo&) override {
        useFreshSandbox(base_ + QStringLiteral("/case-%1").arg(++count_));
        noScanners();
        noDataSources();
    }

private:
    QString base_;
    int count_ = 0;
};

// Should the program still run shortly after the suite's time for waiting
// is up, the case that hangs is named before ctest kills the program.
void startWatchdog() {
    std::thread([after = std::chrono::milliseconds(mirl::test::msLeft()) + std::chrono::seconds(5)] {
        std::this_thread::sleep_for(after);
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name =
            info ? std::string(info->test_suite_name()) + "." + info->name() : std::string("The program");
        std::fprintf(stderr, "%s still ran when the suite's time was up: the watchdog ends it\n",
                     name.c_str());
        std::fflush(stderr);
        std::_Exit(124);
    }).detach();
}

// ctest takes the program's verdict from its exit code (GTestSuites.cmake):
// failed when a case failed, whatever the others did; skipped when none
// failed but a case was skipped and none passed (under CI, where nothing
// may skip, whether others passed or not); passed otherwise. A filter that
// matches no case fails: the suite it names did not run.
int verdict(int result) {
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (result != 0 || GTEST_FLAG_GET(list_tests)) return result;
    if (run.test_to_run_count() == 0 && GTEST_FLAG_GET(filter) != "*") {
        std::fprintf(stderr, "No case matches --gtest_filter=%s\n", GTEST_FLAG_GET(filter).c_str());
        return 1;
    }
    if (run.skipped_test_count() > 0 && (run.successful_test_count() == 0 || mirl::test::runningUnderCi()))
        return MIRL_TEST_SKIPPED_EXIT;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    becomeRequestedAccount();
    mirl::test::startSuiteTime();
    startWatchdog();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir sandbox;
    if (!sandbox.isValid()) return 2;
    useFreshSandbox(sandbox.path() + QStringLiteral("/case-0"));
    // No scanner of the machine's: a test that wants SANE's test scanner
    // lists it here (useSaneBackends). One folder for the whole process,
    // since SANE keeps the first one it was given.
    const QString sane = sandbox.path() + QStringLiteral("/sane");
    QDir().mkpath(sane);
    qputenv("SANE_CONFIG_DIR", QFile::encodeName(sane));
    noScanners();
    // The ODBC driver manager, too, keeps the first folder of its system
    // files it looked up for the whole process: one folder for the process,
    // with the machine's drivers (where Debian's packages register them,
    // unless ODBCSYSINI names another folder) and no data source of the
    // machine's. A case run again in a process of its own (as another
    // account too, which cannot enter this sandbox) takes the machine's
    // folder from here.
    const QString odbc = sandbox.path() + QStringLiteral("/odbc");
    QDir().mkpath(odbc);
    QString machineOdbc = qEnvironmentVariable("MIRL_TEST_MACHINE_ODBCSYSINI");
    if (machineOdbc.isEmpty())
        machineOdbc = qEnvironmentVariableIsEmpty("ODBCSYSINI") ? QStringLiteral("/etc")
                                                                : qEnvironmentVariable("ODBCSYSINI");
    qputenv("MIRL_TEST_MACHINE_ODBCSYSINI", QFile::encodeName(machineOdbc));
    QFile::link(machineOdbc + QStringLiteral("/odbcinst.ini"), odbc + QStringLiteral("/odbcinst.ini"));
    qputenv("ODBCSYSINI", QFile::encodeName(odbc));
    qputenv("ODBCINI", QFile::encodeName(odbc + QStringLiteral("/user.ini")));
    noDataSources();

    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSandboxPerTest(sandbox.path()));
    QApplication app(argc, argv);
    // The programs' own key rules.
    mirl::ui::useButtonEnter();
    mirl::ui::showLockWaits();
    return verdict(RUN_ALL_TESTS());
}
