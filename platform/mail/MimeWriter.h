#pragma once
// An outgoing message written with GMime: addresses and header texts
// encoded and folded as mail wants them (RFC 2047 words, RFC 2231 file
// names, IDNA domains), a UTF-8 text part and file attachments, every line
// ending CRLF. The values come from users and files; encoding keeps any
// character of theirs from starting a header line of its own.

#include "platform/mail/MimeMessage.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

namespace mirl::mail {

class MimeWriter {
public:
    MimeWriter();
    ~MimeWriter();
    MimeWriter(const MimeWriter&) = delete;
    MimeWriter& operator=(const MimeWriter&) = delete;

    void setFrom(const MailAddress& a);
    void addTo(const MailAddress& a);
    void setSubject(const QString& text);
    void setDate(const QDateTime& when);
    // The identifier without its angle brackets.
    void setMessageId(const QString& id);
    // Another header, in the order added.
    void addHeader(const QByteArray& name, const QString& value);
    // The text part (UTF-8).
    void setText(const QString& text);
    // The file as an attachment named after it (a control character or line
    // separator of the name written as "_"); throws MirlError 53 when it
    // cannot be read.
    void attachFile(const QString& path, const QString& mimeType);

    QByteArray toBytes() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// One mailbox as an address header carries it: the name encoded or quoted
// as it needs, the address's domain in its IDNA form.
QByteArray mailboxText(const MailAddress& a);

} // namespace mirl::mail
