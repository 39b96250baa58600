#include "workflow/HtmlText.h"

#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"

#include <QStringDecoder>
#include <QStringList>
#include <QUtf8StringView>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <mutex>

namespace mirl::workflow {

namespace {

const QString kSource = QStringLiteral("HtmlText");

// The HTML is read this much at a time.
constexpr qsizetype kFeed = 16 << 10;
// The text goes out in pieces of about this many characters.
constexpr qsizetype kOut = 256 << 10;

// The parser's work: the bytes it reads, and the open elements it looks
// through for an end tag or a <body>. Its budget grows with the HTML fed,
// plus a fixed amount.
constexpr qint64 kFixedWork = 64 << 20;
constexpr qint64 kWorkPerByte = 32;
// Read input the parser may hold behind where it reads.
constexpr qsizetype kHeld = 1 << 20;

// ---------------------------------------------------------------------------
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
// ---------------------------------------------------------------------------

constexpr int kTagNameMax = 100; // the parser's longest tag or attribute name
// The parser reads an ASCII name in one go as far as its buffer goes, which
// is this far at least.
constexpr int kAsciiNameMax = 249;
constexpr int kLongName = 64; // a name this long is no entity's
constexpr int kLookahead = 2 + kTagNameMax + 8;

bool isBlank(uchar c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isLetter(uchar c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(uchar c) {
    return c >= '0' && c <= '9';
}
// A tag's or attribute's name, as the parser lower-cases it.
bool tagNameStart(uchar c) {
    return isLetter(c) || c == '_' || c == ':' || c == '.';
}
bool tagNameChar(uchar c) {
    return isLetter(c) || isDigit(c) || c == ':' || c == '-' || c == '_' || c == '.';
}
// The name the parser peeks at before a tag (no '.').
bool peekNameChar(uchar c) {
    return isLetter(c) || isDigit(c) || c == ':' || c == '-' || c == '_';
}
// An entity's, a processing instruction's, a document type's name: its
// ASCII part read in one go, the rest a character at a time by Unicode's
// classes (libxml2's own tables).
bool asciiNameStart(uchar c) {
    return isLetter(c) || c == '_' || c == ':';
}
bool asciiNameChar(uchar c) {
    return isLetter(c) || isDigit(c) || c == '_' || c == '-' || c == ':' || c == '.';
}
bool nameStart(uint c) {
    return c != ' ' && c != '>' && c != '/' && (IS_LETTER(c) || c == '_' || c == ':');
}
bool nameChar(uint c) {
    return c != ' ' && c != '>' && c != '/' &&
           (IS_LETTER(c) || IS_DIGIT(c) || c == '.' || c == '-' || c == '_' || c == ':' || IS_COMBINING(c) ||
            IS_EXTENDER(c));
}
uchar lower(uchar c) {
    return c >= 'A' && c <= 'Z' ? uchar(c + 0x20) : c;
}

// The length of the UTF-8 character that starts with `lead` (the input is
// valid UTF-8).
int charLength(uchar lead) {
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The end-tag priority that lets an end tag close the elements above it.
int endPriority(const char* name) {
    static const struct {
        const char* name;
        int priority;
    } table[] = {{"div", 150},   {"td", 160},    {"th", 160},   {"tr", 170},   {"thead", 180}, {"tbody", 180},
                 {"tfoot", 180}, {"table", 190}, {"head", 200}, {"body", 200}, {"html", 220}};
    for (const auto& e : table)
        if (std::strcmp(e.name, name) == 0) return e.priority;
    return 100;
}

class Cutter {
public:
    enum class Step { Made, More, Wait };
    // Whether an end tag that names another open element, handed on up to
    // `endAt`, closes the script or style the parser is in: 0 not known
    // yet, 1 it closes, 2 it does not, -1 the parser is past telling.
    using Resolve = std::function<int(const QByteArray& name, const QByteArray& raw, int rawIndex,
                                      int& depthUsed, qint64 endAt)>;

    Cutter(const HtmlKeep& bounds, Resolve resolve)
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
    void trickle() {
        if (pendingFrom_ < 0) pendingFrom_ = at;
        if (dry()) at = std::min(dryUntil_, in.size()); // handed on before
        if (atEnd()) return;
        const qsizetype n = std::min<qsizetype>(charLength(b(0)), ahead());
        out.append(in.constData() + at, n);
        at += n;
    }
    // The first byte of the window still needed.
    qsizetype needed() const { return pendingFrom_ >= 0 ? std::min(pendingFrom_, at) : at; }
    // The window lost its first `n` bytes.
    void shifted(qsizetype n) {
        at -= n;
        if (pendingFrom_ >= 0) pendingFrom_ -= n;
        if (dryUntil_ >= 0) dryUntil_ -= n;
        if (strayAt_ >= 0) strayAt_ -= n;
    }

    Step step() {
        switch (state_) {
        case S::Through:
            return atEnd() ? more() : take(in.size() - at);
        case S::Prolog1:
        case S::Prolog2:
            return prolog();
        case S::Content:
            return content(false);
        case S::Mid:
            return content(true);
        case S::Text:
            return text();
        case S::CharRef:
            return charRef();
        case S::Comment:
            return comment();
        case S::PiTarget:
            return piTarget();
        case S::PiAscii:
            return piAscii();
        case S::PiBody:
            return piBody();
        case S::DtBlanks:
            return blanks(dtNext_);
        case S::DtName:
            return dtName();
        case S::DtNameRun:
            return dtNameRun();
        case S::DtExtId:
            return dtExtId();
        case S::DtSystem:
            return dtLiteralOrNot(S::DtEnd);
        case S::DtPublic:
            return dtLiteralOrNot(S::DtPublic2);
        case S::DtPublic2:
            return dtLiteralOrNot(S::DtEnd);
        case S::DtLiteral:
            return literal();
        case S::DtEnd:
            return untilGt(ret_);
        case S::EndBlanks:
            return blanks(S::EndJunk);
        case S::EndJunk:
            return untilGt(afterEnd_);
        case S::TagName:
            return tagName();
        case S::TagBlanks:
            return blanks(S::TagLoop);
        case S::TagLoop:
            return tagLoop();
        case S::AttrName:
            return attrName();
        case S::AttrBlanks:
            return blanks(S::AttrEq);
        case S::AttrEq:
            return attrEq();
        case S::ValueBlanks:
            return blanks(S::Value);
        case S::Value:
            return value();
        case S::Quoted:
            return quoted();
        case S::Unquoted:
            return unquoted();
        case S::Bogus:
            return bogus();
        case S::RawTop:
            return rawTop();
        case S::RawText:
            return rawText();
        case S::Pending:
            return pending();
        }
        return Step::Made;
    }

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
    Step take(qsizetype n) {
        const qsizetype handed = dry() ? std::min(n, dryUntil_ - at) : 0;
        out.append(in.constData() + at + handed, n - handed);
        at += n;
        size_ += n;
        return Step::Made;
    }
    // `text` handed on in place of the next `n` bytes.
    void put(const char* text, qsizetype n) {
        if (dry()) return take(n), void();
        out += text;
        at += n;
    }
    Step drop(qsizetype n) {
        at += n;
        size_ += n;
        return Step::Made;
    }
    // The whole characters of `n` bytes or more from `at`.
    qsizetype chars(qsizetype n) const {
        qsizetype end = std::min(at + n, in.size());
        while (end < in.size() && (uchar(in[end]) & 0xC0) == 0x80)
            ++end;
        return end - at;
    }
    uint codePoint(qsizetype k) const {
        const uchar c = b(k);
        if (c < 0x80) return c;
        const int n = charLength(c);
        uint v = c & (0xFF >> (n + 1));
        for (int i = 1; i < n; ++i)
            v = (v << 6) | (b(k + i) & 0x3F);
        return v;
    }
    void begin(S s) {
        state_ = s;
        run_ = 0;
    }
    bool isDoctype() const {
        static const char kWord[] = "DOCTYPE";
        if (b(0) != '<' || b(1) != '!') return false;
        for (int i = 0; i < 7; ++i)
            if (std::toupper(b(2 + i)) != kWord[i]) return false;
        return true;
    }
    bool isComment() const { return b(0) == '<' && b(1) == '!' && b(2) == '-' && b(3) == '-'; }

    void startComment(S ret) {
        ret_ = ret;
        take(4);
        size_ = 0;
        dropping_ = false;
        std::memset(last_, 0, sizeof last_);
        state_ = S::Comment;
    }
    void startPi(S ret) {
        ret_ = ret;
        size_ = 0;
        state_ = S::PiTarget;
    }
    void startDoctype(S ret) {
        ret_ = ret;
        size_ = 0;
        take(9);
        dtNext_ = S::DtName;
        begin(S::DtBlanks);
    }

    // Before the first element: blanks skipped, comments and processing
    // instructions, then one document type.
    Step prolog() {
        if (need(9)) return Step::More;
        if (atEnd()) return Step::Made;
        if (isBlank(b(0))) {
            const bool kept = run_ < keep_;
            ++run_;
            return kept ? take(1) : drop(1);
        }
        run_ = 0;
        if (isComment()) {
            startComment(state_);
        } else if (b(0) == '<' && b(1) == '?') {
            startPi(state_);
        } else if (state_ == S::Prolog1 && isDoctype()) {
            startDoctype(S::Prolog2);
        } else {
            state_ = S::Content;
        }
        return Step::Made;
    }

    // Where the parser looks at what comes next: a tag, a comment, ...;
    // after a document type in the body (`mid`) no end tag is looked for.
    Step content(bool mid) {
        if (need(kLookahead)) return Step::More;
        if (atEnd()) return Step::Made;
        if (b(0) != '<') {
            state_ = S::Text;
            return Step::Made;
        }
        if (!mid && b(1) == '/') return endTag(false);
        if (!mid && isDoctype()) {
            startDoctype(S::Mid);
        } else if (isComment()) {
            startComment(S::Content);
        } else if (b(1) == '?') {
            startPi(S::Content);
        } else if (isLetter(b(1))) {
            size_ = 0;
            take(1);
            name_.clear();
            state_ = S::TagName;
        } else {
            take(1); // a '<' that starts nothing is text
            state_ = S::Content;
        }
        return Step::Made;
    }

    Step text() {
        const char* const base = in.constData();
        qsizetype i = at;
        while (i < in.size() && base[i] != '<' && base[i] != '&')
            ++i;
        if (i > at) return take(i - at);
        if (atEnd()) return more();
        if (b(0) == '<') {
            state_ = S::Content;
            return Step::Made;
        }
        // '&'
        if (need(kLongName + 8)) return Step::More;
        if (b(1) == '#') {
            base_ = b(2) == 'x' || b(2) == 'X' ? 16 : 10;
            take(base_ == 16 ? 3 : 2);
            value_ = 0;
            begin(S::CharRef);
            return Step::Made;
        }
        if (nameLength(at + 1) >= kLongName) {
            put("&amp;", 1);
            return Step::Made;
        }
        return take(1);
    }

    // The bytes of the name at `from`, as the parser reads it (up to kLongName).
    qsizetype nameLength(qsizetype from) const {
        const auto byte = [&](qsizetype k) { return k < in.size() ? uchar(in[k]) : uchar(0); };
        qsizetype i = from;
        if (asciiNameStart(byte(i))) {
            while (asciiNameChar(byte(i)) && i - from < kLongName)
                ++i;
            if (byte(i) < 0x80 || i - from >= kLongName) return i - from;
        } else if (byte(i) < 0x80) {
            return 0;
        }
        // The rest a character at a time.
        for (bool first = i == from; i < in.size() && i - from < kLongName; first = false) {
            const uint c = codePoint(i - at);
            if (first ? !nameStart(c) : !nameChar(c)) break;
            i += charLength(byte(i));
        }
        return i - from;
    }

    // "&#" digits: leading zeros and digits past the largest value the
    // parser counts change nothing.
    Step charRef() {
        if (atEnd()) return more();
        const uchar c = b(0);
        int d = -1;
        if (isDigit(c))
            d = c - '0';
        else if (base_ == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base_ == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0) {
            state_ = S::Text;
            return c == ';' ? take(1) : Step::Made;
        }
        const bool idle = value_ >= 0x110000 || (value_ == 0 && d == 0);
        if (value_ < 0x110000) value_ = value_ * base_ + d;
        return idle && run_++ >= keep_ ? drop(1) : take(1);
    }

    // A comment ends at the first "-->" or "--!>" of its content.
    Step comment() {
        while (!atEnd()) {
            const uchar c = b(0);
            const bool ends =
                c == '>' && ((size_ >= 2 && last_[1] == '-' && last_[2] == '-') ||
                             (size_ >= 3 && last_[0] == '-' && last_[1] == '-' && last_[2] == '!'));
            if (ends) {
                if (dropping_) {
                    put("-->", 1);
                } else {
                    take(1);
                }
                state_ = ret_;
                return Step::Made;
            }
            if (!dropping_ && !dry() && size_ >= keep_ && (c & 0xC0) != 0x80) dropping_ = true;
            // Up to the next '>' at most, keeping the last bytes seen.
            const char* const base = in.constData();
            const void* gt = std::memchr(base + at, '>', size_t(in.size() - at));
            qsizetype n = (gt ? static_cast<const char*>(gt) - base : in.size()) - at;
            if (!dropping_) n = std::min<qsizetype>(n, std::max<qsizetype>(keep_ - size_, 1));
            if (n == 0) n = 1;
            for (qsizetype k = std::max<qsizetype>(0, n - 3); k < n; ++k) {
                last_[0] = last_[1];
                last_[1] = last_[2];
                last_[2] = uchar(base[at + k]);
            }
            dropping_ ? drop(n) : take(n);
        }
        return more();
    }

    // "<?": a name, then everything up to the first '>'; without a name,
    // "<?" alone.
    Step piTarget() {
        if (need(4)) return Step::More;
        const uchar c = b(2);
        run_ = 0;
        if (asciiNameStart(c)) state_ = S::PiAscii;
        else if (c >= 0x80 && nameStart(codePoint(2))) state_ = S::PiBody, run_ = 1;
        else state_ = ret_;
        take(2);
        if (state_ == S::PiBody) take(charLength(c));
        return Step::Made;
    }
    Step piAscii() {
        if (atEnd()) return more();
        if (!asciiNameChar(b(0))) {
            begin(S::PiBody);
            return Step::Made;
        }
        return run_++ < kAsciiNameMax ? take(1) : drop(1);
    }
    // The character after the name stays, so that the name never runs to
    // the end of what the parser is handed.
    Step piBody() {
        if (atEnd()) return more();
        if (run_ == 0 && b(0) != '>') {
            run_ = 1;
            return take(charLength(b(0)));
        }
        return untilGt(ret_);
    }

    // Everything up to and with the next '>', `keep` bytes of it kept.
    Step untilGt(S next) {
        if (atEnd()) return more();
        if (b(0) == '>') {
            take(1);
            state_ = next;
            return Step::Made;
        }
        const char* const base = in.constData();
        const void* gt = std::memchr(base + at, '>', size_t(in.size() - at));
        const qsizetype n = (gt ? static_cast<const char*>(gt) - base : in.size()) - at;
        if (size_ >= keep_) return drop(n);
        return take(chars(std::min<qsizetype>(n, keep_ - size_)));
    }

    // A run of blanks the parser skips: the first kept, the rest once the
    // part is long.
    Step blanks(S next) {
        if (atEnd()) return more();
        if (!isBlank(b(0))) {
            begin(next);
            return Step::Made;
        }
        const bool kept = !dropRest_ && (run_ == 0 || size_ < keep_);
        ++run_;
        return kept ? take(1) : drop(1);
    }

    Step dtName() {
        if (need(4)) return Step::More;
        const uchar c = b(0);
        ascii_ = asciiNameStart(c);
        if (ascii_ || (c >= 0x80 && nameStart(codePoint(0)))) {
            begin(S::DtNameRun);
        } else {
            dtNext_ = S::DtExtId;
            begin(S::DtBlanks);
        }
        return Step::Made;
    }
    Step dtNameRun() {
        if (need(4)) return Step::More;
        if (atEnd()) return Step::Made;
        const uchar c = b(0);
        if (!nameChar(codePoint(0))) {
            dtNext_ = S::DtExtId;
            begin(S::DtBlanks);
            return Step::Made;
        }
        if (c >= 0x80) ascii_ = false;
        const bool kept = run_ == 0 || (ascii_ ? run_ < kAsciiNameMax && size_ < keep_ : size_ < keep_);
        ++run_;
        const int n = charLength(c);
        return kept ? take(n) : drop(n);
    }
    Step dtExtId() {
        if (need(6)) return Step::More;
        const auto word = [&](const char* w) {
            for (int i = 0; i < 6; ++i)
                if (std::toupper(b(i)) != w[i]) return false;
            return true;
        };
        if (word("SYSTEM")) {
            take(6);
            dtNext_ = S::DtSystem;
        } else if (word("PUBLIC")) {
            take(6);
            dtNext_ = S::DtPublic;
        } else {
            dtNext_ = S::DtEnd;
        }
        begin(S::DtBlanks);
        return Step::Made;
    }
    Step dtLiteralOrNot(S next) {
        if (atEnd()) return more();
        dtNext_ = next;
        if (b(0) == '"' || b(0) == '\'') {
            quote_ = b(0);
            take(1);
            begin(S::DtLiteral);
        } else {
            begin(S::DtBlanks);
        }
        return Step::Made;
    }
    Step literal() {
        if (atEnd()) return more();
        if (b(0) == quote_) {
            take(1);
            begin(S::DtBlanks);
            return Step::Made;
        }
        const char* const base = in.constData();
        const void* q = std::memchr(base + at, quote_, size_t(in.size() - at));
        const qsizetype n = (q ? static_cast<const char*>(q) - base : in.size()) - at;
        if (size_ >= keep_) return drop(n);
        return take(chars(std::min<qsizetype>(n, keep_ - size_)));
    }

    // "</": a name, blanks, anything up to '>'; without a name, "</" alone.
    Step endTag(bool raw) {
        const uchar c = b(2);
        if (!tagNameStart(c)) {
            // Runs of such are read and shown as nothing.
            strays_ = strayAt_ == at ? strays_ + 2 : 0;
            const bool kept = dry() || strays_ < keep_;
            kept ? take(2) : drop(2);
            strayAt_ = at;
            state_ = raw ? S::RawTop : S::Content;
            return Step::Made;
        }
        QByteArray name;
        for (qsizetype i = 2; i < 2 + kTagNameMax && tagNameChar(b(i)); ++i)
            name += char(lower(b(i)));
        // In a script or style, an end tag that names another element
        // closes it or not as the elements open around it say: the parser
        // is asked once it has started it.
        afterEnd_ = raw && name != raw_ ? S::Pending : S::Content;
        pendingName_ = name;
        size_ = 0;
        take(2 + name.size());
        begin(S::EndBlanks);
        return Step::Made;
    }

    Step tagName() {
        if (atEnd()) return more();
        if (tagNameChar(b(0)) && name_.size() < kTagNameMax) {
            name_ += char(lower(b(0)));
            return take(1);
        }
        if (name_ == "script" || name_ == "style") ++rawIndex_;
        attrs_ = 0;
        dropRest_ = false;
        begin(S::TagBlanks);
        return Step::Made;
    }
    // Between attributes: the end of the tag, or the next one.
    Step tagLoop() {
        if (need(2)) return Step::More;
        if (atEnd()) return Step::Made;
        const bool selfClosing = b(0) == '/' && b(1) == '>';
        if (b(0) == '>' || selfClosing) {
            take(selfClosing ? 2 : 1);
            dropRest_ = false;
            if (!selfClosing && (name_ == "script" || name_ == "style")) {
                raw_ = name_;
                depthUsed_ = 0;
                state_ = S::RawTop;
            } else {
                state_ = S::Content;
            }
            return Step::Made;
        }
        if (!dry() && (size_ >= keep_ || attrs_ >= attributes_)) dropRest_ = true;
        ++attrs_;
        begin(tagNameStart(b(0)) ? S::AttrName : S::Bogus);
        return Step::Made;
    }
    Step keepOrDrop(qsizetype n, bool kept) { return kept && !dropRest_ ? take(n) : drop(n); }
    Step attrName() {
        if (atEnd()) return more();
        if (tagNameChar(b(0)) && run_ < kTagNameMax) {
            ++run_;
            return keepOrDrop(1, true);
        }
        begin(S::AttrBlanks);
        return Step::Made;
    }
    Step attrEq() {
        if (atEnd()) return more();
        if (b(0) != '=') {
            state_ = S::TagLoop;
            return Step::Made;
        }
        keepOrDrop(1, true);
        begin(S::ValueBlanks);
        return Step::Made;
    }
    Step value() {
        if (atEnd()) return more();
        if (b(0) == '"' || b(0) == '\'') {
            quote_ = b(0);
            keepOrDrop(1, true);
            begin(S::Quoted);
        } else {
            begin(S::Unquoted);
        }
        return Step::Made;
    }
    // Up to `end` (not with it), `keep` bytes of the value kept.
    Step valueUpTo(qsizetype end) {
        const qsizetype n = end - at;
        if (n == 0) return Step::Made;
        if (dropRest_ || run_ >= keep_) {
            run_ += n;
            return drop(n);
        }
        const qsizetype k = chars(std::min<qsizetype>(n, keep_ - run_));
        run_ += k;
        return take(k);
    }
    Step quoted() {
        if (atEnd()) return more();
        if (b(0) == quote_) {
            keepOrDrop(1, true);
            begin(S::TagBlanks);
            return Step::Made;
        }
        const char* const base = in.constData();
        const void* q = std::memchr(base + at, quote_, size_t(in.size() - at));
        return valueUpTo(q ? static_cast<const char*>(q) - base : in.size());
    }
    Step unquoted() {
        qsizetype i = at;
        while (i < in.size() && in[i] != '>' && !isBlank(uchar(in[i])))
            ++i;
        if (i > at) return valueUpTo(i);
        if (atEnd()) return more();
        begin(S::TagBlanks);
        return Step::Made;
    }
    // What is no attribute, up to a blank, '>' or "/>". Its last character
    // stays when the rest goes, so that no "/>" is made of what was not one.
    Step bogus() {
        if (need(8)) return Step::More;
        if (atEnd()) return Step::Made;
        const auto endsAt = [&](qsizetype k) {
            return k >= ahead() || isBlank(b(k)) || b(k) == '>' || (b(k) == '/' && b(k + 1) == '>');
        };
        if (endsAt(0)) {
            begin(S::TagBlanks);
            return Step::Made;
        }
        const int n = charLength(b(0));
        const bool last = endsAt(n);
        const bool kept = !dropRest_ && (run_ < keep_ || (last && b(n) == '>'));
        run_ += n;
        return kept ? take(n) : drop(n);
    }

    // Where the parser reads a script or style on: an end tag, a tag that
    // closes it, or its text up to "</" and its name.
    Step rawTop() {
        if (need(kLookahead)) return Step::More;
        if (atEnd()) return Step::Made;
        if (b(0) == '<' && b(1) == '/') return endTag(true);
        if (b(0) == '<' && asciiNameStart(b(1))) {
            QByteArray name;
            for (qsizetype i = 1; i <= kTagNameMax && peekNameChar(b(i)); ++i)
                name += char(lower(b(i)));
            if ((raw_ == "script" && name == "noscript") ||
                (raw_ == "style" && (name == "body" || name == "frameset"))) {
                state_ = S::Content;
                return Step::Made;
            }
        }
        size_ = 0;
        begin(S::RawText);
        return Step::Made;
    }
    Step pending() {
        if (pendingEnd_ < 0) pendingEnd_ = outBase + out.size();
        const int closes = resolve_(pendingName_, raw_, rawIndex_, depthUsed_, pendingEnd_);
        if (closes == 0) return Step::Wait;
        pendingEnd_ = -1;
        state_ = closes == 1 ? S::Content : closes == 2 ? S::RawTop : S::Through;
        if (pendingFrom_ >= 0) {
            // What went on meanwhile is read again as what it was.
            dryUntil_ = std::max(dryUntil_, at);
            at = pendingFrom_;
            pendingFrom_ = -1;
        }
        return Step::Made;
    }
    bool rawEndsAt(qsizetype k) const {
        if (b(k) != '<' || b(k + 1) != '/') return false;
        for (qsizetype i = 0; i < raw_.size(); ++i)
            if (lower(b(k + 2 + i)) != uchar(raw_[i])) return false;
        return true;
    }
    Step rawText() {
        if (need(2 + raw_.size())) return Step::More;
        if (atEnd()) return Step::Made;
        if (rawEndsAt(0)) {
            state_ = S::RawTop;
            return Step::Made;
        }
        // Up to the next '<', which may end it.
        const char* const base = in.constData();
        const void* lt =
            in.size() > at + 1 ? std::memchr(base + at + 1, '<', size_t(in.size() - at - 1)) : nullptr;
        const qsizetype n = (lt ? static_cast<const char*>(lt) - base : in.size()) - at;
        if (size_ >= keep_) return drop(n);
        return take(chars(std::min<qsizetype>(n, keep_ - size_)));
    }
};

// ---------------------------------------------------------------------------

bool oneOf(const xmlChar* name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (xmlStrEqual(name, reinterpret_cast<const xmlChar*>(n))) return true;
    return false;
}

bool isBlock(const xmlChar* name) {
    return oneOf(name, {"p",      "div",  "h1",       "h2",      "h3",         "h4",         "h5",
                        "h6",     "ul",   "ol",       "li",      "dl",         "dt",         "dd",
                        "table",  "tr",   "caption",  "pre",     "hr",         "blockquote", "address",
                        "center", "form", "fieldset", "section", "article",    "aside",      "header",
                        "footer", "nav",  "main",     "figure",  "figcaption", "details",    "summary",
                        "dir",    "menu", "listing",  "xmp",     "plaintext"});
}

// Elements whose text is not the message's.
bool isHidden(const xmlChar* name) {
    return oneOf(name, {"head", "title", "script", "style", "template"});
}

bool isPre(const xmlChar* name) {
    return oneOf(name, {"pre", "listing", "xmp", "plaintext"});
}

// UTF-8 as text, a U+FEFF at its start too (QString::fromUtf8 drops one),
// so that text never depends on where the pieces it comes in start.
QString fromUtf8(QByteArrayView utf8) {
    QStringDecoder decode(QStringDecoder::Utf8,
                          QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decode(utf8);
}

// What made the parser's work pass its budget.
enum class Tangle { None, StrayEnds, BuriedEnds, Bodies, Depth };

// One conversion: what the parser's callbacks build. Callbacks get it from
// the thread (the parser hands them its own context).
struct Conversion {
    const std::function<qsizetype(char*, qsizetype)>& read;
    const std::function<bool(const QString&)>& take;
    Cutter cut;
    htmlParserCtxtPtr ctxt = nullptr;

    int hidden = 0;
    int pre = 0;
    bool lineStart = true;  // nothing on the current line yet
    bool space = false;     // a blank is due before the next text
    bool lineBreak = false; // a block ended or starts: a new line is due
    bool tab = false;       // a cell starts after another
    bool cellBefore = false;
    bool carriageReturn = false; // in pre, the last character was CR
    QString out;

    bool stopped = false;      // `take` said stop
    std::exception_ptr failed; // what `read` threw
    qint64 fed = 0;
    bool started = false;
    QByteArray cutChar; // a character cut at the end of the last block read
    QByteArray staged;  // the block being read, its array kept

    // The work, and what it was spent on.
    qint64 work = 0;
    Tangle tangle = Tangle::None;
    qint64 spent[5] = {};
    qint64 counted[5] = {};
    int depthAtRefusal = 0;
    qint64 chargedAt = -1;
    const xmlChar* chargedName = nullptr;

    // The scripts and styles the parser has started, how deep the last was
    // and where it ended.
    int rawStarts = 0;
    int rawNameNr = 0;
    int rawDepth = 0;
    int rawEnded = 0;
    qint64 rawEndedAt = -1;

    static thread_local Conversion* current;

    Conversion(const std::function<qsizetype(char*, qsizetype)>& r,
               const std::function<bool(const QString&)>& t, const HtmlKeep& bounds)
        : read(r), take(t),
          cut(bounds, [this](const QByteArray& name, const QByteArray& raw, int index, int& depthUsed,
                             qint64 endAt) { return closesRaw(name, raw, index, depthUsed, endAt); }) {}

    void due() {
        if (lineBreak) {
            out += QLatin1Char('\n');
            lineBreak = false;
            lineStart = true;
            space = false;
        }
        if (tab) {
            out += QLatin1Char('\t');
            tab = false;
            lineStart = false;
            space = false;
        }
        if (space && !lineStart) out += QLatin1Char(' ');
        space = false;
    }

    void block() {
        if (!lineStart) lineBreak = true;
        space = false;
        tab = false;
    }

    void stop() { xmlStopParser(ctxt); }

    void flush() {
        if (out.isEmpty() || stopped) return;
        if (!take(out)) {
            stopped = true;
            stop();
        }
        out.clear();
    }

    // Where the parser reads, in bytes handed to it.
    qint64 position() const {
        const xmlParserInputPtr in = ctxt->input;
        return qint64(in->consumed) + (in->cur - in->base);
    }

    // The parser keeps what it read of a run of tags or text until it
    // shrinks its buffer, which it does not in every run: shrunk here, where
    // it holds no pointer into it.
    void release() {
        const xmlParserInputPtr in = ctxt->input;
        if (in && in->cur - in->base > kHeld) xmlParserInputShrink(in);
    }

    void text(const xmlChar* s, int len) {
        release();
        if (hidden > 0 || stopped) return;
        const QString t = fromUtf8(QByteArrayView(reinterpret_cast<const char*>(s), len));
        for (QChar c : t) {
            if (pre > 0) {
                const bool cr = c == QLatin1Char('\r');
                if (c == QLatin1Char('\n') && carriageReturn) {
                    carriageReturn = false;
                    continue;
                }
                carriageReturn = cr;
                if (cr) c = QLatin1Char('\n');
                due();
                out += c;
                lineStart = c == QLatin1Char('\n');
                continue;
            }
            const ushort u = c.unicode();
            if (u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f') {
                space = !lineStart;
                continue;
            }
            due();
            out += u == 0xA0 ? QLatin1Char(' ') : c;
            lineStart = false;
        }
        if (out.size() >= kOut) flush();
    }

    void start(const xmlChar* name) {
        release();
        if (oneOf(name, {"script", "style"})) {
            ++rawStarts;
            rawNameNr = ctxt->nameNr;
            rawDepth = ctxt->depth;
        }
        // The parser looked through the open elements for another <body>.
        if (xmlStrEqual(name, BAD_CAST "body")) charge(Tangle::Bodies, ctxt->nameNr);
        if (ctxt->nameNr > kMaxHtmlDepth) refuse(Tangle::Depth);
        if (isHidden(name)) ++hidden;
        if (isPre(name)) ++pre;
        if (xmlStrEqual(name, BAD_CAST "br")) {
            if (hidden > 0) return;
            tab = false;
            space = false;
            out += lineBreak ? QStringLiteral("\n\n") : QStringLiteral("\n");
            lineBreak = false;
            lineStart = true;
        } else if (xmlStrEqual(name, BAD_CAST "tr")) {
            block();
            cellBefore = false;
        } else if (oneOf(name, {"td", "th"})) {
            if (cellBefore) tab = true;
            cellBefore = true;
        } else if (isBlock(name)) {
            block();
        }
    }

    void end(const xmlChar* name) {
        release();
        if (oneOf(name, {"script", "style"}) && ctxt->nameNr == rawNameNr) {
            rawEnded = rawStarts;
            rawEndedAt = position();
        }
        if (isHidden(name)) hidden = std::max(0, hidden - 1);
        if (isPre(name)) pre = std::max(0, pre - 1);
        if (isBlock(name)) block();
    }

    void refuse(Tangle why) {
        if (tangle != Tangle::None) return;
        tangle = why;
        depthAtRefusal = ctxt->nameNr;
        stop();
    }

    void charge(Tangle kind, qint64 units) {
        work += units;
        spent[int(kind)] += units;
        ++counted[int(kind)];
        if (work > kFixedWork + kWorkPerByte * fed) {
            // Told by what took most of it.
            Tangle most = Tangle::StrayEnds;
            for (const Tangle t : {Tangle::BuriedEnds, Tangle::Bodies})
                if (spent[int(t)] > spent[int(most)]) most = t;
            refuse(most);
        }
    }

    // The parser's faults that tell how far it looked through the open
    // elements: an end tag it looked for among them (once per end tag,
    // though it tells each element it closes), a <body> it looked for.
    void fault(xmlErrorPtr e) {
        if (e->code == XML_ERR_TAG_NAME_MISMATCH && e->str1) {
            release();
            const xmlChar* name = xmlDictLookup(ctxt->dict, BAD_CAST e->str1, -1);
            const qint64 at = position();
            if (at == chargedAt && name == chargedName) return;
            chargedAt = at;
            chargedName = name;
            qint64 looked = 0;
            bool found = false;
            for (int i = ctxt->nameNr - 1; i >= 0 && !found; --i) {
                ++looked;
                found = xmlStrEqual(ctxt->nameTab[i], name);
            }
            charge(found ? Tangle::BuriedEnds : Tangle::StrayEnds, looked);
        } else if (e->code == XML_HTML_STRUCURE_ERROR) {
            release();
            if (e->str1 && xmlStrEqual(BAD_CAST e->str1, BAD_CAST "body"))
                charge(Tangle::Bodies, ctxt->nameNr);
        }
    }

    // Whether end tag `name`, read where the script or style `raw` (the
    // `index`th started) begins and handed on up to `endAt`, closes it: as
    // the parser decided, or decides from the elements open around it.
    int closesRaw(const QByteArray& name, const QByteArray& raw, int index, int& depthUsed,
                  qint64 endAt) const {
        if (rawStarts < index) return 0;
        if (rawStarts > index) return -1;
        // End tags of html, body and head placed where they were not taken
        // close nothing, one each.
        if ((name == "html" || name == "body" || name == "head") && rawDepth - depthUsed > 0) {
            ++depthUsed;
            return 2;
        }
        if (rawEnded == index) return rawEndedAt == endAt ? 1 : 2;
        if (position() > endAt) return 2;
        if (ctxt->nameNr != rawNameNr || !ctxt->name || raw != reinterpret_cast<const char*>(ctxt->name))
            return -1;
        const int priority = endPriority(name.constData());
        for (int i = ctxt->nameNr - 1; i >= 0; --i) {
            const char* open = reinterpret_cast<const char*>(ctxt->nameTab[i]);
            if (name == open) return 1;
            if (endPriority(open) > priority) return 2;
        }
        return 2;
    }

    // The next bytes for the parser: as the pre-reader hands them on. -1
    // when `read` failed.
    int give(char* into, int len) {
        try {
            qsizetype done = 0;
            while (done < len) {
                if (cut.outAt < cut.out.size()) {
                    const qsizetype n = std::min<qsizetype>(len - done, cut.out.size() - cut.outAt);
                    std::memcpy(into + done, cut.out.constData() + cut.outAt, size_t(n));
                    cut.outAt += n;
                    done += n;
                    if (cut.outAt == cut.out.size()) {
                        cut.outBase += cut.out.size();
                        cut.out.resize(0); // its array kept
                        cut.outAt = 0;
                    }
                    continue;
                }
                if (cut.finished()) break;
                switch (cut.step()) {
                case Cutter::Step::Made:
                    break;
                case Cutter::Step::More:
                    stage();
                    break;
                case Cutter::Step::Wait:
                    // What is made goes first; asked again before the parser
                    // can answer, a character at a time.
                    if (done > 0) {
                        fed += done;
                        return int(done);
                    }
                    while (cut.outAt == cut.out.size() && !cut.finished()) {
                        if (cut.atEnd())
                            stage();
                        else
                            cut.trickle();
                    }
                    continue;
                }
            }
            fed += done;
            return int(done);
        } catch (...) {
            failed = std::current_exception();
            return -1;
        }
    }

    // Reads the next block onto the pre-reader's window, as UTF-8 the
    // parser reads as such: a byte that is no UTF-8 becomes U+FFFD and a
    // NUL goes (it would read the rest in another character set, or stop),
    // and so does a byte order mark at the start.
    void stage() {
        QByteArray& in = cut.in;
        if (const qsizetype from = cut.needed(); from > 0) {
            // What is left moves to the front, the array kept.
            const qsizetype left = in.size() - from;
            std::memmove(in.data(), in.constData() + from, size_t(left));
            in.resize(left);
            cut.shifted(from);
        }
        staged.resize(0);
        staged += cutChar;
        cutChar.clear();
        const qsizetype kept = staged.size();
        staged.resize(kept + kFeed);
        const qsizetype got = read(staged.data() + kept, kFeed);
        staged.truncate(kept + std::max<qsizetype>(got, 0));
        if (got <= 0) {
            cut.ended = true;
        } else {
            // A character cut at the end waits for the next block.
            qsizetype end = staged.size();
            for (int i = 0; i < 3 && end > 0 && (uchar(staged[end - 1]) & 0xC0) == 0x80; ++i)
                --end;
            if (end > 0 && uchar(staged[end - 1]) >= 0xC0) {
                cutChar = staged.sliced(end - 1);
                staged.truncate(end - 1);
            }
        }
        if (!QUtf8StringView(staged).isValidUtf8()) staged = fromUtf8(staged).toUtf8();
        if (staged.contains('\0')) staged.replace('\0', QByteArray());
        if (!started && (staged.size() >= 3 || cut.ended)) {
            started = true;
            if (staged.startsWith("\xEF\xBB\xBF")) staged.remove(0, 3);
        } else if (!started) {
            cutChar = staged + cutChar; // too short to tell yet
            return;
        }
        in += staged;
    }

    QString refusal() const {
        const QString head = QStringLiteral("The message's HTML is too tangled to be made plain text: ");
        const QString tail =
            QStringLiteral(", inside %L1 open elements, would take the reader too long.").arg(depthAtRefusal);
        switch (tangle) {
        case Tangle::StrayEnds:
            return head + QStringLiteral("%L1 end tags that close nothing").arg(counted[int(tangle)]) + tail;
        case Tangle::BuriedEnds:
            return head +
                   QStringLiteral("%L1 end tags of elements buried under others").arg(counted[int(tangle)]) +
                   tail;
        case Tangle::Bodies:
            return head + QStringLiteral("%L1 <body> tags").arg(counted[int(tangle)]) + tail;
        case Tangle::Depth:
            return head + QStringLiteral("its elements are nested more than %L1 deep.").arg(kMaxHtmlDepth);
        case Tangle::None:
            break;
        }
        return head;
    }
};

thread_local Conversion* Conversion::current = nullptr;

} // namespace

bool htmlToText(const std::function<qsizetype(char*, qsizetype)>& read,
                const std::function<bool(const QString&)>& take, const HtmlKeep& bounds) {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    Conversion c{read, take, bounds};
    c.ctxt = htmlNewParserCtxt();
    if (!c.ctxt)
        throw MirlError(mirl::err::OutOfMemory, kSource,
                        QStringLiteral("The HTML reader cannot be started."));
    htmlSAXHandler sax{};
    sax.startElement = [](void*, const xmlChar* name, const xmlChar**) { Conversion::current->start(name); };
    sax.endElement = [](void*, const xmlChar* name) { Conversion::current->end(name); };
    sax.characters = [](void*, const xmlChar* s, int len) { Conversion::current->text(s, len); };
    sax.ignorableWhitespace = sax.characters;
    sax.cdataBlock = [](void*, const xmlChar*, int) {
        Conversion::current->release();
    }; // a script's or style's
    sax.serror = [](void*, xmlErrorPtr e) { Conversion::current->fault(e); };
    sax.initialized = XML_SAX2_MAGIC;
    *c.ctxt->sax = sax; // no tree is built: only these are called
    Conversion* const outer = Conversion::current;
    Conversion::current = &c;
    // The text is UTF-8 whatever the HTML says it is; nothing is fetched.
    htmlDocPtr doc = htmlCtxtReadIO(
        c.ctxt, [](void*, char* into, int len) { return Conversion::current->give(into, len); }, nullptr,
        nullptr, nullptr, "UTF-8",
        HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC | HTML_PARSE_NODEFDTD);
    Conversion::current = outer;
    if (doc) xmlFreeDoc(doc);
    htmlFreeParserCtxt(c.ctxt);
    if (c.failed) std::rethrow_exception(c.failed);
    if (c.tangle != Tangle::None) throw MirlError(err::HtmlTooTangled, kSource, c.refusal());
    c.flush();
    return !c.stopped;
}

} // namespace mirl::workflow
