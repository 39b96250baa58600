// A mail address as an address book or a recipient list gives it: every
// text the address rule accepts is written into a To header, which is one
// line of printable text, and the program's own mail reader reads that
// header back as exactly that one address (its domain compared in its IDNA
// form). The input is the address, then after a NUL byte the display name.

#include "FuzzSupport.h"

#include "platform/mail/MimeMessage.h"
#include "workflow/Addresses.h"

#include <QUrl>

using namespace mirl;
using namespace mirl::workflow;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype nul = input.indexOf('\0');
    const QString address = QString::fromUtf8(nul < 0 ? input : input.left(nul));
    const QString name = nul < 0 ? QString() : QString::fromUtf8(input.mid(nul + 1));
    if (!isMailAddress(address)) return 0;
    QByteArray header;
    // An accepted address fails only for a domain that has no IDNA form.
    if (!fuzz::refusedCleanly([&] { header = mailboxHeader({name, address}); })) {
        const QString domain = address.section(QLatin1Char('@'), -1);
        fuzz::check(QUrl::toAce(domain).isEmpty(), "an accepted address whose header does not read back");
        return 0;
    }
    QByteArray unfolded = header;
    unfolded.replace("\r\n ", " ").replace("\r\n\t", "\t");
    for (const char c : unfolded)
        fuzz::check(c == '\t' || (uchar(c) >= 0x20 && uchar(c) != 0x7f), "a control character in the header");
    const mail::MimeMessage read = mail::MimeMessage::parse("To: " + header + "\r\n\r\n");
    fuzz::check(read.to.size() == 1, "an accepted address that reads back as another number of addresses");
    const QString back = read.to.value(0).address;
    fuzz::check(back.section(QLatin1Char('@'), 0, -2) == address.section(QLatin1Char('@'), 0, -2),
                "an accepted address whose local part reads back otherwise");
    fuzz::check(QUrl::toAce(back.section(QLatin1Char('@'), -1)) == QUrl::toAce(address.section(QLatin1Char('@'), -1)),
                "an accepted address whose domain reads back otherwise");
    return 0;
}
