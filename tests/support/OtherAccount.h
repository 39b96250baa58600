#pragma once
// Where accounts of a site meet: a case of this test program run again as
// another account, a member of the site's group. The suite runs as root
// under CI, which may start a process as any account: the other account is
// "nobody" with the group "users" (or group 100) as its one group besides
// its own. Run as an ordinary user, no other account can be had.
//
//   OtherAccount other;
//   if (!other.available()) { ... skip, or fail under CI ... }
//   other.openPathTo(site);                       // search rights on the way
//   const ChildRun r = other.run("SiteChild.DISABLED_Scan", env, 077);
//   EXPECT_EQ(r.exitCode, 0) << r.output;

#include "tests/support/TestEnv.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <memory>
#include <sys/types.h>

namespace mirl::test {

struct ChildRun {
    int exitCode = -1;
    QByteArray output; // standard output and error, for the failure message
};

// A case of this program that runs as the other account while the test goes
// on (OtherAccount::start).
class RunningChild {
public:
    explicit RunningChild(std::unique_ptr<QProcess> process) : process_(std::move(process)) {}
    ~RunningChild(); // waits for its end
    // Waits until it writes a line holding `text` (its sign that it is set);
    // false when it ended first.
    bool waitForLine(const QByteArray& text);
    // Writes `line` (with its newline) to its standard input.
    void send(const QByteArray& line);
    // Waits for its end.
    ChildRun finish();

private:
    std::unique_ptr<QProcess> process_;
    QByteArray output_;
    bool finished_ = false;
};

class OtherAccount {
public:
    OtherAccount();

    bool available() const { return why_.isEmpty(); }
    // Why there is none (for the skip message).
    const QString& why() const { return why_; }

    uid_t uid() const { return uid_; }
    // The site's group, which the other account belongs to.
    gid_t siteGroup() const { return group_; }

    // Gives others the right to search every folder from the test's sandbox
    // down to `path` (the sandbox is its owner's alone), so the other
    // account reaches what the test shares with it there.
    void openPathTo(const QString& path) const;
    // Makes `folder` (and what is missing on the way) a folder the site
    // shares as the README sets one up: the site's group, 2775, reachable
    // by the other account. False when the system refuses.
    bool share(const QString& folder) const;

    // Runs the case `test` (a DISABLED_ case, run only when named) of this
    // program as the other account with the umask `mask`, the test's
    // environment plus `env`, and a home and temporary folder of its own;
    // waits for its end.
    ChildRun run(const QString& test, const QProcessEnvironment& env, mode_t mask) const;
    // The same, but it runs alongside: the test goes on at once.
    std::unique_ptr<RunningChild> start(const QString& test, const QProcessEnvironment& env, mode_t mask) const;

private:
    uid_t uid_ = uid_t(-1);
    gid_t gid_ = gid_t(-1);
    gid_t group_ = gid_t(-1);
    QString why_;
};

} // namespace mirl::test

// In a test or its SetUp, before anything needs the other account `other`:
// where it cannot be had, the test is skipped, and fails under CI (where it
// always can be).
#define MIRL_NEED_OTHER_ACCOUNT(other)                                                                         \
    do {                                                                                                       \
        if (!(other).available()) {                                                                            \
            if (::mirl::test::runningUnderCi()) FAIL() << (other).why().toStdString();                         \
            GTEST_SKIP() << (other).why().toStdString();                                                       \
        }                                                                                                      \
    } while (false)
