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
// How long a found mail program may take to say it cannot take the message.
constexpr int kHandOverMs = 10000;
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
    const QFileInfoList entries = QDir(box).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& e : entries)
        if (!e.fileName().startsWith(runPrefix())) QDir(e.absoluteFilePath()).removeRecursively();
}

// A folder of its own for one message, so names of two messages never clash.
QString messageFolder(const QString& box) {
    for (int n = 1;; ++n) {
        const QString name =
            runPrefix() + QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('-') + QString::number(n);
        if (QDir(box).mkdir(name)) return QDir(box).filePath(name);
        if (!QFileInfo(box).isDir() || n > 1000)
            throw MirlError(err::Failure, QStringLiteral("MailClient"),
                            QStringLiteral("Cannot prepare the outbox folder %1").arg(box));
    }
}

// Why the mail program did not take a message, and what to do about it.
QString notTakenText(const desktop::HelperFailure& f) {
    if (f.exitCode == 3)
        return QStringLiteral("No mail program is set up on this computer. Choose one as the desktop's e-mail "
                              "program (in the desktop's settings, or with \"xdg-settings set "
                              "default-url-scheme-handler mailto <program>.desktop\") and send again.");
    return QStringLiteral("The mail program did not take the message: %1.").arg(desktop::helperReason(f));
}

// Why the desktop has no mail program for xdg-email, or nullopt when it has
// one or cannot say (xdg-email then decides). What xdg-email looks at first
// ($MAILER, its hook) counts as one; else the desktop's program for mailto
// addresses.
std::optional<QString> noMailProgram() {
    if (!qEnvironmentVariableIsEmpty("MAILER") ||
        !QStandardPaths::findExecutable(QStringLiteral("xdg-email-hook.sh")).isEmpty())
        return std::nullopt;
    const desktop::Answer a = desktop::runToEnd(
        QStringLiteral("xdg-mime"),
        {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")},
        kLookupMs);
    if (!a.started) return std::nullopt;
    if (!a.finished)
        return QStringLiteral(
                   "The desktop did not say within %1 seconds which program sends mail; nothing was "
                   "handed over. Send again.")
            .arg(kLookupMs / 1000);
    if (a.exitCode != 0 || !a.output.trimmed().isEmpty()) return std::nullopt;
    return notTakenText(desktop::HelperFailure{QStringLiteral("xdg-email"), 3, {}});
}

} // namespace

QString XdgMailClient::outbox() {
    return folders::privateTempSub(QStringLiteral("MirlOutbox"));
}

void XdgMailClient::compose(const Message& message) {
    if (const std::optional<QString> why = noMailProgram())
        throw MirlError(err::Failure, QStringLiteral("MailClient"), *why);
    const QString box = outbox();
    sweepOutbox(box);
    QStringList args;
    QString folder;
    if (!message.body.isEmpty()) {
        // Mail programs break lines at line feeds.
        QString body = message.body;
        body.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        args << QStringLiteral("--body") << body;
    }
    const auto dropCopies = [&folder] {
        if (!folder.isEmpty()) QDir(folder).removeRecursively();
    };
    if (!message.attachments.isEmpty()) {
        folder = messageFolder(box);
        try {
            for (const Attachment& a : message.attachments) {
                const QFileInfo source(a.path);
                if (!source.isFile())
                    throw MirlError(err::Failure, QStringLiteral("MailClient"),
                                    QStringLiteral("Attachment not found: %1").arg(a.path));
                // A name of its own only: never a way out of the message's folder.
                const QString name = a.name.isEmpty() ? source.fileName() : QFileInfo(a.name).fileName();
                const QString copy = QDir(folder).filePath(name);
                if (name.isEmpty() || name == QLatin1String("..") || QFileInfo::exists(copy) ||
                    !QFile::copy(source.absoluteFilePath(), copy))
                    throw MirlError(err::Failure, QStringLiteral("MailClient"),
                                    QStringLiteral("Cannot copy the attachment %1").arg(a.path));
                args << QStringLiteral("--attach") << copy;
            }
        } catch (...) {
            dropCopies();
            throw;
        }
    }
    // No recipient: the user addresses the message in the mail program.
    const QString program = QStringLiteral("xdg-email");
    const auto failed = [folder, report = message.failed](const desktop::HelperFailure& f) {
        if (!folder.isEmpty()) QDir(folder).removeRecursively();
        if (report) report(MirlError(err::Failure, QStringLiteral("MailClient"), notTakenText(f)));
    };
    // A mail program that cannot take the message says so within seconds:
    // the caller's hourglass stays until it has, or until the program has
    // had the time to show its window.
    if (!desktop::startHelper(program, args, failed, kHandOverMs)) {
        dropCopies();
        throw MirlError(err::Failure, QStringLiteral("MailClient"),
                        QStringLiteral("No mail program could be started (%1).").arg(program));
    }
}

MailClient& mailClient() {
    static XdgMailClient desktop;
    return g_client ? *g_client : desktop;
}

void setMailClient(MailClient* client) {
    g_client = client;
}

} // namespace mirl::mailclient
