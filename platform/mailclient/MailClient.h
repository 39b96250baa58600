#pragma once
// A new message handed to the user's mail program, which shows it for the
// user to address and send. The program never sends mail itself.

#include <QString>
#include <QStringList>

#include <functional>

namespace mirl::mailclient {

// Error numbers of a hand-off, as the mail windows branch on them.
namespace err {
constexpr long UserAbort = 32001;  // the user cancelled
constexpr long Failure = 32002;    // no mail program could take the message
constexpr long LoginFailed = 32003;
} // namespace err

struct Message {
    // Lines end with a carriage return (character 13).
    QString body;
    // Full paths; each file may be removed by the caller as soon as compose()
    // has returned.
    QStringList attachments;
};

class MailClient {
public:
    virtual ~MailClient() = default;
    // Opens a new message in the mail program. Throws MirlError (numbers above).
    virtual void compose(const Message& message) = 0;
};

// The mail program of the desktop, reached through xdg-email. Attachments
// are copied to an outbox folder below the private temporary folder first,
// since the mail program may read them after compose() has returned; the
// outbox is cleared of earlier runs' copies at the first use in a run.
class XdgMailClient final : public MailClient {
public:
    void compose(const Message& message) override;

    // The outbox folder.
    static QString outbox();
    // Starts a program detached with an argument list; tests replace it (an
    // empty one restores the real start).
    using Starter = std::function<bool(const QString& program, const QStringList& args)>;
    static void setStarter(Starter starter);
};

// The client in force (the desktop's unless a test installed one).
MailClient& mailClient();
// Installs a client (not owned); nullptr restores the desktop's.
void setMailClient(MailClient* client);

} // namespace mirl::mailclient
