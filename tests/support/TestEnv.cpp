#include "tests/support/TestEnv.h"

#include "platform/base/MirlError.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef MIRL_FIXTURES_DIR
#define MIRL_FIXTURES_DIR ""
#endif

// SANE's backends read in a thread of their own that they switch to
// asynchronous cancellation and cancel whenever a scan stops. The test
// scanner's reader, cancelled while it is still allocating its buffers (a
// jam reported by the first read stops the scan at once), dies holding the
// allocator's lock, and the test hangs in the join. In the tests the request
// is made deferred: the reader then stops at its first write to the pipe.
// Exported from every test program (tests/support/CMakeLists.txt), so the
// backend, loaded later, binds to it ahead of the C library.
extern "C" int pthread_setcanceltype(int type, int* oldtype) {
    using Fn = int (*)(int, int*);
    static const Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pthread_setcanceltype"));
    return next(type == PTHREAD_CANCEL_ASYNCHRONOUS ? PTHREAD_CANCEL_DEFERRED : type, oldtype);
}

namespace mirl::test {

QString sandbox() {
    return qEnvironmentVariable("MIRL_TEST_SANDBOX");
}
QString userConfigDir() {
    return qEnvironmentVariable("MIRL_USER_CONFIG_DIR");
}
QString machineConfigDir() {
    return qEnvironmentVariable("MIRL_MACHINE_CONFIG_DIR");
}
QString homeDir() {
    return qEnvironmentVariable("MIRL_HOME");
}

QString freshDir(const QString& hint) {
    const QString path = sandbox() + QLatin1Char('/') + hint + QLatin1Char('-') +
                         QUuid::createUuid().toString(QUuid::Id128).left(12);
    QDir().mkpath(path);
    return path;
}

bool runningUnderCi() {
    const QByteArray ci = qgetenv("CI").trimmed().toLower();
    return !ci.isEmpty() && ci != "false" && ci != "0";
}

void useSaneBackends(const QByteArray& backends) {
    // SANE reads its configuration folder's name once per process and keeps
    // it, but reads dll.conf in it at every start: one folder for the
    // process (set by the test main), its dll.conf rewritten.
    QString dir = qEnvironmentVariable("SANE_CONFIG_DIR");
    if (dir.isEmpty()) {
        dir = freshDir(QStringLiteral("sane"));
        qputenv("SANE_CONFIG_DIR", QFile::encodeName(dir));
    }
    QSaveFile f(dir + QStringLiteral("/dll.conf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(backends), backends.size());
    ASSERT_TRUE(f.commit());
}

void useOdbcSources(const QByteArray& system, const QByteArray& user) {
    // The driver manager keeps the folder of its system files for the
    // process (set by the test main) but reads the files at every listing.
    const std::pair<QString, QByteArray> files[] = {
        {qEnvironmentVariable("ODBCSYSINI") + QStringLiteral("/odbc.ini"), system},
        {qEnvironmentVariable("ODBCINI"), user}};
    for (const auto& [file, text] : files) {
        QSaveFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(text), text.size());
        ASSERT_TRUE(f.commit());
    }
}

long errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const MirlError& e) {
        return e.number();
    }
    return 0;
}

FakeProgram::FakeProgram(const QString& name, int exitCode, const QString& record, const QByteArray& output,
                         const QString& gate, bool chatters)
    : oldPath_(qgetenv("PATH")) {
    const QString dir = freshDir(QStringLiteral("bin"));
    QFile f(dir + QLatin1Char('/') + name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray script = "#!/bin/sh\n";
    if (chatters) script += "yes '' >&2 &\n";
    if (!record.isEmpty())
        script += "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + QFile::encodeName(record) + "'; done\n";
    if (!gate.isEmpty()) script += "read line < '" + QFile::encodeName(gate) + "'\n";
    if (chatters) script += "kill $!\n";
    if (!output.isEmpty()) script += "printf '%s\\n' '" + output + "'\n";
    script += "echo '" + name.toUtf8() + ": failed' >&2\nexit " + QByteArray::number(exitCode) + "\n";
    f.write(script);
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("PATH", QFile::encodeName(dir) + ':' + oldPath_);
}

FakeProgram::~FakeProgram() {
    qputenv("PATH", oldPath_);
}

bool openGate(const QString& gate) {
    const int fd = ::open(QFile::encodeName(gate).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    [[maybe_unused]] const ssize_t n = ::write(fd, "\n", 1);
    ::close(fd);
    return true;
}

UmaskScope::UmaskScope(unsigned mask) : old_(::umask(mode_t(mask))) {}

UmaskScope::~UmaskScope() {
    ::umask(mode_t(old_));
}

QString fixture(const QString& name) {
    return QStringLiteral(MIRL_FIXTURES_DIR "/") + name;
}

int withInput(const QByteArray& typed, const std::function<int()>& f) {
    int ends[2];
    if (::pipe(ends) != 0) {
        ADD_FAILURE() << "no pipe";
        return -1;
    }
    if (::write(ends[1], typed.constData(), size_t(typed.size())) != typed.size())
        ADD_FAILURE() << "short write";
    ::close(ends[1]);
    const int saved = ::dup(STDIN_FILENO);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
    clearerr(stdin);
    const int code = f();
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    clearerr(stdin);
    return code;
}

} // namespace mirl::test
