/*
 * Loads the mail fixtures from the build-configured data directory and builds test messages in
 * memory. mailFixtureNames lists the .eml files, sorted by name and without the extension;
 * mailFixture and expectedMail take those names as keys. expectedMail reads expected.json once per
 * process and answers every later lookup from that copy. simpleMail and forwardChain return raw
 * messages with CRLF line ends. testImapAccount turns environment variables into an account for
 * the test server.
 */
#include "tests/platform/mail/MailFixtures.h"

#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLocale>

#include <gtest/gtest.h>

namespace mirl::test {

namespace {
QString dataDir() {
    return QStringLiteral(MIRL_MAIL_FIXTURES);
}
} // namespace

QStringList mailFixtureNames() {
    QStringList names;
    for (const QString& f : QDir(dataDir()).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name))
        names << f.chopped(4);
    return names;
}

QByteArray mailFixture(const QString& name) {
    QFile f(dataDir() + QLatin1Char('/') + name + QStringLiteral(".eml"));
    // A missing or unreadable fixture yields an empty array rather than an error.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

QJsonObject expectedMail(const QString& name) {
    // Read on the first call only; an unreadable or malformed file leaves an empty object, so
    // every name then maps to an empty object.
    static const QJsonObject all = [] {
        QFile f(dataDir() + QStringLiteral("/expected.json"));
        f.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(f.readAll()).object();
    }();
    return all.value(name).toObject();
}

QByteArray simpleMail(const QString& subject, const QString& sender, const QDateTime& received,
                      int priority, const QList<std::pair<QString, QByteArray>>& attachments) {
    // The C locale keeps day and month names English whatever the system locale, and the time is
    // converted to UTC so the fixed "+0000" offset holds.
    const QByteArray date =
        QLocale::c().toString(received.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss +0000")).toLatin1();
    QByteArray m = "Received: from a by b; " + date + "\r\nFrom: " + sender.toUtf8() +
                   " <x@example.org>\r\nSubject: " + subject.toUtf8() + "\r\nDate: " + date +
                   "\r\nX-Priority: " + QByteArray::number(priority) + "\r\nMIME-Version: 1.0\r\n";
    // Without attachments the message is one HTML part whose body is the subject itself.
    if (attachments.isEmpty())
        return m + "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body>" + subject.toUtf8() +
               "</body></html>\r\n";
    m += "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
         "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body>" +
         subject.toUtf8() + "</body></html>\r\n";
    for (const auto& [name, data] : attachments)
        m += "--b1\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
             "Content-Disposition: attachment; filename=\"" +
             name.toUtf8() + "\"\r\n\r\n" + data.toBase64() + "\r\n";
    return m + "--b1--\r\n";
}

QByteArray forwardChain(int depth) {
    QByteArray subject = "Level 0";
    QByteArray m = "From: Sender 0 <s0@example.org>\r\nSubject: " + subject +
                   "\r\nDate: Mon, 29 Sep 2003 09:00:00 +0000\r\nContent-Type: text/plain\r\n\r\nThe first message.\r\n";
    // Each level wraps the whole previous message, and boundary "b<n>" differs per level so an
    // inner part cannot end an outer one; depth 0 returns the bare "Level 0" message, depth 2 the
    // subject "Fwd: Fwd: Level 0".
    for (int level = 1; level <= depth; ++level) {
        const QByteArray n = QByteArray::number(level);
        subject = "Fwd: " + subject;
        m = "From: Sender " + n + " <s" + n + "@example.org>\r\nSubject: " + subject +
            "\r\nDate: Mon, 29 Sep 2003 09:00:00 +0000\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"b" + n + "\"\r\n\r\n--b" + n +
            "\r\nContent-Type: text/plain\r\n\r\nSee below.\r\n--b" + n + "\r\nContent-Type: message/rfc822\r\n\r\n" +
            m + "--b" + n + "--\r\n";
    }
    return m;
}

std::optional<mail::ImapAccount> testImapAccount() {
    const QString address = qEnvironmentVariable("MIRL_TEST_IMAP");
    if (address.isEmpty()) {
        // Under CI a missing variable fails the calling test; elsewhere the caller just skips.
        if (runningUnderCi()) ADD_FAILURE() << "MIRL_TEST_IMAP is not set (scripts/test.d/dovecot.sh)";
        return std::nullopt;
    }
    mail::ImapAccount a;
    a.host = address.section(QLatin1Char(':'), 0, 0);
    // "localhost:143" gives host "localhost" and port 143; a missing or non-numeric port gives 0.
    a.port = quint16(address.section(QLatin1Char(':'), 1).toUInt());
    // A mailbox of this process's own: tests running at once share none.
    a.user = qEnvironmentVariable("MIRL_TEST_IMAP_USER") + QLatin1Char('-') +
             QString::number(QCoreApplication::applicationPid());
    a.password = qEnvironmentVariable("MIRL_TEST_IMAP_PASSWORD");
    a.security = mail::ImapAccount::Security::None; // the loopback server has no certificate
    return a;
}

} // namespace mirl::test
