// An e-mail message as a mail store gives it: its headers, body and
// attachments read through the MIME parser.

#include "FuzzSupport.h"

#include "platform/mail/MimeMessage.h"

using namespace mirl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    mail::MimeMessage m;
    if (!fuzz::refusedCleanly([&] { m = mail::MimeMessage::parse(fuzz::bytes(data, size)); })) return 0;
    fuzz::check(!m.messageClass.isEmpty(), "a message without a class");
    fuzz::check(m.importance >= 0 && m.importance <= 2, "importance out of range");
    fuzz::check(!m.htmlBody.isNull(), "a message without a body text");
    qint64 total = 0;
    for (const mail::MimeAttachment& a : m.attachments) total += a.data.size();
    fuzz::check(total <= qint64(size) * 4 + 1024, "attachments larger than the message can hold");
    (void)m.isMail();
    return 0;
}
