#pragma once
// The IMAP protocol as the mail store speaks it, apart from the socket:
// splitting the server's byte stream into responses (a line and the
// literals it announces) and reading the values in them. The server is
// outside input, so everything is bounded: the length of a line, of a
// literal, of the lines and of everything one command gets back, the
// nesting of lists, the messages a search returns and the folders a tree
// holds. A server that breaks a limit gets a MirlError (err::StoreFailure)
// with a clear text, never a crash or an allocation it chose.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <utility>

class QFile;

namespace mirl::mail {

struct ImapLimits {
    qint64 maxLine = 8LL << 20;        // one line, literals not counted
    qint64 maxLiteral = 512LL << 20;   // one literal (a message)
    qint64 maxResponse = 1024LL << 20; // everything one command gets back
    // The lines one command gets back, literals not counted: a few MB is
    // more than any honest server sends (a search of a million messages).
    qint64 maxText = 8LL << 20;
    int maxDepth = 64;         // nested lists
    // Values one response's parse builds (each costs some 70 bytes, whatever
    // its text): a structure of ten thousand parts and more.
    int maxValues = 250000;
    int maxSearch = 1000000;   // message numbers one search returns
    // What one answer may carry that was not asked for (another message's
    // body, a section twice, a section of another name): no honest server
    // sends any.
    int maxUnasked = 1000;
    int maxTreeDepth = 32;     // levels of a folder tree
    int maxFolders = 5000;     // folders of a folder tree
};

// One response as read: its lines, each literal cut out where it was
// announced (the line keeps its "{n}\r\n"), and the literals, each with the
// offset in `text` right after the line that announced it.
struct ImapResponse {
    QByteArray text;
    QList<std::pair<qsizetype, QByteArray>> literals;
};

namespace imap {
// Reads a FETCH response's text as it arrives ("12 FETCH (UID 5 BODY[] {n}"),
// each call going on where the last one stopped: which item the value being
// read belongs to, and the UID the response names. A literal's bytes are
// not in the text, only its "{n}".
struct FetchScan {
    qsizetype pos = 0;
    int depth = 0; // lists open; the response's own is 1
    bool quoted = false;
    bool named = false;      // an item was named and its value is not over yet
    bool listIsName = false; // the list open at the response's level stands for a name
    qsizetype atomAt = -1;   // where the atom being read starts; -1: none
    int brackets = 0;        // of that atom, open
    QByteArray item;    // that item, as itemName() gives it
    QByteArray uid;     // empty until found
    // When the text so far ends with a literal: its item, and whether it
    // lies inside a list of that item's value.
    QByteArray literalItem;
    bool literalNested = false;
    void feed(const QByteArray& text);
};

// A FETCH item's name as a request and a response both write it: upper
// case, "BODY.PEEK[" as "BODY[", without the "<origin.count>" of a partial
// fetch, blanks as one.
QByteArray itemName(QByteArrayView atom);
// The names of the items a request's list asks for ("UID FLAGS BODY.PEEK[HEADER.FIELDS (SUBJECT)]<0.100>").
QList<QByteArray> itemNames(QByteArrayView items);
// Whether the item holds bytes of the message itself (BODY[...], RFC822...).
bool isSection(const QByteArray& name);
} // namespace imap

// One parsed element of a server response.
struct ImapValue {
    // Cut: a list nested deeper than the parser builds, passed over.
    enum Kind { Atom, String, List, Nil, Cut } kind = Atom;
    QByteArray text;
    QList<ImapValue> items;
};

// Reads the values of one response, at most maxValues of them.
class ImapParser {
public:
    explicit ImapParser(const ImapResponse& response, int maxDepth = ImapLimits().maxDepth,
                        int maxValues = ImapLimits().maxValues)
        : r_(response), d_(response.text), maxDepth_(maxDepth), maxValues_(maxValues) {}

    bool atEnd();
    ImapValue next();
    // The next value at `depth` lists deep. With `cutDeep`, a list deeper
    // than the limit is passed over and reads as Cut; without, it throws.
    ImapValue next(int depth, bool cutDeep);
    // A BODYSTRUCTURE at `depth`, as next(depth, true) reads it, but for a
    // message part's (message/rfc822, news, global): its envelope, its own
    // structure and its lines are passed over without being built (an
    // envelope names every address of the message's To), and its list keeps
    // its type and subtype alone.
    ImapValue structure(int depth);
    // Takes the "(" that opens a list, or the ")" that closes one, when it
    // comes next; closing throws at the end of the text.
    bool open();
    bool close();

private:
    // `part`: the value is a body part of a structure.
    ImapValue value(int depth, bool cutDeep, bool part = false);
    ImapValue scalar();
    void passList();
    // The rest of a list whose "(" was taken, its ")" too.
    void passRest();
    ImapValue literal();
    void skipSpace();
    const ImapResponse& r_;
    const QByteArray& d_;
    qsizetype p_ = 0;
    int maxDepth_;
    int maxValues_;
    int values_ = 0;
};

// What a command's answer is read for: its untagged responses of one kind
// ("LIST", "FETCH", "OK" for the codes EXAMINE sends, ...); the others are
// read, counted against the limits and dropped. A literal is kept only in a
// response of that kind and, for FETCH, only for a message asked for (by
// UID), in an item asked for, and a section (BODY[...]) once a message: any
// other is skipped as it arrives, reads as NIL and counts against
// ImapLimits::maxUnasked. One whose UID shows only after it waits in a
// temporary file until the response ends. A literal kept that is no
// section (a file name in a BODYSTRUCTURE, a folder's name) counts against
// the lines' limit.
struct ImapWanted {
    QByteArray kind;        // upper case; empty: no untagged response is kept
    QList<QByteArray> uids; // FETCH: the UIDs asked for
    // The bytes kept of each literal (-1: all); the rest pass by, and the
    // response reads as if the literal were as long as what was kept.
    qint64 keepAtMost = -1;
    // FETCH: the items asked for, as imap::itemName gives them; empty: any.
    QList<QByteArray> items = {};

    bool asks(const QByteArray& item) const { return items.isEmpty() || items.contains(item); }
};

// The answer to one command: its untagged responses (without "* ") and the
// text of its tagged line after the tag ("OK ...", "NO ...", "BAD ...").
struct ImapReply {
    QList<ImapResponse> untagged;
    QByteArray tagged;
    bool ok() const;
};

// Splits a server's byte stream into responses. receive() reads what the
// server has sent next (at least one byte, at most `max`); it throws when
// nothing more comes (a closed connection, a stall, the deadline). A
// literal goes straight from receive() into a buffer of its own, sized
// once, in large blocks.
class ImapReader {
public:
    explicit ImapReader(ImapLimits limits = {}) : limits_(limits) {}
    virtual ~ImapReader() = default;

    const ImapLimits& limits() const { return limits_; }

    // What one command's answer may still take; responses use it up.
    struct Budget {
        qint64 bytes; // everything
        qint64 text;  // lines (literals not counted)
    };
    Budget freshBudget() const { return {limits_.maxResponse, limits_.maxText}; }

    // One response: a line and every literal it announces. With
    // `untagged`, an untagged response comes without its "* " and *untagged
    // tells so. With `wanted`, an untagged response's literals are kept or
    // skipped as ImapWanted says; any other literal is skipped and reads NIL.
    ImapResponse readResponse(Budget& budget, bool* untagged = nullptr, const ImapWanted* wanted = nullptr);
    // Responses up to the one tagged `tag`, keeping what `wanted` names.
    // Throws when the server ends the session (BYE) or breaks a limit; a NO
    // or BAD is the caller's to judge.
    ImapReply readReply(const QByteArray& tag, const ImapWanted& wanted);

    // Bytes the server sent that no response has taken yet.
    qsizetype buffered() const { return buf_.size() - pos_; }

    // Whether the last failure was a broken limit (not a closed or silent
    // connection), so a caller can say what was too large.
    bool limitBroken() const { return limitBroken_; }

protected:
    virtual qint64 receive(char* into, qint64 max) = 0;

private:
    // The steps of readResponse, on what one response read holds so far:
    // a line taken into the response; a literal it announces kept, held
    // aside or passed by; at its end, the literals held aside read back or
    // dropped.
    struct Reading;
    void readLine(Reading& r, bool* untagged);
    void takeLiteral(Reading& r, qint64 n);
    void settleAside(Reading& r);
    [[noreturn]] void answerTooLarge();
    [[noreturn]] void linesTooLong();
    // A value that is no section of a message counts as the lines' text.
    void textValue(Budget& budget, qint64 bytes);
    [[noreturn]] void tooLarge(const QString& what);
    void need(qint64 bytes);
    void skip(qint64 bytes);
    // Whether a literal is kept, skipped, or held aside until its
    // response's end tells whose it is.
    enum class Keep { Yes, No, Later };
    // `byNumber` tells the UID when the message's number from an earlier
    // response gave it.
    Keep keepLiteral(const QByteArray& textSoFar, const QByteArray& kind, imap::FetchScan& scan,
                     const ImapWanted& wanted, QByteArray& byNumber);
    // Whether a section of message `uid` is kept: the first time it comes.
    bool firstOf(const QByteArray& uid, const QByteArray& section);
    // Counts what an answer carried that was not asked for; throws past the limit.
    void unasked();
    void spool(qint64 bytes, QFile& into);
    [[noreturn]] void lineTooLong();
    // The next `n` bytes: as a literal of their own, or passed by.
    QByteArray literal(qint64 n);
    void pass(qint64 n);
    [[noreturn]] void cannotHoldAside(const QFile& file) const;
    void readBack(QFile& file, QByteArray& literal) const;
    ImapLimits limits_;
    QByteArray buf_;
    qsizetype pos_ = 0;
    qsizetype scanned_ = 0; // bytes after pos_ known to hold no line end
    bool limitBroken_ = false;
    // The UID of each message number that a FETCH response of the answer
    // being read has named.
    QHash<QByteArray, QByteArray> fetchedUids_;
    // Of the answer being read: the sections kept ("<uid> <section>"), and
    // how many things came that were not asked for.
    QSet<QByteArray> keptSections_;
    int unasked_ = 0;
};

// What the commands' answers say.
namespace imap {
// The literal a line ends with ("{123}\r\n", also "{123+}" and leading
// zeros), -1 when none; throws for a size past `limit`.
qint64 trailingLiteral(const QByteArray& line, qint64 limit);
// The kind of an untagged response (without its "* "): its first word, or
// the second after a number ("FETCH" of "12 FETCH (...)"); upper case.
QByteArray responseKind(const QByteArray& text);
// The UID a FETCH response's text names outside its quoted strings; empty
// when it names none (yet).
QByteArray fetchUid(const QByteArray& text);
// The server's own words for a message box: printable, at most 200 characters.
QString serverText(const QByteArray& text);
// What a BYE says: the server ended the session, and its words why.
QString sessionEnded(const QByteArray& why);
// LIST answers: mailbox names and whether they can be selected.
QList<std::pair<QString, bool>> mailboxes(const ImapReply& r, const ImapLimits& limits);
// The hierarchy delimiter of a LIST "" "" answer, "." when none is given.
QString delimiter(const ImapReply& r, const ImapLimits& limits);
// STATUS (UNSEEN n); 0 when missing.
int unseen(const ImapReply& r);
// [UIDVALIDITY n] of an EXAMINE; "0" when missing.
QByteArray uidValidity(const ImapReply& r);
// UID SEARCH: the UIDs, sorted; throws when there are more than `max`.
QList<qint64> searchUids(const ImapReply& r, int max);
// The text of a search that returned too many messages.
QString tooManyMessages(int max);

// A folder tree from a LIST "*" answer: parents before their children, each
// mailbox once (names compare as the server gives them, INBOX without
// case), a parent the answer leaves out made up as a folder that cannot be
// selected. Levels below `maxDepth` and folders past `maxCount` are left
// out; *cut tells whether any were.
struct TreeBox {
    QString mailbox;
    bool selectable = true;
    int parent = -1; // index of the parent; -1 at the top
};
QList<TreeBox> mailboxTree(const QList<std::pair<QString, bool>>& boxes, const QString& delim, int maxDepth,
                           int maxCount, bool* cut = nullptr);

// What a message's BODYSTRUCTURE tells a list: its attachments (the parts
// that name a file or are marked as attachments), whether it is a report and
// whether it carries a meeting request. A list the parser passed over (Cut)
// where the summary needs what it holds makes it tooDeep; what lies inside
// a message inside the message is never needed, however deep it goes.
struct StructureSummary {
    int attachments = 0;
    bool report = false;
    bool meeting = false;
    bool tooDeep = false;
};
StructureSummary structureSummary(const ImapValue& bodystructure);

struct Fetched {
    QByteArray flags;
    // BODY[]: the message; or the header fields asked for (BODY[HEADER...]
    // sections, one after another, as one header).
    QByteArray body;
    QByteArray internalDate;
    StructureSummary structure; // of the BODYSTRUCTURE, when asked for
    // Why the message's answer cannot be read (its structure nested too
    // deeply, a malformed value, ...); "" when it was read.
    QString refused;
};
// UID FETCH answers by UID: of each message asked for, the items asked for,
// a section the first time it comes. A response that cannot be read makes
// its message refused, not the others.
QHash<QByteArray, Fetched> fetched(const ImapReply& r, const ImapWanted& wanted, const ImapLimits& limits);
// What a UID FETCH of some messages brought: their answers, and how the
// command ended (a server may answer NO after answering for the others).
struct FetchedRange {
    QHash<QByteArray, Fetched> messages;
    bool ok = true;
    QByteArray tagged;
};
// Fetches `uids` `rangeSize` at a time, each range by one `fetchRange`
// call, so that no one message's answer can fail the others: a range whose
// fetch throws, or that leaves messages out of its answer, is fetched again
// a message at a time, and a message that fails alone is refused with the
// reason (one left out of an answer of OK is no longer there). After a
// fetch threw, `recover` runs before the next one (a fresh connection), at
// most kReconnects times: after that every message left is refused with a
// sentence that says why. Each message asked for goes to `take` as soon as
// its range is read, in the order asked (one asked twice, twice), so that
// a listing keeps what it makes of a message, not the message's answer.
// What `recover` or `take` throws, and a cancellation, end the whole call.
constexpr int kReconnects = 3;
QString noLongerThere();
void fetchInRanges(const QList<QByteArray>& uids, qsizetype rangeSize,
                   const std::function<FetchedRange(const QList<QByteArray>&)>& fetchRange,
                   const std::function<void()>& recover,
                   const std::function<void(const QByteArray& uid, Fetched&& message)>& take);
} // namespace imap

} // namespace mirl::mail
