#pragma once
// One e-mail message as the capture and workflow code read it: decoded
// headers, the body as HTML and the attachments with their bytes. Parsing is
// GMime's (charsets, transfer encodings, RFC 2047 words and RFC 2231 file
// names).

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace mirl::mail {

namespace err {
constexpr long NotMail = 13; // the item is no mail message (type mismatch)
constexpr long BadMessage = -2147467259;
} // namespace err

struct MailAddress {
    QString name;    // display name, "" when none
    QString address; // the mailbox address
};

// "IPM.Note" or a class below it.
bool isMailClass(const QString& messageClass);

struct MimeAttachment {
    QString fileName; // decoded; "" when the part names none
    QString mimeType;
    QByteArray data;  // transfer encoding removed
};

class MimeMessage {
public:
    // Throws MirlError err::BadMessage when the bytes are no message at all.
    static MimeMessage parse(const QByteArray& raw);

    // "IPM.Note", "IPM.Schedule.Meeting.Request", "REPORT.IPM.Note.NDR", or
    // the message's own X-Message-Class.
    QString messageClass;
    QString subject;
    QString senderName; // display name, else the address
    QString senderAddress;
    QList<MailAddress> to;
    QDateTime timeSent;
    QDateTime timeReceived; // first Received: header, else Date:
    int importance = 1;
    // The text/html part, or the plain text wrapped in <html><pre>.
    QString htmlBody;
    // The text/plain part; null when the message has none.
    QString textBody;
    QList<MimeAttachment> attachments;
    // Every header of the message in order, names as written, values
    // unfolded and decoded.
    QList<std::pair<QString, QString>> headers;

    // The values of every header of that name (case ignored), in order.
    QStringList headerValues(const QString& name) const;

    // "IPM.Note" or a class below it.
    bool isMail() const;
    // Throws err::NotMail unless isMail().
    void requireMail() const;
};

} // namespace mirl::mail
