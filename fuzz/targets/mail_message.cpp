// An e-mail message as a mail store gives it: its headers, body and
// attachments read through the MIME parser, whole and as a list's summary
// (which must tell the same class, subject and attachments, without their
// bytes), and whole again from bytes handed over, whose body text may keep
// their buffer: it must read the same. Decoding never makes more bytes than
// the message holds.

#include "FuzzSupport.h"

#include "platform/mail/MimeMessage.h"

using namespace mirl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    const QByteArray raw = fuzz::bytes(data, size);
    mail::MimeMessage m;
    if (!fuzz::refusedCleanly([&] { m = mail::MimeMessage::parse(raw); })) return 0;
    fuzz::check(!m.messageClass.isEmpty(), "a message without a class");
    fuzz::check(m.importance >= 0 && m.importance <= 2, "importance out of range");
    fuzz::check(!m.htmlBody().isNull(), "a message without a body text");
    const mail::MimeMessage handed = mail::MimeMessage::parse(QByteArray(raw.constData(), raw.size()));
    fuzz::check(handed.htmlPart == m.htmlPart && handed.textPart == m.textPart &&
                    handed.htmlPart.isNull() == m.htmlPart.isNull() && handed.textPart.isNull() == m.textPart.isNull(),
                "a message handed over reads another body");
    qint64 total = 0;
    for (const mail::MimeAttachment& a : m.attachments) total += a.data.size();
    fuzz::check(total <= qint64(size), "attachments larger than the message");
    fuzz::check(m.attachments.size() + m.headers.size() <= mail::kMaxPartsAndHeaders,
                "more parts and header lines than a message may hold");
    (void)m.isMail();

    const mail::MimeMessage s = mail::MimeMessage::parse(raw, mail::ParseDepth::Summary);
    fuzz::check(s.messageClass == m.messageClass, "the summary's class differs");
    fuzz::check(s.subject == m.subject && s.senderName == m.senderName, "the summary's headers differ");
    fuzz::check(s.attachments.size() == m.attachments.size(), "the summary counts other attachments");
    for (qsizetype i = 0; i < s.attachments.size(); ++i) {
        fuzz::check(s.attachments[i].fileName == m.attachments[i].fileName, "the summary names other attachments");
        fuzz::check(s.attachments[i].data.isEmpty(), "a summary with attachment bytes");
    }
    return 0;
}
