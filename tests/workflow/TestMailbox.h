#pragma once
// A Maildir store in a fresh folder that the mail windows open instead of the
// user's configured stores, while it lives.

#include "platform/mail/MaildirStore.h"
#include "tests/support/TestEnv.h"
#include "workflow/MailAccounts.h"

#include <QFile>

#include <memory>

namespace mirl::test {

class TestMailbox {
public:
    TestMailbox()
        : store(std::make_shared<mail::MaildirStore>(freshDir(QStringLiteral("maildir")),
                                                     QStringLiteral("Personal Folders"))),
          inbox(mail::inboxId(*store)) {
        workflow::setMailNamespaceFactory([s = store] { return mail::MailNamespace(QStringLiteral("tester"), {s}); });
    }
    ~TestMailbox() { workflow::setMailNamespaceFactory({}); }
    TestMailbox(const TestMailbox&) = delete;
    TestMailbox& operator=(const TestMailbox&) = delete;

    std::shared_ptr<mail::MaildirStore> store;
    QString inbox;
};

// A file's bytes, or "<missing>".
inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace mirl::test
