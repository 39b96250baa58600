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
#include <QString>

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
    int maxSearch = 1000000;   // message numbers one search returns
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
// Looks for the UID a FETCH response names as its text arrives: each call
// goes on where the last one stopped.
struct UidScan {
    qsizetype pos = 0;
    bool quoted = false;
    QByteArray uid; // empty until found
    void feed(const QByteArray& text);
};
} // namespace imap

// One parsed element of a server response.
struct ImapValue {
    enum Kind { Atom, String, List, Nil } kind = Atom;
    QByteArray text;
    QList<ImapValue> items;
};

// Reads the values of one response.
class ImapParser {
public:
    explicit ImapParser(const ImapResponse& response, int maxDepth = ImapLimits().maxDepth)
        : r_(response), d_(response.text), maxDepth_(maxDepth) {}

    bool atEnd();
    ImapValue next();

private:
    ImapValue value(int depth);
    ImapValue literal();
    void skipSpace();
    const ImapResponse& r_;
    const QByteArray& d_;
    qsizetype p_ = 0;
    int maxDepth_;
};

// What a command's answer is read for: its untagged responses of one kind
// ("LIST", "FETCH", "OK" for the codes EXAMINE sends, ...); the others are
// read, counted against the limits and dropped. A literal is kept only in a
// response of that kind and, for FETCH, only for a message asked for (by
// UID): any other is skipped as it arrives and reads as NIL. One whose UID
// shows only after it waits in a temporary file until the response ends.
struct ImapWanted {
    QByteArray kind;        // upper case; empty: no untagged response is kept
    QList<QByteArray> uids; // FETCH: the UIDs asked for
    // The bytes kept of each literal (-1: all); the rest pass by, and the
    // response reads as if the literal were as long as what was kept.
    qint64 keepAtMost = -1;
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

    // One response: a line and every literal it announces, as sent. With
    // `untagged`, an untagged response comes without its "* " and *untagged
    // tells so. With `wanted`, an untagged response's literals are kept or
    // skipped as ImapWanted says.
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
    [[noreturn]] void tooLarge(const QString& what);
    void need(qint64 bytes);
    void skip(qint64 bytes);
    // Whether a literal is kept, skipped, or held aside until its
    // response's end tells whose it is.
    enum class Keep { Yes, No, Later };
    Keep keepLiteral(const QByteArray& textSoFar, const QByteArray& kind, imap::UidScan& uid,
                     const ImapWanted& wanted) const;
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
QList<std::pair<QString, bool>> mailboxes(const ImapReply& r, int maxDepth);
// The hierarchy delimiter of a LIST "" "" answer, "." when none is given.
QString delimiter(const ImapReply& r, int maxDepth);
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
// whether it carries a meeting request.
struct StructureSummary {
    int attachments = 0;
    bool report = false;
    bool meeting = false;
};
StructureSummary structureSummary(const ImapValue& bodystructure);

struct Fetched {
    QByteArray flags;
    // BODY[]: the message; or the header fields asked for (BODY[HEADER...]
    // sections, one after another, as one header).
    QByteArray body;
    QByteArray internalDate;
    ImapValue structure; // BODYSTRUCTURE; an empty list when not asked for
};
// UID FETCH answers by UID.
QHash<QByteArray, Fetched> fetched(const ImapReply& r, int maxDepth);
} // namespace imap

} // namespace mirl::mail
