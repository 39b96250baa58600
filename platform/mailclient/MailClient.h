#pragma once
// A new message handed to the user's mail program, which shows it for the
// user to address and send. The program never sends mail itself.

#include "platform/base/MirlError.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QObject;

namespace mirl::mailclient {

// Error numbers of a hand-off, as the mail windows branch on them.
namespace err {
constexpr long UserAbort = 32001; // the user cancelled
constexpr long Failure = 32002;   // no mail program could take the message
constexpr long LoginFailed = 32003;
} // namespace err

struct Attachment {
    QString path; // full path; the caller may remove it once compose() has returned
    QString name; // the name the message shows; "" keeps the file's own
};

// How a hand-off ended: nothing when the mail program has the message,
// else the MirlError that ended it (numbers above).
using Handed = std::function<void(const std::optional<MirlError>& error)>;

struct Message {
    // Lines end with a carriage return (character 13).
    QString body;
    QList<Attachment> attachments;
    // The window whose command hands the message over: closing it ends the
    // wait for the desktop first, and `handed` is then not told.
    QObject* owner = nullptr;
    // Told once, on the window thread, when the hand-off is over: the mail
    // program has the message, or it did not take it (err::Failure, what
    // was made for the message gone by then), or the user cancelled the
    // wait (err::UserAbort). The desktop's client tells it on the event
    // loop after compose() has returned.
    Handed handed;
    // Called when the mail program turns out not to have taken the message
    // (err::Failure) only after `handed` was told; what was made for the
    // message is gone by then.
    std::function<void(const MirlError&)> failed;
};

class MailClient {
public:
    virtual ~MailClient() = default;
    // Opens a new message in the mail program; what follows is told to
    // message.handed. Throws MirlError (numbers above) for what it can
    // tell at once, and then tells nothing.
    virtual void compose(const Message& message) = 0;
};

// The mail program of the desktop, reached through xdg-email (started as a
// desktop helper, platform/base/DesktopHelper.h). Whether the desktop has a
// mail program is asked first and its answer waited for on the event loop,
// however long the desktop takes to give it, so that the hand-off itself
// says when there is none; then xdg-email is waited for until it has handed
// the message over or said it cannot. The windows say meanwhile what is
// waited for. Attachments are copied to an outbox folder below the private
// temporary folder, under the names the message gives them, since the mail
// program may read them after the hand-off; the outbox is cleared of
// earlier runs' copies at the first use in a run, and a message the mail
// program did not take loses its copies at once.
class XdgMailClient final : public MailClient {
public:
    void compose(const Message& message) override;

    // The outbox folder.
    static QString outbox();
};

// The client in force (the desktop's unless a test installed one).
MailClient& mailClient();
// Installs a client (not owned); nullptr restores the desktop's.
void setMailClient(MailClient* client);

} // namespace mirl::mailclient
