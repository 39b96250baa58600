#pragma once
// Paths of the per-process sandbox set up by the test main.

#include <QByteArray>
#include <QString>

#include <functional>

namespace mirl::test {

QString sandbox();          // the root of this test process's sandbox
QString userConfigDir();    // MIRL_USER_CONFIG_DIR
QString machineConfigDir(); // MIRL_MACHINE_CONFIG_DIR
QString homeDir();          // MIRL_HOME

// A fresh empty folder below the sandbox.
QString freshDir(const QString& hint = QStringLiteral("dir"));

// Whether the tests run under CI (CI set and not "false" or "0"): there a
// test whose server or tool is missing fails instead of being skipped.
bool runningUnderCi();

// Makes SANE's configuration list only `backends` (one name a line; "test\n"
// for the test scanner, "" for none). Each test starts with none.
void useSaneBackends(const QByteArray& backends);

// Makes the ODBC driver manager list the data sources of `system` (the
// text of the system's odbc.ini) and `user` (the user's). Each test starts
// with none.
void useOdbcSources(const QByteArray& system, const QByteArray& user);

// The number of the MirlError that `f` throws; 0 when it throws none.
long errorOf(const std::function<void()>& f);

// Runs `f` with standard input reading `typed` from a pipe, as when a user
// pipes a password into a command-line option; returns what `f` returns.
int withInput(const QByteArray& typed, const std::function<int()>& f);

// The process's umask for the length of a scope.
class UmaskScope {
public:
    explicit UmaskScope(unsigned mask);
    ~UmaskScope();
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    unsigned old_;
};

// Path of a file in tests/fixtures.
QString fixture(const QString& name);

// A program of the desktop (xdg-open, xdg-email) played by a small script
// found first on PATH while this lives: it ends with `exitCode` and, when
// `record` is given, writes its arguments there one a line. It answers
// `output` on its standard output; given a `gate` (a FIFO), it answers only
// once a line is written there (after it has recorded its arguments), so
// the test decides when it answers (openGate). One that `chatters` writes
// lines to its error output without pause from its start until it answers.
class FakeProgram {
public:
    FakeProgram(const QString& name, int exitCode, const QString& record = QString(),
                const QByteArray& output = QByteArray(), const QString& gate = QString(),
                bool chatters = false);
    ~FakeProgram();
    FakeProgram(const FakeProgram&) = delete;
    FakeProgram& operator=(const FakeProgram&) = delete;

private:
    QByteArray oldPath_;
};

// Writes the line a FakeProgram waits for at `gate`, without waiting: false
// when no program waits there.
bool openGate(const QString& gate);

} // namespace mirl::test
