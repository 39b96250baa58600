// An IMAP server's answers read as the mail store reads them: split into
// responses (lines and the literals they announce), each reply read for
// what one command asks (the kind of response, and for FETCH the UIDs and
// the items) and then by every command's reader, a LIST answer made into a
// folder tree, a BODYSTRUCTURE into what a message list shows, and a
// listing fetched in ranges as the store fetches it. Limits are small here
// so deep, long and endless answers meet them quickly; nothing may be read
// outside what was sent, nothing kept may pass a limit or be of a kind not
// asked for, a literal is kept only in a message and an item asked for
// (the response read again as it was kept), a section once a message, the
// literals kept add up to no more than each asked section once within its
// cap and the lines' limit, a listing hands on each message asked for once,
// in order, each within its sections' caps, and a tree holds each folder
// once, parents first, no deeper and no larger than asked.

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
    l.maxValues = 2000;
    l.maxSearch = 500;
    l.maxUnasked = 20;
    return l;
}

// What a listing asks of each message, and keeps of each section.
const QByteArray kListItems = "UID FLAGS INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER.FIELDS (SUBJECT)]<0.40> "
                              "BODY.PEEK[HEADER.FIELDS (FROM)]<0.40>";
constexpr qint64 kListKeep = 40;

// The most a message's fetched header may hold: each section asked for,
// within its cap, and a line end.
qint64 mostKept(const ImapWanted& wanted) {
    qint64 sections = 0;
    for (const QByteArray& item : wanted.items)
        sections += imap::isSection(item);
    // Asking for any item, an answer may name any number of sections.
    if (wanted.keepAtMost < 0 || wanted.items.isEmpty()) return fuzzLimits().maxResponse;
    return sections * (wanted.keepAtMost + 2);
}

void checkFetched(const QHash<QByteArray, imap::Fetched>& got, const ImapWanted& wanted) {
    for (auto it = got.cbegin(); it != got.cend(); ++it) {
        fuzz::check(wanted.uids.contains(it.key()), "a message fetched that was not asked for");
        fuzz::check(it->body.size() <= mostKept(wanted), "a fetched message past its sections' caps");
        fuzz::check(it->structure.attachments >= 0, "a negative attachment count");
    }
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
    fuzz::refusedCleanly([&] {
        const auto boxes = imap::mailboxes(r, fuzzLimits());
        checkTree(boxes, imap::delimiter(r, fuzzLimits()));
        checkTree(boxes, QStringLiteral("."));
    });
    fuzz::refusedCleanly([&] { imap::unseen(r); });
    fuzz::refusedCleanly([&] { imap::uidValidity(r); });
    fuzz::refusedCleanly([&] {
        const QList<qint64> uids = imap::searchUids(r, fuzzLimits().maxSearch);
        fuzz::check(uids.size() <= fuzzLimits().maxSearch, "more search results than allowed");
    });
}

// What a FETCH reply kept of its literals: each in an item asked for, as
// the response reads once what was dropped reads NIL; a section of each
// message once, within its cap; and the rest (values inside a structure)
// within the lines' limit.
void checkKeptLiterals(const ImapReply& r, const ImapWanted& wanted) {
    QSet<QByteArray> sections;
    qint64 kept = 0;
    for (const ImapResponse& u : r.untagged) {
        const QByteArray uid = imap::fetchUid(u.text);
        for (const auto& [offset, literal] : u.literals) {
            kept += literal.size();
            imap::FetchScan scan;
            scan.feed(u.text.left(offset));
            fuzz::check(wanted.asks(scan.literalItem), "a literal kept of an item not asked for");
            if (scan.literalNested || !imap::isSection(scan.literalItem)) continue;
            fuzz::check(!sections.contains(uid + ' ' + scan.literalItem), "a section kept twice");
            sections.insert(uid + ' ' + scan.literalItem);
        }
    }
    if (wanted.keepAtMost < 0 || wanted.items.isEmpty()) return;
    qint64 asked = 0;
    for (const QByteArray& item : wanted.items)
        asked += imap::isSection(item);
    fuzz::check(kept <= wanted.uids.size() * asked * wanted.keepAtMost + fuzzLimits().maxText,
                "literals kept past what was asked");
}

// A listing of UIDs 5, 6 and 7 fetched `range` at a time from what the
// input holds next: only those messages, each within its caps, and a
// failed range fetched again a message at a time, no more.
void fetchARange(const QByteArray& stream, int piece, qsizetype range) {
    BufferReader reader(stream, piece);
    const QList<QByteArray> uids{"5", "6", "7"};
    int calls = 0, recovered = 0;
    const auto once = [&](const QList<QByteArray>& some) {
        ++calls;
        const ImapWanted wanted{"FETCH", some, kListKeep, imap::itemNames(kListItems)};
        const ImapReply r = reader.readReply("R" + QByteArray::number(calls), wanted);
        checkKeptLiterals(r, wanted);
        return imap::FetchedRange{imap::fetched(r, wanted, fuzzLimits()), r.ok(), r.tagged};
    };
    QHash<QByteArray, imap::Fetched> got;
    QList<QByteArray> taken;
    const bool whole = fuzz::refusedCleanly([&] {
        imap::fetchInRanges(
            uids, range, once, [&] { ++recovered; },
            [&](const QByteArray& uid, imap::Fetched&& f) {
                taken << uid;
                got.insert(uid, std::move(f));
            });
    });
    const qsizetype ranges = (uids.size() + range - 1) / range;
    fuzz::check(calls <= ranges + uids.size(), "a listing fetched more often than its ranges and messages");
    fuzz::check(recovered < calls, "a connection made anew with no fetch after it");
    // Each message handed on once, in the order asked; all of them unless the call ended.
    fuzz::check(taken == uids.mid(0, taken.size()), "a listing handed on a message twice or out of order");
    fuzz::check(!whole || taken.size() == uids.size(), "a listing that ended left a message out");
    checkFetched(got, {"FETCH", uids, kListKeep, imap::itemNames(kListItems)});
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
        const ImapWanted asks[] = {{"LIST", {}},
                                   {"OK", {}},
                                   {"SEARCH", {}},
                                   {"FETCH", {"5", "7"}},
                                   {"STATUS", {}},
                                   {},
                                   {"FETCH", {"5"}, 40},
                                   {"FETCH", {"5", "7"}, -1, imap::itemNames("UID FLAGS BODY.PEEK[]")},
                                   {"FETCH", {"5", "6"}, kListKeep, imap::itemNames(kListItems)}};
        constexpr int kAsks = sizeof asks / sizeof asks[0];
        int ask = data[0] % kAsks;
        for (const char* tag : {"A1", "A2", "A3", "A4"}) {
            const ImapWanted& wanted = asks[ask++ % kAsks];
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
            if (whole && wanted.kind == "FETCH") {
                checkKeptLiterals(r, wanted);
                fuzz::refusedCleanly([&] { checkFetched(imap::fetched(r, wanted, fuzzLimits()), wanted); });
            }
        }
    });
    fetchARange(stream, 1 + (data[0] % 64) * (data[0] & 0x80 ? 512 : 1), 1 + (data[0] >> 5) % 3);
    // The values of the whole input as one response, as a hostile line is read.
    fuzz::refusedCleanly([&] {
        const ImapResponse whole{stream, {}};
        ImapParser p(whole, fuzzLimits().maxDepth, fuzzLimits().maxValues);
        while (!p.atEnd())
            p.next();
    });
    return 0;
}
