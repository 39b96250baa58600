#include "platform/mailclient/MailClient.h"

#include "platform/base/DesktopHelper.h"
#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>

namespace mirl::mailclient {
namespace {

MailClient* g_client = nullptr;
// How long the desktop may take to say whether it has a mail program.
constexpr int kLookupMs = 120000;
bool g_outboxSwept = false;

QString runPrefix() {
    return QStringLiteral("%1-").arg(QCoreApplication::applicationPid());
}

// Copies of earlier runs go; a run's own stay until the next start, since
// its mail program may still read them.
void sweepOutbox(const QString& box) {
    if (g_outboxSwept) return;
    g_outboxSwept = true;
    const QFileInfoList entries =
        QDir(box).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& e : entries)
        if (!e.fileName().startsWith(runPrefix())) QDir(e.absoluteFilePath()).removeRecursively();
}

// A folder of its own for one message, so names of two messages never clash.
QString messageFolder(const QString& box) {
    for (int n = 1;; ++n) {
        const QString name = runPrefix() + QString::number(QDateTime::currentMSecsSinceEpoch()) +
                             QLatin1Char('-') + QString::number(n);
        if (QDir(box).mkdir(name)) return QDir(box).filePath(name);
        if (!QFileInfo(box).isDir() || n > 1000)
            throw MirlError(err::Failure, QStringLiteral("MailClient"),
                            QStringLiteral("Cannot prepare the outbox folder %1").arg(box));
    }
}

// Why the mail program did not take a message, and what to do about it.
QString notTakenText(const desktop::HelperFailure& f) {
    if (f.exitCode == 3)
        return QStringLiteral(
            "No mail program is set up on this computer. Choose one as the desktop's e-mail "
            "program (in the desktop's settings, or with \"xdg-settings set "
            "default-url-scheme-handler mailto <program>.desktop\") and send again.");
    return QStringLiteral("The mail program did not take the message: %1.").arg(desktop::helperReason(f));
}

MirlError mailClientFailure(const QString& why) {
    return MirlError(err::Failure, QStringLiteral("MailClient"), why);
}

MirlError cancelled() {
    return MirlError(err::UserAbort, QStringLiteral("MailClient"), QStringLiteral("Cancel was selected."));
}

// What xdg-email looks at first ($MAILER, its hook) names a mail program:
// the desktop is not asked.
bool mailerNamed() {
    return !qEnvironmentVariableIsEmpty("MAILER") ||
           !QStandardPaths::findExecutable(QStringLiteral("xdg-email-hook.sh")).isEmpty();
}

// Why the desktop's answer to which program takes mailto addresses means
// that it has none for xdg-email, or nullopt when it has one or cannot say
// (xdg-email then decides).
std::optional<QString> noMailProgram(const desktop::Answer& a) {
    if (!a.started) return std::nullopt;
    if (!a.finished)
        return QStringLiteral(
                   "The desktop did not say within %1 seconds which program sends mail; nothing was "
                   "handed over. Send again.")
            .arg(kLookupMs / 1000);
    if (a.exitCode != 0 || !a.output.trimmed().isEmpty()) return std::nullopt;
    return notTakenText(desktop::HelperFailure{QStringLiteral("xdg-email"), 3, {}});
}

// Copies the attachments to the outbox and starts xdg-email, which is
// waited for until it has handed the message over or said that it cannot;
// message.handed is told which. Throws MirlError when it cannot start.
void handOver(const Message& message) {
    const QString box = XdgMailClient::outbox();
    sweepOutbox(box);
    QStringList args;
    QString folder;
    if (!message.body.isEmpty()) {
        // Mail programs break lines at line feeds.
        QString body = message.body;
        body.replace(QLatin1String("\r\n"), QLatin1String("\n"))
            .replace(QLatin1Char('\r'), QLatin1Char('\n'));
        args << QStringLiteral("--body") << body;
    }
    const auto dropCopies = [folder = &folder] {
        if (!folder->isEmpty()) QDir(*folder).removeRecursively();
    };
    if (!message.attachments.isEmpty()) {
        folder = messageFolder(box);
        try {
            for (const Attachment& a : message.attachments) {
                const QFileInfo source(a.path);
                if (!source.isFile())
                    throw mailClientFailure(QStringLiteral("Attachment not found: %1").arg(a.path));
                // A name of its own only: never a way out of the message's folder.
                const QString name = a.name.isEmpty() ? source.fileName() : QFileInfo(a.name).fileName();
                const QString copy = QDir(folder).filePath(name);
                if (name.isEmpty() || name == QLatin1String("..") || QFileInfo::exists(copy) ||
                    !QFile::copy(source.absoluteFilePath(), copy))
                    throw mailClientFailure(QStringLiteral("Cannot copy the attachment %1").arg(a.path));
                args << QStringLiteral("--attach") << copy;
            }
        } catch (...) {
            dropCopies();
            throw;
        }
    }
    // No recipient: the user addresses the message in the mail program.
    const QString program = QStringLiteral("xdg-email");
    const auto notTaken = [folder](const desktop::HelperFailure& f) {
        if (!folder.isEmpty()) QDir(folder).removeRecursively();
        return mailClientFailure(notTakenText(f));
    };
    const auto later = [notTaken, report = message.failed](const desktop::HelperFailure& f) {
        const MirlError e = notTaken(f);
        if (report) report(e);
    };
    // A mail program that cannot take the message says so within seconds;
    // the command waits until it has, or until the program has had the
    // time to show its window.
    const auto onHanded = [notTaken, handed = message.handed](const desktop::HandOver& h) {
        const std::optional<MirlError> e = h.failure     ? std::optional(notTaken(*h.failure))
                                           : h.cancelled ? std::optional(cancelled())
                                                         : std::nullopt;
        if (handed) handed(e);
    };
    if (!desktop::startHelper(
            program, args, later, onHanded, desktop::kHandOverMs,
            {QStringLiteral("Handing the message to the mail program..."), message.owner})) {
        dropCopies();
        throw mailClientFailure(QStringLiteral("No mail program could be started (%1).").arg(program));
    }
}

} // namespace

QString XdgMailClient::outbox() {
    return folders::privateTempSub(QStringLiteral("MirlOutbox"));
}

void XdgMailClient::compose(const Message& message) {
    if (mailerNamed()) return handOver(message);
    // Whether the desktop has a mail program is asked first, before
    // anything is copied or handed over.
    desktop::ask(
        QStringLiteral("xdg-mime"),
        {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")},
        kLookupMs, {QStringLiteral("Asking the desktop which program sends mail..."), message.owner},
        [message](const desktop::Answer& a) {
            const auto tell = [&message](const std::optional<MirlError>& e) {
                if (message.handed) message.handed(e);
            };
            if (a.cancelled) return tell(cancelled());
            if (const std::optional<QString> why = noMailProgram(a)) return tell(mailClientFailure(*why));
            try {
                handOver(message);
            } catch (const MirlError& e) {
                tell(e);
            }
        });
}

MailClient& mailClient() {
    static XdgMailClient desktop;
    return g_client ? *g_client : desktop;
}

void setMailClient(MailClient* client) {
    g_client = client;
}

} // namespace mirl::mailclient
