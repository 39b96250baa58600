// An e-mail message as a mail store gives it: its headers, body and
// attachments read through the MIME parser, whole and as a list's summary
// (which must tell the same class, subject and attachments, without their
// bytes), whole again from bytes handed over, whose body text may keep
// their buffer, and from a file (its header cuts found through a mapping,
// its parts read from the file): each must read the same. Decoding never
// makes more bytes than the message holds; no header value is kept longer
// than a value is, no To past its count of addresses.

#include "FuzzSupport.h"

#include "platform/mail/MimeMessage.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

using namespace mirl;

namespace {

bool sameText(const mail::MimeText& a, const mail::MimeText& b) {
    return a.isNull() == b.isNull() && a.charset() == b.charset() && a.utf8() == b.utf8();
}

// The same bytes read from a file.
mail::MimeMessage fromFile(const QByteArray& raw) {
    const int fd = ::memfd_create("message", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, raw.constData(), size_t(raw.size())) != raw.size()) fuzz::check(false, "no memory file");
    mail::MimeMessage m;
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    const bool read = fuzz::refusedCleanly([&] { m = mail::MimeMessage::parseFile(path); });
    ::close(fd);
    fuzz::check(read, "a message read from memory is refused from a file");
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    const QByteArray raw = fuzz::bytes(data, size);
    mail::MimeMessage m;
    if (!fuzz::refusedCleanly([&] { m = mail::MimeMessage::parse(raw); })) return 0;
    fuzz::check(!m.messageClass.isEmpty(), "a message without a class");
    fuzz::check(m.importance >= 0 && m.importance <= 2, "importance out of range");
    fuzz::check(!m.htmlBody().isNull(), "a message without a body text");
    // Handed over, a body text keeps the message's buffer only when it
    // makes up most of it; else the reading is the one above.
    if (2 * std::max(m.htmlPart.bytes().size(), m.textPart.bytes().size()) >= raw.size()) {
        const mail::MimeMessage handed = mail::MimeMessage::parse(QByteArray(raw.constData(), raw.size()));
        fuzz::check(sameText(handed.htmlPart, m.htmlPart) && sameText(handed.textPart, m.textPart),
                    "a message handed over reads another body");
    }
    const mail::MimeMessage file = fromFile(raw);
    fuzz::check(sameText(file.htmlPart, m.htmlPart) && sameText(file.textPart, m.textPart) &&
                    file.subject == m.subject && file.headers == m.headers && file.to.size() == m.to.size() &&
                    file.valuesCut == m.valuesCut && file.attachments.size() == m.attachments.size(),
                "a message read from a file reads another");
    qint64 total = 0;
    for (const mail::MimeAttachment& a : m.attachments) total += a.data.size();
    fuzz::check(total <= qint64(size), "attachments larger than the message");
    for (const auto& [name, value] : m.headers)
        fuzz::check(value.size() <= mail::kMaxAddressValue, "a header value kept past its bound");
    fuzz::check(m.subject.size() <= mail::kMaxHeaderValue, "a Subject kept past its bound");
    fuzz::check(m.to.size() <= mail::kMaxAddresses, "a To kept past its addresses");
    (void)m.isMail();

    const mail::MimeMessage s = mail::MimeMessage::parse(raw, mail::ParseDepth::Summary);
    fuzz::check(s.messageClass == m.messageClass, "the summary's class differs");
    fuzz::check(s.subject == m.subject && s.senderName == m.senderName, "the summary's headers differ");
    fuzz::check(s.attachments.size() == m.attachments.size() && s.attachmentCount == m.attachmentCount,
                "the summary counts other attachments");
    for (qsizetype i = 0; i < s.attachments.size(); ++i) {
        fuzz::check(s.attachments[i].fileName == m.attachments[i].fileName, "the summary names other attachments");
        fuzz::check(s.attachments[i].data.isEmpty(), "a summary with attachment bytes");
    }
    return 0;
}
