#include "platform/base/DesktopHelper.h"

#include "platform/base/HelperProcess.h"
#include "platform/base/WaitTimer.h"

#include <QCoreApplication>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include <sys/syscall.h>
#include <unistd.h>

namespace mirl::desktop {
namespace {

Q_LOGGING_CATEGORY(lcDesktop, "mirl.desktop")

HelperStarter g_starter;
WaitWindows* g_windows = nullptr;
int g_waits = 0;

// What is kept of a helper's answer.
constexpr qsizetype kDetailLimit = 2048;
// What is kept of its error output: lines, so that the box that tells them
// fits on the screen, and bytes of one line.
constexpr std::size_t kDetailLines = 8;
constexpr qsizetype kDetailLineLimit = 400;
// How soon a helper that has nothing more to say is looked at again (its
// end follows within moments), at first and at most.
constexpr int kFirstLookMs = 5;
constexpr int kLastLookMs = 1000;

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

std::unique_ptr<WaitShown> showWait(const Waiting& waiting, std::function<void(bool byClose)> cancel) {
    if (waiting.what.isEmpty() || !g_windows) return nullptr;
    return g_windows->show(waiting.owner, waiting.what, std::move(cancel));
}

// What a box says a program wrote to its error output: its last lines,
// each whole (one past kDetailLineLimit cut at its end), a line that came
// many times in a row once with how many times, blank lines left out; at
// most kDetailLines of them, however much it wrote.
class LastLines {
public:
    void add(const QByteArray& line) {
        const QByteArray l = line.trimmed();
        if (l.isEmpty()) return;
        if (!runs_.empty() && l == last_) {
            ++runs_.back().times;
            return;
        }
        last_ = l;
        runs_.push_back({cut(l), 1});
        if (runs_.size() > kDetailLines) runs_.pop_front();
    }
    QString text() const {
        QStringList lines;
        for (const Run& r : runs_)
            lines << QString::fromLocal8Bit(r.line) +
                         (r.times > 1 ? QStringLiteral(" (%1 times)").arg(r.times) : QString());
        return lines.join(QLatin1Char('\n'));
    }

private:
    struct Run {
        QByteArray line;
        qint64 times;
    };
    // Its beginning, cut between characters.
    static QByteArray cut(const QByteArray& line) {
        if (line.size() <= kDetailLineLimit) return line;
        qsizetype at = kDetailLineLimit;
        while (at > 0 && (uchar(line[at]) & 0xC0) == 0x80)
            --at;
        return line.left(at) + "…";
    }
    std::deque<Run> runs_;
    QByteArray last_;
};

// A helper heard on the event loop, never waited for: what it writes is
// read as it comes, and once its end is there `ended` runs, once.
class Heard final : public QObject {
public:
    Heard(std::unique_ptr<HelperProcess> p, std::function<void()> ended, QObject* parent)
        : QObject(parent), p_(std::move(p)), ended_(std::move(ended)) {
        look_.setSingleShot(true);
        connect(&look_, &QTimer::timeout, this, &Heard::check);
        listen();
        if (quiet()) lookSoon();
    }
    ~Heard() override {
        if (pidfd_ >= 0) ::close(pidfd_);
    }

    HelperProcess& process() { return *p_; }
    // Its bound: it is stopped once `ms` have passed.
    void boundAt(int ms) { bound_.start(ms); }
    // Ends it now; `ended` runs on the event loop.
    void stop(End why) {
        p_->stop(why);
        dropNotifiers(true);
        QTimer::singleShot(0, this, &Heard::check);
    }

private:
    // Hears it by what it has: while it starts, what says that it runs;
    // then its output and errors, or a hand-off's own end (its process
    // descriptor becomes readable), as it writes nothing here.
    void listen() {
        starting_ = p_->startFd() >= 0;
        for (const int fd : starting_ ? QList<int>{p_->startFd()} : QList<int>{p_->outputFd(), p_->errorFd()})
            if (fd >= 0) {
                auto* n = new QSocketNotifier(fd, QSocketNotifier::Read, this);
                connect(n, &QSocketNotifier::activated, this, &Heard::check);
                fds_.append({fd, n});
            }
        if (starting_ || !fds_.isEmpty()) return;
        const int fd = int(::syscall(SYS_pidfd_open, p_->pid(), 0));
        if (fd < 0) return;
        pidfd_ = fd;
        pid_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(pid_, &QSocketNotifier::activated, this, [this] {
            pid_->setEnabled(false);
            check();
        });
    }
    void check() {
        if (!ended_) return;
        p_->poll();
        if (p_->end() != End::Running) return end();
        const bool started = starting_ && p_->startFd() < 0;
        dropNotifiers(false);
        if (started) listen();
        if (quiet()) lookSoon();
    }
    void atBound() {
        p_->poll();
        if (p_->end() == End::Running) {
            p_->stop(End::OutOfTime);
            dropNotifiers(true);
        }
        check();
    }
    void end() {
        dropNotifiers(true);
        look_.stop();
        bound_.stop();
        // It may take this object along.
        const std::function<void()> ended = std::exchange(ended_, nullptr);
        ended();
    }
    // Nothing left to hear it by: its output closed, or its own process
    // ended while what waits on it has not yet taken its end.
    bool quiet() const { return fds_.isEmpty() && (!pid_ || !pid_->isEnabled()); }
    void lookSoon() {
        if (look_.isActive()) return;
        look_.start(nextLookMs_);
        nextLookMs_ = qMin(nextLookMs_ * 2, kLastLookMs);
    }
    // Notifiers of descriptors the launcher closed (all of them: `all`) go
    // before the numbers can be taken again.
    void dropNotifiers(bool all) {
        for (qsizetype i = fds_.size() - 1; i >= 0; --i) {
            const int fd = fds_[i].first;
            if (!all && (fd == p_->outputFd() || fd == p_->errorFd() || fd == p_->startFd())) continue;
            fds_[i].second->setEnabled(false);
            fds_[i].second->deleteLater();
            fds_.removeAt(i);
        }
        if (all && pid_) pid_->setEnabled(false);
    }

    std::unique_ptr<HelperProcess> p_;
    std::function<void()> ended_;
    QList<std::pair<int, QSocketNotifier*>> fds_;
    QSocketNotifier* pid_ = nullptr;
    int pidfd_ = -1;
    QTimer look_;
    WaitTimer bound_{[this] { atBound(); }};
    int nextLookMs_ = kFirstLookMs;
    bool starting_ = false;
};

// A question asked of a program of the desktop, told on the event loop.
class Question final : public QObject {
public:
    Question(HelperProcess::Setup s, int limitMs, const Waiting& waiting, OnAnswer answered)
        : QObject(waiting.owner), program_(s.program), answered_(std::move(answered)) {
        ++g_waits;
        s.timeMs = limitMs;
        s.errorLine = [this](const QByteArray& line) { errors_.add(line); };
        auto p = std::make_unique<HelperProcess>(std::move(s));
        if (p->end() == End::CannotStart) {
            qCWarning(lcDesktop) << program_ << "could not be started:" << p->reason();
            answer_.detail = p->reason();
            QTimer::singleShot(0, this, &Question::finish);
            return;
        }
        answer_.started = true;
        heard_ = new Heard(
            std::move(p), [this] { finish(); }, this);
        heard_->boundAt(limitMs);
        wait_ = showWait(waiting, [this](bool byClose) { cancel(byClose); });
    }
    ~Question() override { release(); }

private:
    void cancel(bool byClose) {
        if (closing_ || answer_.cancelled || !heard_) return;
        if (byClose)
            closing_ = true;
        else
            answer_.cancelled = true;
        heard_->stop(End::Cancelled);
    }
    // The command no longer waits on it.
    void release() {
        if (counted_) --g_waits;
        counted_ = false;
    }
    void finish() {
        release();
        if (heard_) {
            const HelperProcess& p = heard_->process();
            answer_.started = p.end() != End::CannotStart;
            if (p.end() == End::Finished || p.end() == End::Stopped) {
                answer_.finished = true;
                answer_.exitCode = p.exitCode();
                answer_.output = p.output();
                answer_.detail = errors_.text();
            } else {
                if (p.end() != End::Cancelled) qCWarning(lcDesktop) << program_ << p.reason();
                answer_.detail = p.reason();
            }
        }
        wait_.reset();
        const OnAnswer answered = std::move(answered_);
        const bool tell = !closing_;
        deleteLater();
        if (tell && answered) answered(answer_);
    }

    QString program_;
    OnAnswer answered_;
    Answer answer_;
    LastLines errors_;
    Heard* heard_ = nullptr;
    std::unique_ptr<WaitShown> wait_;
    bool closing_ = false;
    bool counted_ = true;
};

std::optional<HelperFailure> failureOf(const HelperProcess& p, const QString& program) {
    if (p.end() == End::Finished || p.end() == End::Running) return std::nullopt;
    HelperFailure f{program, p.exitCode(), p.exitCode() < 0 ? p.reason() : QString()};
    qCWarning(lcDesktop) << program << "ended with" << f.exitCode << f.detail;
    return f;
}

// A hand-off to the desktop, heard on the event loop until it ends: while
// the caller waits for it to hand over, its end or failure is told to
// `handed`; afterwards a failure is told to `failed`.
class HandOff final : public QObject {
public:
    HandOff(std::unique_ptr<HelperProcess> p, QString program, OnFailure failed, OnHanded handed,
            int handOverMs, const Waiting& waiting)
        : program_(std::move(program)), failed_(std::move(failed)), handed_(std::move(handed)) {
        heard_ = new Heard(
            std::move(p), [this] { ended(); }, this);
        if (!handed_) return;
        ++g_waits;
        if (waiting.owner) connect(waiting.owner, &QObject::destroyed, this, &HandOff::drop);
        handOver_.start(handOverMs);
        // A cancel may come from inside a window's close: it is taken after.
        wait_ = showWait(waiting, [this](bool byClose) {
            QTimer::singleShot(0, this, [this, byClose] {
                if (byClose)
                    drop();
                else
                    hand({true, std::nullopt});
            });
        });
    }
    ~HandOff() override { drop(); }

private:
    // The caller no longer waits: it hears nothing more of the hand-over.
    OnHanded drop() {
        wait_.reset();
        if (handed_) --g_waits;
        return std::exchange(handed_, nullptr);
    }
    void hand(const HandOver& how) {
        const OnHanded handed = drop();
        if (handed) handed(how);
    }
    void ended() {
        const std::optional<HelperFailure> f = failureOf(heard_->process(), program_);
        const OnFailure failed = failed_;
        const bool waited = bool(handed_);
        deleteLater();
        if (waited)
            hand({false, f});
        else if (f && failed)
            failed(*f);
    }

    QString program_;
    OnFailure failed_;
    OnHanded handed_;
    Heard* heard_ = nullptr;
    WaitTimer handOver_{[this] { hand({}); }};
    std::unique_ptr<WaitShown> wait_;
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

int waitsRunning() {
    return g_waits;
}

WaitWindows* supplyWaitWindows(WaitWindows* windows) {
    return std::exchange(g_windows, windows);
}

std::unique_ptr<WaitShown> showWaiting(const Waiting& waiting, std::function<void(bool byClose)> cancel) {
    return showWait(waiting, std::move(cancel));
}

bool startHelper(const QString& program, const QStringList& args, OnFailure failed) {
    return startHelper(program, args, std::move(failed), {});
}

bool startHelper(const QString& program, const QStringList& args, OnFailure failed, OnHanded handed,
                 int handOverMs, const Waiting& waiting) {
    if (g_starter) {
        if (!g_starter(program, args, std::move(failed))) return false;
        if (handed) {
            QObject* context = waiting.owner ? waiting.owner : QCoreApplication::instance();
            QTimer::singleShot(0, context, [handed] { handed({}); });
        }
        return true;
    }
    HelperProcess::Setup s = desktopSetup(program, args);
    s.detached = true;
    auto p = std::make_unique<HelperProcess>(std::move(s));
    if (p->end() == End::CannotStart) {
        qCWarning(lcDesktop) << program << "could not be started:" << p->reason();
        return false;
    }
    new HandOff(std::move(p), program, std::move(failed), std::move(handed), handOverMs, waiting);
    return true;
}

void ask(const QString& program, const QStringList& args, int limitMs, const Waiting& waiting,
         OnAnswer answered) {
    new Question(desktopSetup(program, args), limitMs, waiting, std::move(answered));
}

QString helperReason(const HelperFailure& failure) {
    switch (failure.exitCode) {
    case -1:
        // It did not run, or a signal ended it: its reason says which.
        if (!failure.detail.isEmpty()) return QStringLiteral("%1 %2").arg(failure.program, failure.detail);
        break;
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
        break;
    }
    return QStringLiteral("%1 ended with code %2").arg(failure.program).arg(failure.exitCode);
}

} // namespace mirl::desktop
