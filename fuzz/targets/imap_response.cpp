// An IMAP server's answers read as the mail store reads them: split into
// responses (lines and the literals they announce) and each reply read by
// every command's reader. Limits are small here so deep, long and endless
// answers meet them quickly; nothing may be read outside what was sent, and
// nothing kept may pass a limit.

#include "FuzzSupport.h"

#include "platform/mail/ImapWire.h"

#include <cstring>

using namespace mirl;
using namespace mirl::mail;

namespace {

ImapLimits fuzzLimits() {
    ImapLimits l;
    l.maxLine = 16 << 10;
    l.maxLiteral = 32 << 10;
    l.maxResponse = 64 << 10;
    l.maxDepth = 32;
    return l;
}

// The server's bytes, handed out in pieces whose sizes the input's first
// byte chooses, so every split of a line or a literal gets tried.
class BufferReader final : public ImapReader {
public:
    BufferReader(const QByteArray& data, int piece) : ImapReader(fuzzLimits()), data_(data), piece_(piece) {}

protected:
    qint64 receive(char* into, qint64 max) override {
        const qsizetype n = qsizetype(std::min<qint64>({max, qint64(piece_), qint64(data_.size() - pos_)}));
        if (n <= 0) throw MirlError(0, QStringLiteral("fuzz"), QStringLiteral("The input ends."));
        std::memcpy(into, data_.constData() + pos_, size_t(n));
        pos_ += n;
        return n;
    }

private:
    const QByteArray& data_;
    qsizetype pos_ = 0;
    int piece_;
};

void readAll(const ImapReply& r) {
    const int depth = fuzzLimits().maxDepth;
    fuzz::refusedCleanly([&] { imap::mailboxes(r, depth); });
    fuzz::refusedCleanly([&] { imap::delimiter(r, depth); });
    fuzz::refusedCleanly([&] { imap::unseen(r); });
    fuzz::refusedCleanly([&] { imap::uidValidity(r); });
    fuzz::refusedCleanly([&] { imap::searchUids(r); });
    fuzz::refusedCleanly([&] {
        for (const imap::Fetched& f : imap::fetched(r, depth))
            fuzz::check(f.body.size() <= fuzzLimits().maxResponse, "a fetched body past the answer's limit");
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    if (size == 0) return 0;
    const QByteArray stream = fuzz::bytes(data + 1, size - 1);
    BufferReader reader(stream, 1 + (data[0] % 64) * (data[0] & 0x80 ? 512 : 1));
    fuzz::refusedCleanly([&] {
        qint64 budget = fuzzLimits().maxResponse;
        const QByteArray greeting = reader.readResponse(budget);
        fuzz::check(greeting.size() <= fuzzLimits().maxResponse, "a response past its limit");
        for (const char* tag : {"A1", "A2", "A3", "A4"}) {
            ImapReply r;
            const bool whole = fuzz::refusedCleanly([&] { r = reader.readReply(tag); });
            qint64 total = r.tagged.size();
            for (const QByteArray& u : r.untagged)
                total += u.size();
            fuzz::check(total <= fuzzLimits().maxResponse, "an answer past its limit");
            if (whole) readAll(r);
        }
    });
    // The values of the whole input as one response, as a hostile line is read.
    fuzz::refusedCleanly([&] {
        ImapParser p(stream, fuzzLimits().maxDepth);
        while (!p.atEnd())
            p.next();
    });
    return 0;
}
