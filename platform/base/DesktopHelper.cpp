#include "platform/base/DesktopHelper.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QProcess>
#include <QTimer>

#include <memory>

namespace mirl::desktop {
namespace {

Q_LOGGING_CATEGORY(lcDesktop, "mirl.desktop")

HelperStarter g_starter;

// What is kept of a helper's error output: the program it starts may share
// the stream for as long as it runs.
constexpr qsizetype kDetailLimit = 2048;

} // namespace

void setHelperStarter(HelperStarter starter) {
    g_starter = std::move(starter);
}

bool startHelper(const QString& program, const QStringList& args, OnFailure failed) {
    return startHelper(program, args, std::move(failed), 0);
}

bool startHelper(const QString& program, const QStringList& args, OnFailure failed, int waitMs) {
    if (g_starter) return g_starter(program, args, std::move(failed));
    // Not owned by any window: closing one must not stop the user's program.
    // The object goes when the helper ends.
    auto* p = new QProcess;
    p->setProgram(program);
    p->setArguments(args);
    p->setStandardInputFile(QProcess::nullDevice());
    p->setStandardOutputFile(QProcess::nullDevice());
    auto detail = std::make_shared<QByteArray>();
    QObject::connect(p, &QProcess::readyReadStandardError, p, [p, detail] {
        detail->append(p->readAllStandardError());
        if (detail->size() > kDetailLimit) *detail = detail->right(kDetailLimit);
    });
    QObject::connect(p, &QProcess::finished, p,
                     [p, program, detail, failed](int code, QProcess::ExitStatus status) {
                         detail->append(p->readAllStandardError());
                         p->deleteLater();
                         if (status == QProcess::NormalExit && code == 0) return;
                         HelperFailure f{program, status == QProcess::NormalExit ? code : -1,
                                         QString::fromLocal8Bit(detail->right(kDetailLimit)).trimmed()};
                         qCWarning(lcDesktop) << program << "ended with" << f.exitCode << f.detail;
                         if (failed) failed(f);
                     });
    p->start();
    if (!p->waitForStarted(5000)) {
        qCWarning(lcDesktop) << program << "could not be started:" << p->errorString();
        delete p;
        return false;
    }
    if (waitMs > 0) {
        QEventLoop wait;
        QObject::connect(p, &QProcess::finished, &wait, &QEventLoop::quit, Qt::QueuedConnection);
        QTimer::singleShot(waitMs, &wait, &QEventLoop::quit);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return true;
}

Answer runToEnd(const QString& program, const QStringList& args, int limitMs) {
    Answer a;
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setStandardInputFile(QProcess::nullDevice());
    // Bounded: an answer is a line or two, an error a few lines.
    QByteArray out, err;
    QObject::connect(&p, &QProcess::readyReadStandardOutput, &p, [&] {
        out.append(p.readAllStandardOutput());
        if (out.size() > kDetailLimit) out.truncate(kDetailLimit);
    });
    QObject::connect(&p, &QProcess::readyReadStandardError, &p, [&] {
        err.append(p.readAllStandardError());
        if (err.size() > kDetailLimit) err = err.right(kDetailLimit);
    });
    QEventLoop wait;
    QObject::connect(&p, &QProcess::finished, &wait, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
    p.start();
    if (!p.waitForStarted(5000)) {
        qCWarning(lcDesktop) << program << "could not be started:" << p.errorString();
        a.detail = p.errorString();
        return a;
    }
    a.started = true;
    limit.start(limitMs);
    if (p.state() != QProcess::NotRunning) wait.exec(QEventLoop::ExcludeUserInputEvents);
    if (p.state() != QProcess::NotRunning) {
        qCWarning(lcDesktop) << program << "did not end within" << limitMs << "ms; stopped";
        p.kill();
        p.waitForFinished(5000);
        return a;
    }
    out.append(p.readAllStandardOutput());
    err.append(p.readAllStandardError());
    a.finished = true;
    a.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    a.output = out.left(kDetailLimit);
    a.detail = QString::fromLocal8Bit(err.right(kDetailLimit)).trimmed();
    return a;
}

QString helperReason(const HelperFailure& failure) {
    switch (failure.exitCode) {
    case 1: return QStringLiteral("%1 was not given what it needs").arg(failure.program);
    case 2: return QStringLiteral("the file does not exist");
    case 3: return QStringLiteral("no program is set up for it on this computer");
    case 4: return QStringLiteral("the program set up for it could not do it");
    case 5: return QStringLiteral("the file may not be read");
    default: return QStringLiteral("%1 ended with code %2").arg(failure.program).arg(failure.exitCode);
    }
}

} // namespace mirl::desktop
