/*
 * Runs one test of this same program as a second, unprivileged account. The constructor, only when
 * running as root, takes the ids of "nobody" and a group; share() and openPathTo() make folders
 * reachable to that account; start() launches the program filtered to one test with a home of its
 * own and the ids to become in MIRL_TEST_BECOME; RunningChild then reads the merged output and
 * collects the exit. Its waits are bounded by msLeft().
 */
#include "tests/support/OtherAccount.h"

#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirl::test {

OtherAccount::OtherAccount() {
    if (::geteuid() != 0) {
        why_ =
            QStringLiteral("a second account of the site needs a run as root, which may start a process as "
                           "another account (as the suite runs under CI); this run is not root");
        return;
    }
    const passwd* pw = ::getpwnam("nobody");
    if (!pw) {
        why_ = QStringLiteral("this machine has no account \"nobody\" to be the site's second account");
        return;
    }
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
    const group* g = ::getgrnam("users");
    // When the machine has no group "users", the number 100 is taken as the group id.
    group_ = g ? g->gr_gid : 100;
}

void OtherAccount::openPathTo(const QString& path) const {
    // Up to the folder holding the sandbox, which the test program made for
    // itself; what lies above is the machine's.
    const QString stop = QFileInfo(sandbox()).absolutePath();
    // Walks from the path up through its parents while they stay under stop, adding only the
    // others' search bit to a directory that lacks it, so the account can pass through without
    // being able to list it.
    for (QString at = QFileInfo(path).absoluteFilePath(); at.startsWith(stop);
         at = QFileInfo(at).absolutePath()) {
        struct stat st {};
        const QByteArray p = QFile::encodeName(at);
        if (::stat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode) && !(st.st_mode & S_IXOTH))
            ::chmod(p.constData(), (st.st_mode & 07777) | S_IXOTH);
        // Ends at stop itself, so the walk never climbs to the machine's own folders.
        if (at == stop) break;
    }
}

bool OtherAccount::share(const QString& folder) const {
    const QByteArray f = QFile::encodeName(folder);
    // Leaves the owner, gives the folder the shared group, and sets group write with setgid so
    // files made in it keep that group; any failing step returns false.
    if (!QDir().mkpath(folder) || ::chown(f.constData(), uid_t(-1), group_) != 0 ||
        ::chmod(f.constData(), 02775) != 0)
        return false;
    openPathTo(folder);
    return true;
}

std::unique_ptr<RunningChild> OtherAccount::start(const QString& test, const QProcessEnvironment& env,
                                                 mode_t mask) const {
    auto child = std::make_unique<QProcess>();
    // Its own home and temporary folder: the test program makes its sandbox there.
    const QString home = freshDir(QStringLiteral("other-account"));
    const QByteArray h = QFile::encodeName(home);
    if (::chown(h.constData(), uid_, gid_) != 0 || ::chmod(h.constData(), 0700) != 0) return {};
    openPathTo(home);
    QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
    // The caller's variables override the system's, and HOME and TMPDIR then override both.
    for (const QString& k : env.keys())
        all.insert(k, env.value(k));
    all.insert(QStringLiteral("HOME"), home);
    all.insert(QStringLiteral("TMPDIR"), home);
    child->setWorkingDirectory(home);
    child->setProcessChannelMode(QProcess::MergedChannels);
    // The program starts as root and becomes the account in its main.
    all.insert(QStringLiteral("MIRL_TEST_BECOME"), QStringLiteral("%1:%2:%3").arg(uid_).arg(gid_).arg(group_));
    child->setProcessEnvironment(all);
    // Runs in the child before exec, so the mask applies to the child only.
    child->setChildProcessModifier([mask] { ::umask(mask); });
    child->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_also_run_disabled_tests"),
                                                           QStringLiteral("--gtest_filter=") + test});
    // Returned without waiting for the start; finish() waits for it.
    return std::make_unique<RunningChild>(std::move(child));
}

ChildRun OtherAccount::run(const QString& test, const QProcessEnvironment& env, mode_t mask) const {
    std::unique_ptr<RunningChild> child = start(test, env, mask);
    if (!child) return {-1, "cannot give the other account a home folder"};
    return child->finish();
}

RunningChild::~RunningChild() {
    if (!finished_) finish();
}

bool RunningChild::waitForLine(const QByteArray& text) {
    for (;;) {
        while (process_->canReadLine()) {
            const QByteArray line = process_->readLine();
            output_ += line;
            if (line.contains(text)) return true;
        }
        if (process_->state() == QProcess::NotRunning) return false;
        // On timeout the partial line read so far is kept in the output before giving up.
        if (!process_->waitForReadyRead(msLeft()) && !process_->canReadLine()) {
            output_ += process_->readAll();
            return false;
        }
    }
}

void RunningChild::send(const QByteArray& line) {
    process_->write(line + '\n');
    process_->waitForBytesWritten(msLeft());
}

ChildRun RunningChild::finish() {
    finished_ = true;
    ChildRun result;
    if (process_->state() == QProcess::Starting) process_->waitForStarted(msLeft());
    if (process_->error() == QProcess::FailedToStart) {
        result.output = "the other account could not start " +
                        QFile::encodeName(QCoreApplication::applicationFilePath()) + ": " +
                        process_->errorString().toUtf8();
        return result;
    }
    process_->waitForFinished(msLeft());
    result.output = output_ + process_->readAll();
    // A crash is reported as exit code -1.
    result.exitCode = process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
    return result;
}

} // namespace mirl::test
