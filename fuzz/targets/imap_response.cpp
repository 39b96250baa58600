// An IMAP server's answers read as the mail store reads them: split into
// responses (lines and the literals they announce), each reply read for
// what one command asks (the kind of response, and for FETCH the UIDs) and
// then by every command's reader, a LIST answer made into a folder tree and
// a BODYSTRUCTURE into what a message list shows. Limits are small here so
// deep, long and endless answers meet them quickly; nothing may be read
// outside what was sent, nothing kept may pass a limit or be of a kind not
// asked for, a literal is kept only in a message asked for, and a tree
// holds each folder once, parents first, no deeper and no larger than asked.

#include "FuzzSupport.h"

#include "platform/mail/ImapWire.h"

#include <QSet>

#include <cstring>

using namespace mirl;
using namespace mirl::mail;

namespace {

ImapLimits fuzzLimits() {
    ImapLimits l;
    l.maxLine = 16 << 10;
    l.maxLiteral = 32 << 10;
    l.maxResponse = 64 << 10;
    l.maxText = 32 << 10;
    l.maxDepth = 32;
    l.maxSearch = 500;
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

void checkTree(const QList<std::pair<QString, bool>>& boxes, const QString& delim) {
    constexpr int maxDepth = 4, maxCount = 20;
    const QList<imap::TreeBox> tree = imap::mailboxTree(boxes, delim, maxDepth, maxCount);
    fuzz::check(tree.size() <= maxCount, "a tree larger than asked");
    QList<int> depth;
    QSet<QString> names;
    for (int i = 0; i < tree.size(); ++i) {
        const imap::TreeBox& b = tree[i];
        fuzz::check(b.parent < i, "a folder before its parent");
        depth << (b.parent < 0 ? 1 : depth[b.parent] + 1);
        fuzz::check(depth.last() <= maxDepth, "a tree deeper than asked");
        const QString key = b.mailbox.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0 ? QStringLiteral("INBOX")
                                                                                                 : b.mailbox;
        fuzz::check(!names.contains(key), "a folder twice in a tree");
        names.insert(key);
    }
}

void readAll(const ImapReply& r) {
    const int depth = fuzzLimits().maxDepth;
    fuzz::refusedCleanly([&] {
        const auto boxes = imap::mailboxes(r, depth);
        checkTree(boxes, imap::delimiter(r, depth));
        checkTree(boxes, QStringLiteral("."));
    });
    fuzz::refusedCleanly([&] { imap::unseen(r); });
    fuzz::refusedCleanly([&] { imap::uidValidity(r); });
    fuzz::refusedCleanly([&] {
        const QList<qint64> uids = imap::searchUids(r, fuzzLimits().maxSearch);
        fuzz::check(uids.size() <= fuzzLimits().maxSearch, "more search results than allowed");
    });
    fuzz::refusedCleanly([&] {
        for (const imap::Fetched& f : imap::fetched(r, depth)) {
            fuzz::check(f.body.size() <= fuzzLimits().maxLiteral, "a fetched body past the literal's limit");
            const imap::StructureSummary s = imap::structureSummary(f.structure);
            fuzz::check(s.attachments >= 0, "a negative attachment count");
        }
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    if (size == 0) return 0;
    const QByteArray stream = fuzz::bytes(data + 1, size - 1);
    BufferReader reader(stream, 1 + (data[0] % 64) * (data[0] & 0x80 ? 512 : 1));
    fuzz::refusedCleanly([&] {
        ImapReader::Budget budget = reader.freshBudget();
        const ImapResponse greeting = reader.readResponse(budget);
        fuzz::check(greeting.text.size() <= fuzzLimits().maxText, "a response past its limit");
        // What each command asks, the first byte choosing where to start.
        const ImapWanted asks[] = {{"LIST", {}},   {"OK", {}},     {"SEARCH", {}},        {"FETCH", {"5", "7"}},
                                   {"STATUS", {}}, {},             {"FETCH", {"5"}, 40}};
        int ask = data[0] % 7;
        for (const char* tag : {"A1", "A2", "A3", "A4"}) {
            const ImapWanted& wanted = asks[ask++ % 7];
            ImapReply r;
            const bool whole = fuzz::refusedCleanly([&] { r = reader.readReply(tag, wanted); });
            qint64 text = r.tagged.size(), all = r.tagged.size();
            for (const ImapResponse& u : r.untagged) {
                text += u.text.size();
                all += u.text.size();
                fuzz::check(imap::responseKind(u.text) == wanted.kind, "a response of a kind not asked for");
                if (wanted.kind == "FETCH")
                    fuzz::check(wanted.uids.contains(imap::fetchUid(u.text)), "a message not asked for");
                for (const auto& [offset, literal] : u.literals) {
                    fuzz::check(offset >= 0 && offset <= u.text.size(), "a literal outside its response");
                    fuzz::check(wanted.keepAtMost < 0 || literal.size() <= wanted.keepAtMost,
                                "a literal kept past what was asked");
                    // Announced as long as it is kept, so its values read it whole.
                    const qint64 announced = imap::trailingLiteral(u.text.left(offset), fuzzLimits().maxLiteral);
                    fuzz::check(announced < 0 || announced == literal.size(),
                                "a literal announced as another size than kept");
                    all += literal.size();
                }
            }
            fuzz::check(text <= fuzzLimits().maxText, "an answer's lines past their limit");
            fuzz::check(all <= fuzzLimits().maxResponse, "an answer past its limit");
            if (whole) readAll(r);
        }
    });
    // The values of the whole input as one response, as a hostile line is read.
    fuzz::refusedCleanly([&] {
        const ImapResponse whole{stream, {}};
        ImapParser p(whole, fuzzLimits().maxDepth);
        while (!p.atEnd())
            p.next();
    });
    return 0;
}
