// The header cutter's reading of a message against GMime's own: the message
// with its cuts made (bounds made small, so that short inputs are cut; and
// above GMime's 4 KB blocks, so that a line it reads in two is kept whole)
// is parsed by GMime, and every header GMime reads, in every part and every
// forwarded message, must be one the cutter read and bounded: no value
// longer than its bound, no address header that makes more addresses than
// are kept, the header lines GMime reads the very ones the cutter charged
// for, the attachments GMime finds the ones the cutter counts.

#include "FuzzSupport.h"

#include "platform/mail/HeaderCuts.h"

#include <QList>

#undef signals
#include <gmime/gmime.h>

#include <cstring>

using namespace mirl;

namespace {

const mail::HeaderBounds kSmall{64, 3, 256, true};
const mail::HeaderBounds kLarge{6144, 3, 12288, true};

// The headers whose addresses the cutter keeps by count (GMime makes lists
// of the first six).
bool isAddressName(const char* name) {
    for (const char* n : {"from", "sender", "reply-to", "to", "cc", "bcc", "resent-from", "resent-sender", "resent-to",
                          "resent-cc", "resent-bcc", "resent-reply-to"})
        if (g_ascii_strcasecmp(name, n) == 0) return true;
    return false;
}

struct Reading {
    const mail::HeaderBounds& bounds;
    qint64 headers = 0;
    bool longValue = false;
};

void readHeader(GMimeParser*, const char* name, const char* value, gint64, gpointer data) {
    auto* r = static_cast<Reading*>(data);
    ++r->headers;
    // The line's kept bytes, its cut's mark and its line end.
    const size_t bound = size_t(isAddressName(name) ? r->bounds.addressValue : r->bounds.value) + sizeof mail::kCutMark + 2;
    if (value && std::strlen(value) > bound) r->longValue = true;
}

// The addresses and groups of a list, those in its groups too.
int addressesIn(InternetAddressList* list) {
    int n = 0;
    for (int i = 0; list && i < internet_address_list_length(list); ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        ++n;
        if (INTERNET_ADDRESS_IS_GROUP(a)) n += addressesIn(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)));
    }
    return n;
}

// Every message in `object` (a message, a part of one): its address lists
// within the addresses kept of as many headers as make them.
void checkMessages(GMimeObject* object, int kept) {
    if (GMIME_IS_MESSAGE_PART(object)) {
        if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object)))
            checkMessages(GMIME_OBJECT(inner), kept);
        return;
    }
    if (GMIME_IS_MULTIPART(object)) {
        for (int i = 0; i < g_mime_multipart_get_count(GMIME_MULTIPART(object)); ++i)
            checkMessages(g_mime_multipart_get_part(GMIME_MULTIPART(object), i), kept);
        return;
    }
    if (!GMIME_IS_MESSAGE(object)) return;
    GMimeMessage* m = GMIME_MESSAGE(object);
    static const struct {
        GMimeAddressType type;
        const char* name;
    } lists[] = {{GMIME_ADDRESS_TYPE_SENDER, "sender"}, {GMIME_ADDRESS_TYPE_FROM, "from"},
                 {GMIME_ADDRESS_TYPE_REPLY_TO, "reply-to"}, {GMIME_ADDRESS_TYPE_TO, "to"},
                 {GMIME_ADDRESS_TYPE_CC, "cc"}, {GMIME_ADDRESS_TYPE_BCC, "bcc"}};
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    for (const auto& l : lists) {
        int named = 0;
        for (int i = 0; i < g_mime_header_list_get_count(headers); ++i)
            named += g_ascii_strcasecmp(g_mime_header_get_name(g_mime_header_list_get_header_at(headers, i)), l.name) == 0;
        fuzz::check(addressesIn(g_mime_message_get_addresses(m, l.type)) <= named * kept,
                    "an address header makes more addresses than are kept");
    }
    if (GMimeObject* body = g_mime_message_get_mime_part(m)) checkMessages(body, kept);
}

// As the mail layer counts a message's attachments.
void countAttachment(GMimeObject*, GMimeObject* part, gpointer data) {
    if (!GMIME_IS_PART(part)) return;
    const char* fileName = g_mime_part_get_filename(GMIME_PART(part));
    const char* disposition = g_mime_object_get_disposition(part);
    if ((fileName && *fileName) || (disposition && g_ascii_strcasecmp(disposition, "attachment") == 0))
        ++*static_cast<qint64*>(data);
}

} // namespace

namespace {

// The readings of `raw` within `bounds`; `whole` compares the header lines
// and attachments too, not only the bounds.
void compare(const QByteArray& raw, bool whole, const mail::HeaderBounds& bounds) {
    const mail::HeaderCuts cuts = mail::findHeaderCuts(raw, {}, bounds);
    QByteArray cut;
    qint64 at = 0;
    for (const mail::Splice& s : cuts.splices) {
        fuzz::check(s.from >= at && s.from <= s.to && s.to <= raw.size(), "cuts out of order or outside the message");
        cut += raw.mid(at, s.from - at) + s.put;
        at = s.to;
    }
    cut += raw.mid(at);
    qint64 charged = 0, last = -1;
    for (const mail::Charge& c : cuts.charges) {
        fuzz::check(c.at > last && c.at <= cut.size(), "charges out of order or outside the message");
        last = c.at;
        charged += c.headers;
    }

    Reading r{bounds};
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(cut.constData(), size_t(cut.size()));
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    g_object_unref(stream);
    g_mime_parser_set_header_regex(parser, "", readHeader, &r);
    GMimeMessage* m = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    fuzz::check(!r.longValue, "GMime reads a header value the cutter did not cut");
    if (!m) return; // no message: what was read of it is bounded all the same
    checkMessages(GMIME_OBJECT(m), int(bounds.addresses));
    if (whole) {
        fuzz::check(r.headers == charged, "GMime reads other header lines than the cutter charged for");
        qint64 attachments = 0;
        g_mime_message_foreach(m, countAttachment, &attachments);
        fuzz::check(attachments == cuts.attachments, "GMime finds other attachments than the cutter counts");
    }
    g_object_unref(m);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    static const bool started = (g_mime_init(), true);
    (void)started;
    const QByteArray raw = fuzz::bytes(data, size);
    // A message that ends inside a header line GMime reads in ways of its
    // own (it may drop the part, or read the line twice): the readings are
    // held to their bounds as it came, and compared whole with a line end
    // after it.
    const bool ended = raw.isEmpty() || raw.endsWith('\n');
    for (const mail::HeaderBounds& bounds : {kSmall, kLarge}) {
        compare(raw, ended, bounds);
        if (!ended) compare(raw + '\n', true, bounds);
    }
    return 0;
}
