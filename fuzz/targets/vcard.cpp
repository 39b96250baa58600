// An address book file read as the role window reads it: every address kept
// is a plain mail address, and written into a header it is one line of
// printable text (UTF-8 allowed) that cannot start another header.

#include "FuzzSupport.h"

#include "workflow/Addresses.h"

using namespace mirl;
using namespace mirl::workflow;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    for (const Recipient& r : readVCard(fuzz::bytes(data, size))) {
        fuzz::check(isMailAddress(r.address), "an entry without a mail address");
        fuzz::refusedCleanly([&] {
            const QByteArray header = mailboxHeader(r);
            // Folded RFC 2047 words continue with "\r\n "; no other line end.
            QByteArray unfolded = header;
            unfolded.replace("\r\n ", " ");
            for (const char c : unfolded)
                fuzz::check(uchar(c) >= 0x20 && uchar(c) != 0x7f, "a control character in the header");
            fuzz::check(QString::fromUtf8(unfolded).toUtf8() == unfolded, "a header that is no UTF-8");
        });
    }
    return 0;
}
