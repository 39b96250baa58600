#pragma once
// The pre-reader. It reads the HTML by the reading of libxml2's HTML parser
// (where a comment, a tag, an attribute, a script ends) and leaves out what
// of those the parser would hold whole and never shows: past `keep` bytes
// of a comment, a processing instruction, a document type, a script or
// style, an attribute value, a run of blanks in a tag, the rest of an end
// tag; a tag's attributes past `keep` bytes or `attributes` of them. What it
// hands on reads, to the parser, as the whole did, less those parts.
//
// Two more changes keep the parser's reading of a long name from depending
// on where its buffer ends: the name of a processing instruction or of a
// document type keeps its first kAsciiNameMax ASCII characters, and "&"
// before a name of 64 bytes or more (no entity's) is handed on as "&amp;",
// which reads as the same text.
//
// It is one half of the HTML made text (HtmlText.cpp holds the other: the
// parser's callbacks and the text they make), in front of the parser.

#include "workflow/HtmlText.h"

#include <QByteArray>

#include <algorithm>
#include <functional>

namespace mirl::workflow {

class HtmlCutter {
public:
    enum class Step { Made, More, Wait };
    // Whether an end tag that names another open element, handed on up to
    // `endAt`, closes the script or style the parser is in: 0 not known
    // yet, 1 it closes, 2 it does not, -1 the parser is past telling.
    using Resolve = std::function<int(const QByteArray& name, const QByteArray& raw, int rawIndex,
                                      int& depthUsed, qint64 endAt)>;

    HtmlCutter(const HtmlKeep& bounds, Resolve resolve)
        : keep_(std::max<qsizetype>(bounds.keep, 16)), attributes_(std::max(bounds.attributes, 1)),
          resolve_(std::move(resolve)) {}

    QByteArray in; // read, made fit for the parser, from `at` not yet looked at
    qsizetype at = 0;
    bool ended = false; // nothing comes after `in`
    QByteArray out;     // to hand on, from `outAt`
    qsizetype outAt = 0;
    qint64 outBase = 0; // handed on before `out`

    bool finished() const { return at == in.size() && ended; }
    bool atEnd() const { return at == in.size(); }
    // While an answer waits: hands on the next character as it is. Read
    // again once the answer is known.
    void trickle();
    // The first byte of the window still needed.
    qsizetype needed() const { return pendingFrom_ >= 0 ? std::min(pendingFrom_, at) : at; }
    // The window lost its first `n` bytes.
    void shifted(qsizetype n);

    Step step();

private:
    enum class S {
        Through,
        Prolog1,
        Prolog2,
        Content,
        Mid,
        Text,
        CharRef,
        Comment,
        PiTarget,
        PiAscii,
        PiBody,
        DtBlanks,
        DtName,
        DtNameRun,
        DtExtId,
        DtSystem,
        DtPublic,
        DtPublic2,
        DtLiteral,
        DtEnd,
        EndBlanks,
        EndJunk,
        TagName,
        TagBlanks,
        TagLoop,
        AttrName,
        AttrBlanks,
        AttrEq,
        ValueBlanks,
        Value,
        Quoted,
        Unquoted,
        Bogus,
        RawTop,
        RawText,
        Pending
    };

    const qsizetype keep_;
    const int attributes_;
    const Resolve resolve_;

    S state_ = S::Prolog1;
    S ret_ = S::Content;   // where a comment, processing instruction or document type returns
    S dtNext_ = S::DtName; // where a document type's blanks lead
    S afterEnd_ = S::Content;
    qint64 size_ = 0;           // bytes of the part being read
    qint64 run_ = 0;            // of its current run (blanks, a value, a name)
    uchar last_[3] = {0, 0, 0}; // a comment's last bytes
    bool dropping_ = false;
    uchar quote_ = 0;
    int value_ = 0; // a character reference's value
    int base_ = 10;
    bool ascii_ = false; // a name still in its ASCII part
    QByteArray name_;    // the tag's name, lower-cased
    int attrs_ = 0;
    bool dropRest_ = false; // the rest of the tag is left out
    QByteArray raw_;        // the script or style being read
    int rawIndex_ = 0;      // scripts and styles started
    int depthUsed_ = 0;
    qsizetype strayAt_ = -1; // where the last "</" that opened nothing ended
    qint64 strays_ = 0;
    QByteArray pendingName_;     // an end tag whose closing of the script waits for the parser
    qint64 pendingEnd_ = -1;     // where it ends, in what is handed on
    qsizetype pendingFrom_ = -1; // what was handed on after it while it waited
    qsizetype dryUntil_ = -1;    // read again up to here: handed on already

    qsizetype ahead() const { return in.size() - at; }
    uchar b(qsizetype k) const { return at + k < in.size() ? uchar(in[at + k]) : 0; }
    // More input is needed to look `k` bytes ahead.
    bool need(qsizetype k) const { return ahead() < k && !ended; }
    Step more() const { return ended ? Step::Made : Step::More; }

    // Bytes before `dryUntil_` were handed on already.
    bool dry() const { return at < dryUntil_; }
    Step take(qsizetype n);
    // `text` handed on in place of the next `n` bytes.
    void put(const char* text, qsizetype n);
    Step drop(qsizetype n);
    // The whole characters of `n` bytes or more from `at`.
    qsizetype chars(qsizetype n) const;
    uint codePoint(qsizetype k) const;
    void begin(S s);
    bool isDoctype() const;
    bool isComment() const { return b(0) == '<' && b(1) == '!' && b(2) == '-' && b(3) == '-'; }

    void startComment(S ret);
    void startPi(S ret);
    void startDoctype(S ret);

    // Before the first element: blanks skipped, comments and processing
    // instructions, then one document type.
    Step prolog();

    // Where the parser looks at what comes next: a tag, a comment, ...;
    // after a document type in the body (`mid`) no end tag is looked for.
    Step content(bool mid);

    Step text();

    // The bytes of the name at `from`, as the parser reads it (up to kLongName).
    qsizetype nameLength(qsizetype from) const;

    // "&#" digits: leading zeros and digits past the largest value the
    // parser counts change nothing.
    Step charRef();

    // A comment ends at the first "-->" or "--!>" of its content.
    Step comment();

    // "<?": a name, then everything up to the first '>'; without a name,
    // "<?" alone.
    Step piTarget();
    Step piAscii();
    // The character after the name stays, so that the name never runs to
    // the end of what the parser is handed.
    Step piBody();

    // Everything up to and with the next '>', `keep` bytes of it kept.
    Step untilGt(S next);

    // A run of blanks the parser skips: the first kept, the rest once the
    // part is long.
    Step blanks(S next);

    Step dtName();
    Step dtNameRun();
    Step dtExtId();
    Step dtLiteralOrNot(S next);
    Step literal();

    // "</": a name, blanks, anything up to '>'; without a name, "</" alone.
    Step endTag(bool raw);

    Step tagName();
    // Between attributes: the end of the tag, or the next one.
    Step tagLoop();
    Step keepOrDrop(qsizetype n, bool kept) { return kept && !dropRest_ ? take(n) : drop(n); }
    Step attrName();
    Step attrEq();
    Step value();
    // Up to `end` (not with it), `keep` bytes of the value kept.
    Step valueUpTo(qsizetype end);
    Step quoted();
    Step unquoted();
    // What is no attribute, up to a blank, '>' or "/>". Its last character
    // stays when the rest goes, so that no "/>" is made of what was not one.
    Step bogus();

    // Where the parser reads a script or style on: an end tag, a tag that
    // closes it, or its text up to "</" and its name.
    Step rawTop();
    Step pending();
    bool rawEndsAt(qsizetype k) const;
    Step rawText();
};

} // namespace mirl::workflow
