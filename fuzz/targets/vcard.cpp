// An address book file read as the role window reads it: every address kept
// is a plain mail address, and written into a header it is one line of
// printable text (UTF-8 allowed) that cannot start another header and that
// the program's own mail reader reads back as the same address.

#include "FuzzSupport.h"

#include "platform/mail/MimeMessage.h"
#include "workflow/Addresses.h"

using namespace mirl;
using namespace mirl::workflow;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    for (const Recipient& r : readVCard(fuzz::bytes(data, size))) {
        fuzz::check(isMailAddress(r.address), "an entry without a mail address");
        fuzz::refusedCleanly([&] {
            const QByteArray header = mailboxHeader(r);
            // Folded lines continue with a blank after "\r\n"; no other line end.
            QByteArray unfolded = header;
            unfolded.replace("\r\n ", " ").replace("\r\n\t", "\t");
            for (const char c : unfolded)
                fuzz::check(c == '\t' || (uchar(c) >= 0x20 && uchar(c) != 0x7f), "a control character in the header");
            fuzz::check(QString::fromUtf8(unfolded).toUtf8() == unfolded, "a header that is no UTF-8");
            const mail::MimeMessage read = mail::MimeMessage::parse("To: " + header + "\r\n\r\n");
            fuzz::check(read.to.size() == 1, "a header that reads back as another number of addresses");
            const qsizetype at = r.address.lastIndexOf(QLatin1Char('@'));
            fuzz::check(read.to.value(0).address.section(QLatin1Char('@'), 0, -2) == r.address.left(at),
                        "a header whose address reads back otherwise");
        });
    }
    return 0;
}
