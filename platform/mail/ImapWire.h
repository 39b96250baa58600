#pragma once
// The IMAP protocol as the mail store speaks it, apart from the socket:
// splitting the server's byte stream into responses (a line and the
// literals it announces) and reading the values in them. The server is
// outside input, so everything is bounded: the length of a line, of a
// literal and of the whole answer to one command, and the nesting of lists.
// A server that breaks a limit gets a MirlError (err::StoreFailure) with a
// clear text, never a crash or an allocation it chose.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QString>

#include <utility>

namespace mirl::mail {

struct ImapLimits {
    qint64 maxLine = 8LL << 20;        // one line, literals not counted
    qint64 maxLiteral = 512LL << 20;   // one literal (a message)
    qint64 maxResponse = 1024LL << 20; // everything one command gets back
    int maxDepth = 64;                 // nested lists
};

// One parsed element of a server response.
struct ImapValue {
    enum Kind { Atom, String, List, Nil } kind = Atom;
    QByteArray text;
    QList<ImapValue> items;
};

// Reads the values of one response held in memory, literals included.
class ImapParser {
public:
    explicit ImapParser(const QByteArray& data, int maxDepth = ImapLimits().maxDepth)
        : d_(data), maxDepth_(maxDepth) {}

    bool atEnd();
    ImapValue next();

private:
    ImapValue value(int depth);
    void skipSpace();
    const QByteArray& d_;
    qsizetype p_ = 0;
    int maxDepth_;
};

// The answer to one command: its untagged responses (without "* ") and the
// text of its tagged line after the tag.
struct ImapReply {
    QList<QByteArray> untagged;
    QByteArray tagged;
};

// Splits a server's byte stream into responses. receive() reads what the
// server has sent next (at least one byte, at most `max`); it throws when
// nothing more comes (a closed connection, a stall, the deadline). A
// literal goes straight from receive() into its response, in large blocks.
class ImapReader {
public:
    explicit ImapReader(ImapLimits limits = {}) : limits_(limits) {}
    virtual ~ImapReader() = default;

    const ImapLimits& limits() const { return limits_; }

    // One response: a line and every literal it announces, as sent.
    // `budget` is what the answer to the command may still take; it shrinks
    // by the response's size. With `untagged`, an untagged response comes
    // without its "* " and *untagged tells so.
    QByteArray readResponse(qint64& budget, bool* untagged = nullptr);
    // Responses up to the one tagged `tag`; throws when that one is no OK.
    ImapReply readReply(const QByteArray& tag);

protected:
    virtual qint64 receive(char* into, qint64 max) = 0;

private:
    void need(qint64 bytes);
    ImapLimits limits_;
    QByteArray buf_;
    qsizetype pos_ = 0;
    qsizetype scanned_ = 0; // bytes after pos_ known to hold no line end
};

// What the commands' answers say.
namespace imap {
// The literal a line ends with ("{123}\r\n", also "{123+}"), -1 when none;
// throws for a size past `limit`.
qint64 trailingLiteral(const QByteArray& line, qint64 limit);
// LIST answers: mailbox names and whether they can be selected.
QList<std::pair<QString, bool>> mailboxes(const ImapReply& r, int maxDepth);
// The hierarchy delimiter of a LIST "" "" answer, "." when none is given.
QString delimiter(const ImapReply& r, int maxDepth);
// STATUS (UNSEEN n); 0 when missing.
int unseen(const ImapReply& r);
// [UIDVALIDITY n] of an EXAMINE; "0" when missing.
QByteArray uidValidity(const ImapReply& r);
// UID SEARCH: the UIDs, sorted.
QList<qint64> searchUids(const ImapReply& r);

struct Fetched {
    QByteArray flags;
    QByteArray body;
    QByteArray internalDate;
};
// UID FETCH (UID FLAGS INTERNALDATE BODY.PEEK[]) by UID.
QHash<QByteArray, Fetched> fetched(const ImapReply& r, int maxDepth);
} // namespace imap

} // namespace mirl::mail
