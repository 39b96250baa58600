#include "platform/base/DesktopHelper.h"

#include "platform/base/HelperProcess.h"

#include <QLoggingCategory>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>

#include <sys/syscall.h>
#include <unistd.h>

namespace mirl::desktop {
namespace {

Q_LOGGING_CATEGORY(lcDesktop, "mirl.desktop")

HelperStarter g_starter;

// What is kept of a helper's error output and answer.
constexpr qsizetype kDetailLimit = 2048;

using End = HelperProcess::End;

HelperProcess::Setup desktopSetup(const QString& program, const QStringList& args) {
    HelperProcess::Setup s;
    s.program = program;
    s.arguments = args;
    s.system = true;
    s.passed = passedVariables();
    s.maxOutput = kDetailLimit;
    return s;
}

// Tells `failed` when the hand-off ended with a failure.
void report(const HelperProcess& p, const QString& program, const OnFailure& failed) {
    if (p.end() == End::Finished || p.end() == End::Running) return;
    HelperFailure f{program, p.exitCode(), p.exitCode() < 0 ? p.reason() : QString()};
    qCWarning(lcDesktop) << program << "ended with" << f.exitCode << f.detail;
    if (failed) failed(f);
}

// A hand-off still running once the caller went on: its end is heard on
// the event loop (its process descriptor becomes readable), then told.
class HandOff final : public QObject {
public:
    HandOff(std::unique_ptr<HelperProcess> p, QString program, OnFailure failed)
        : p_(std::move(p)), program_(std::move(program)), failed_(std::move(failed)) {
        const int fd = int(::syscall(SYS_pidfd_open, p_->pid(), 0));
        if (fd >= 0) {
            pidfd_ = fd;
            auto* n = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            connect(n, &QSocketNotifier::activated, this, &HandOff::check);
        } else {
            auto* t = new QTimer(this);
            connect(t, &QTimer::timeout, this, &HandOff::check);
            t->start(1000);
        }
    }
    ~HandOff() override {
        if (pidfd_ >= 0) ::close(pidfd_);
    }

private:
    void check() {
        p_->poll();
        if (p_->end() == End::Running) return;
        for (QObject* c : children())
            delete c;
        report(*p_, program_, failed_);
        deleteLater();
    }
    std::unique_ptr<HelperProcess> p_;
    QString program_;
    OnFailure failed_;
    int pidfd_ = -1;
};

} // namespace

const QList<QByteArray>& passedVariables() {
    // The desktop session it shows on, the user's folders and settings, the
    // user's chosen programs and the print service; nothing else.
    static const QList<QByteArray> names{"PATH",
                                         "HOME",
                                         "USER",
                                         "LOGNAME",
                                         "SHELL",
                                         "DISPLAY",
                                         "WAYLAND_DISPLAY",
                                         "XAUTHORITY",
                                         "XDG_*",
                                         "DBUS_SESSION_BUS_ADDRESS",
                                         "DESKTOP_SESSION",
                                         "KDE_FULL_SESSION",
                                         "KDE_SESSION_VERSION",
                                         "GNOME_DESKTOP_SESSION_ID",
                                         "BROWSER",
                                         "MAILER",
                                         "CUPS_SERVER",
                                         "PRINTER",
                                         "LPDEST"};
    return names;
}

void setHelperStarter(HelperStarter starter) {
    g_starter = std::move(starter);
}

bool startHelper(const QString& program, const QStringList& args, OnFailure failed) {
    return startHelper(program, args, std::move(failed), 0);
}

bool startHelper(const QString& program, const QStringList& args, OnFailure failed, int waitMs) {
    if (g_starter) return g_starter(program, args, std::move(failed));
    HelperProcess::Setup s = desktopSetup(program, args);
    s.detached = true;
    auto p = std::make_unique<HelperProcess>(std::move(s));
    if (p->end() == End::CannotStart) {
        qCWarning(lcDesktop) << program << "could not be started:" << p->reason();
        return false;
    }
    // Waited for without an event loop: nothing of the caller's window runs meanwhile.
    if (waitMs > 0) p->wait(QDeadlineTimer(waitMs));
    if (p->end() != End::Running) {
        report(*p, program, failed);
        return true;
    }
    new HandOff(std::move(p), program, std::move(failed));
    return true;
}

Answer runToEnd(const QString& program, const QStringList& args, int limitMs) {
    Answer a;
    HelperProcess::Setup s = desktopSetup(program, args);
    s.timeMs = limitMs;
    QByteArray err;
    s.errorLine = [&err](const QByteArray& line) {
        err += line + '\n';
        if (err.size() > kDetailLimit) err = err.right(kDetailLimit);
    };
    HelperProcess p(std::move(s));
    if (p.end() == End::CannotStart) {
        qCWarning(lcDesktop) << program << "could not be started:" << p.reason();
        a.detail = p.reason();
        return a;
    }
    a.started = true;
    // Waited for without an event loop, within its bound (the program ends it then).
    p.wait();
    if (p.end() != End::Finished && p.end() != End::Stopped) {
        qCWarning(lcDesktop) << program << p.reason();
        return a;
    }
    a.finished = true;
    a.exitCode = p.exitCode();
    a.output = p.output();
    a.detail = QString::fromLocal8Bit(err).trimmed();
    return a;
}

QString helperReason(const HelperFailure& failure) {
    switch (failure.exitCode) {
    case 1:
        return QStringLiteral("%1 was not given what it needs").arg(failure.program);
    case 2:
        return QStringLiteral("the file does not exist");
    case 3:
        return QStringLiteral("no program is set up for it on this computer");
    case 4:
        return QStringLiteral("the program set up for it could not do it");
    case 5:
        return QStringLiteral("the file may not be read");
    default:
        return QStringLiteral("%1 ended with code %2").arg(failure.program).arg(failure.exitCode);
    }
}

} // namespace mirl::desktop
