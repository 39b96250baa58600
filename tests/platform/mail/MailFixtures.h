#pragma once
// The fixture messages of tests/platform/mail/data (written by Python's
// e-mail package, with what Python's decoder reads from them), and the IMAP
// account of the Dovecot server scripts/test starts.

#include "platform/mail/ImapStore.h"

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace mirl::test {

QStringList mailFixtureNames();
QByteArray mailFixture(const QString& name);
// {subject, sender, html, attachments: [{fileName, sha256, size}]}
QJsonObject expectedMail(const QString& name);

// A message built here: subject, sender, received date, optional X-Priority
// and attachments (file name -> bytes).
QByteArray simpleMail(const QString& subject, const QString& sender, const QDateTime& received,
                      int priority = 3, const QList<std::pair<QString, QByteArray>>& attachments = {});

// A message that forwards a message that forwards one, `depth` levels
// deep, each as a message/rfc822 part beside a short text; its Subject is
// "Fwd: " `depth` times and "Level 0", its sender "Sender <depth>". 31
// levels make 10 KB.
QByteArray forwardChain(int depth);

// The test server's account; nullopt (the caller skips) outside CI when none
// runs. Under CI a missing server fails the calling test.
std::optional<mail::ImapAccount> testImapAccount();

} // namespace mirl::test
