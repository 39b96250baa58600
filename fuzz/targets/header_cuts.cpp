// The cuts of a message's header values, with bounds made small so that
// short inputs are cut: they lie in order inside the message, and the
// message read with them made reads the same bodies and attachments as
// read whole, unless a cut shortened a Content- header (a type that may
// name another boundary then, as the parser reads it, a disposition, an
// encoding): a cut never reaches into a body.

#include "FuzzSupport.h"

#include "platform/mail/HeaderCuts.h"
#include "platform/mail/MimeMessage.h"

using namespace mirl;

namespace {

// Whether the header line that holds `at` is a Content- header.
bool inContentHeader(const QByteArray& m, qint64 at) {
    qint64 start = at;
    while (true) {
        start = start > 0 ? m.lastIndexOf('\n', start - 1) + 1 : 0;
        if (start == 0 || (m[start] != ' ' && m[start] != '\t')) break;
        --start;
    }
    return m.mid(start, 8).compare("content-", Qt::CaseInsensitive) == 0;
}

bool sameBodies(const mail::MimeMessage& a, const mail::MimeMessage& b) {
    if (a.htmlPart.utf8() != b.htmlPart.utf8() || a.textPart.utf8() != b.textPart.utf8()) return false;
    if (a.attachments.size() != b.attachments.size()) return false;
    for (qsizetype i = 0; i < a.attachments.size(); ++i)
        if (a.attachments[i].data != b.attachments[i].data) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    const QByteArray raw = fuzz::bytes(data, size);
    mail::MimeMessage whole;
    if (!fuzz::refusedCleanly([&] { whole = mail::MimeMessage::parse(raw); })) return 0;

    const mail::HeaderCuts cuts = mail::findHeaderCuts(raw, {}, {64, 3, 256});
    QByteArray cut;
    qint64 at = 0;
    bool typeCut = false;
    for (const mail::Splice& s : cuts.splices) {
        fuzz::check(s.from >= at && s.from <= s.to && s.to <= raw.size(), "cuts out of order or outside the message");
        typeCut = typeCut || inContentHeader(raw, s.from);
        cut += raw.mid(at, s.from - at) + s.put;
        at = s.to;
    }
    cut += raw.mid(at);
    fuzz::check(cuts.valuesCut <= cuts.splices.size(), "more values cut than cuts");
    mail::MimeMessage shorter;
    if (!fuzz::refusedCleanly([&] { shorter = mail::MimeMessage::parse(cut); })) return 0;
    fuzz::check(typeCut || sameBodies(whole, shorter), "a header cut changed a body or an attachment");
    return 0;
}
