/*
 * Runs a state machine over a sliding window `in`, following where libxml2's HTML parser splits
 * comments, tags, attributes and scripts, and appends to `out` what that parser is to be handed.
 * step() makes one move and answers Made, More when the window must grow first (need()), or Wait
 * while resolve_ has no answer yet; shifted() keeps every offset right when the window loses bytes
 * before needed(). Each state consumes bytes through take() (copied on), drop() (skipped) or put()
 * (substituted), all of which advance `at`; take() and drop() also add to size_, which with run_
 * is measured against keep_. An end tag in a script or style that names another element enters
 * Pending, where resolve_ decides; while it answers 0 bytes go on through trickle(), and once it
 * answers they are read again, with dryUntil_ keeping them from going out twice.
 */
#include "workflow/HtmlCutter.h"

#include <libxml/parserInternals.h>

#include <algorithm>
#include <cstring>

namespace mirl::workflow {

namespace {

constexpr int kTagNameMax = 100; // the parser's longest tag or attribute name
// The parser reads an ASCII name in one go as far as its buffer goes, which
// is this far at least.
constexpr int kAsciiNameMax = 249;
constexpr int kLongName = 64; // a name this long is no entity's
// Room for "</" or "<" plus a name of kTagNameMax bytes and some bytes after it, so content() and
// rawTop() see a whole tag name before choosing.
constexpr int kLookahead = 2 + kTagNameMax + 8;

bool isHtmlBlank(uchar c) {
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
// IS_LETTER and the other class macros come from libxml2's parserInternals.h; ' ', '>' and '/' are
// ruled out explicitly.
bool nameStart(uint c) {
    return c != ' ' && c != '>' && c != '/' && (IS_LETTER(c) || c == '_' || c == ':');
}
bool nameChar(uint c) {
    return c != ' ' && c != '>' && c != '/' &&
           (IS_LETTER(c) || IS_DIGIT(c) || c == '.' || c == '-' || c == '_' || c == ':' || IS_COMBINING(c) ||
            IS_EXTENDER(c));
}
uchar htmlLower(uchar c) {
    return c >= 'A' && c <= 'Z' ? uchar(c + 0x20) : c;
}

// The length of the UTF-8 character that starts with `lead` (the input is
// valid UTF-8).
int charLength(uchar lead) {
    // Bytes below 0xC0, continuation bytes included, count as 1; e.g. 0xE2 gives 3 and 0xF0 gives
    // 4.
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

} // namespace

void HtmlCutter::trickle() {
    // The first trickled byte marks where pending() rewinds to once the answer comes.
    if (pendingFrom_ < 0) pendingFrom_ = at;
    // Bytes before dryUntil_ went out during an earlier wait, so trickling resumes past them.
    if (dry()) at = std::min(dryUntil_, in.size()); // handed on before
    if (atEnd()) return;
    // One whole UTF-8 character, cut short only by the end of the window.
    const qsizetype n = std::min<qsizetype>(charLength(b(0)), ahead());
    out.append(in.constData() + at, n);
    at += n;
}

void HtmlCutter::shifted(qsizetype n) {
    // Every window offset moves down by n; those at -1 mean unset and stay so.
    at -= n;
    if (pendingFrom_ >= 0) pendingFrom_ -= n;
    if (dryUntil_ >= 0) dryUntil_ -= n;
    if (strayAt_ >= 0) strayAt_ -= n;
}

HtmlCutter::Step HtmlCutter::step() {
    switch (state_) {
    case S::Through:
        // Through copies the rest of the window unchanged on each call; only pending() enters it,
        // when resolve_ answers neither 1 nor 2.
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
    // Reached only if state_ holds a value outside the enumerators.
    return Step::Made;
}

HtmlCutter::Step HtmlCutter::take(qsizetype n) {
    // Bytes below dryUntil_ are consumed but not appended; e.g. at 10, dryUntil_ 13 and n 5 append
    // only bytes 13 and 14.
    const qsizetype handed = dry() ? std::min(n, dryUntil_ - at) : 0;
    out.append(in.constData() + at + handed, n - handed);
    at += n;
    // size_ counts the part's bytes read, whether copied or already handed on.
    size_ += n;
    return Step::Made;
}

void HtmlCutter::put(const char* text, qsizetype n) {
    // The replaced bytes already went out as they were, so they are consumed like take() instead
    // of substituted; otherwise put() leaves size_ alone.
    if (dry()) return take(n), void();
    out += text;
    at += n;
}

HtmlCutter::Step HtmlCutter::drop(qsizetype n) {
    at += n;
    size_ += n;
    return Step::Made;
}

qsizetype HtmlCutter::chars(qsizetype n) const {
    // Extends past continuation bytes, so the result is n or more unless the window ends; e.g. 'a'
    // then a 3-byte character with n 2 gives 4.
    qsizetype end = std::min(at + n, in.size());
    while (end < in.size() && (uchar(in[end]) & 0xC0) == 0x80)
        ++end;
    return end - at;
}

uint HtmlCutter::codePoint(qsizetype k) const {
    const uchar c = b(k);
    if (c < 0x80) return c;
    const int n = charLength(c);
    // Keeps the lead byte's payload bits: 0x1F for 2-byte, 0x0F for 3-byte and 0x07 for 4-byte
    // characters; bytes past the window read as 0.
    uint v = c & (0xFF >> (n + 1));
    for (int i = 1; i < n; ++i)
        v = (v << 6) | (b(k + i) & 0x3F);
    return v;
}

void HtmlCutter::begin(S s) {
    state_ = s;
    // run_ restarts with every state entered this way; assigning state_ directly keeps it.
    run_ = 0;
}

bool HtmlCutter::isDoctype() const {
    static const char kWord[] = "DOCTYPE";
    if (b(0) != '<' || b(1) != '!') return false;
    // b() returns 0 past the window, so a short window only fails the match; callers ask need(9)
    // or more first.
    for (int i = 0; i < 7; ++i)
        if (std::toupper(b(2 + i)) != kWord[i]) return false;
    return true;
}

void HtmlCutter::startComment(S ret) {
    ret_ = ret;
    take(4);
    // size_ is cleared after "<!--" is taken, so keep_ counts content bytes only.
    size_ = 0;
    dropping_ = false;
    std::memset(last_, 0, sizeof last_);
    state_ = S::Comment;
}

void HtmlCutter::startPi(S ret) {
    ret_ = ret;
    size_ = 0;
    state_ = S::PiTarget;
}

void HtmlCutter::startDoctype(S ret) {
    ret_ = ret;
    // Here size_ is cleared before "<!DOCTYPE" is taken, so those 9 bytes count toward keep_.
    size_ = 0;
    take(9);
    dtNext_ = S::DtName;
    begin(S::DtBlanks);
}

HtmlCutter::Step HtmlCutter::prolog() {
    // Nine bytes cover "<!DOCTYPE" for isDoctype().
    if (need(9)) return Step::More;
    if (atEnd()) return Step::Made;
    if (isHtmlBlank(b(0))) {
        // The first keep_ blanks of a run are copied, the rest skipped.
        const bool kept = run_ < keep_;
        ++run_;
        return kept ? take(1) : drop(1);
    }
    run_ = 0;
    if (isComment()) {
        // Comments and processing instructions return to the same prolog state; only Prolog1 takes
        // a document type, and Prolog2 after it no longer looks for one.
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

HtmlCutter::Step HtmlCutter::content(bool mid) {
    if (need(kLookahead)) return Step::More;
    if (atEnd()) return Step::Made;
    if (b(0) != '<') {
        state_ = S::Text;
        return Step::Made;
    }
    // In Mid, "</" falls through to the last branch and its '<' is taken as text.
    if (!mid && b(1) == '/') return endTag(false);
    if (!mid && isDoctype()) {
        // A document type among content returns to Mid, which looks for neither an end tag nor
        // another document type.
        startDoctype(S::Mid);
    } else if (isComment()) {
        startComment(S::Content);
    } else if (b(1) == '?') {
        startPi(S::Content);
    } else if (isLetter(b(1))) {
        // size_ restarts for the tag, so its '<', name and attributes count against keep_.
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

HtmlCutter::Step HtmlCutter::text() {
    const char* const base = in.constData();
    qsizetype i = at;
    // Copies a whole run of plain text in one step.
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
        // Takes "&#" or "&#x" at once so charRef() starts on the first digit.
        base_ = b(2) == 'x' || b(2) == 'X' ? 16 : 10;
        take(base_ == 16 ? 3 : 2);
        value_ = 0;
        begin(S::CharRef);
        return Step::Made;
    }
    if (nameLength(at + 1) >= kLongName) {
        // Only the '&' is replaced; the name's bytes stay in Text and the next scan copies them.
        put("&amp;", 1);
        return Step::Made;
    }
    return take(1);
}

qsizetype HtmlCutter::nameLength(qsizetype from) const {
    const auto byte = [&](qsizetype k) { return k < in.size() ? uchar(in[k]) : uchar(0); };
    qsizetype i = from;
    // The ASCII stretch is measured first, stopping at kLongName bytes, and the count ends there
    // unless a non-ASCII byte follows.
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

HtmlCutter::Step HtmlCutter::charRef() {
    if (atEnd()) return more();
    const uchar c = b(0);
    int d = -1;
    if (isDigit(c))
        d = c - '0';
    else if (base_ == 16 && c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (base_ == 16 && c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    // Any non-digit ends the reference; a ';' is taken with it, anything else text() reads again.
    if (d < 0) {
        state_ = S::Text;
        return c == ';' ? take(1) : Step::Made;
    }
    // A leading zero, or any digit once the value reached 0x110000, changes nothing; only such
    // idle digits advance run_, and past keep_ of them they are dropped: with keep_ 16, "&#", 20
    // zeros and "65" keep 16 zeros and drop 4.
    const bool idle = value_ >= 0x110000 || (value_ == 0 && d == 0);
    // Growth stops at 0x110000, so value_ * 16 + 15 stays within int.
    if (value_ < 0x110000) value_ = value_ * base_ + d;
    return idle && run_++ >= keep_ ? drop(1) : take(1);
}

HtmlCutter::Step HtmlCutter::comment() {
    while (!atEnd()) {
        const uchar c = b(0);
        // size_ counts content after "<!--", so "<!---->" ends here but "<!-->" and "<!--->" do
        // not.
        const bool ends = c == '>' && ((size_ >= 2 && last_[1] == '-' && last_[2] == '-') ||
                                       (size_ >= 3 && last_[0] == '-' && last_[1] == '-' && last_[2] == '!'));
        if (ends) {
            if (dropping_) {
                // The dropped bytes may have held the closing dashes, so "-->" stands in for the
                // '>' to end the comment for the parser.
                put("-->", 1);
            } else {
                take(1);
            }
            state_ = ret_;
            return Step::Made;
        }
        // Dropping starts only on a character's first byte, so the kept part ends on a whole
        // character.
        if (!dropping_ && !dry() && size_ >= keep_ && (c & 0xC0) != 0x80) dropping_ = true;
        // Up to the next '>' at most, keeping the last bytes seen.
        const char* const base = in.constData();
        const void* gt = std::memchr(base + at, '>', size_t(in.size() - at));
        qsizetype n = (gt ? static_cast<const char*>(gt) - base : in.size()) - at;
        // While copying, a chunk reaches at most to keep_ bytes; once there, one byte at a time
        // until a character boundary.
        if (!dropping_) n = std::min<qsizetype>(n, std::max<qsizetype>(keep_ - size_, 1));
        // n is 0 when a '>' that ends nothing comes next; it is taken as content.
        if (n == 0) n = 1;
        // Only a chunk's last three bytes matter for the end test.
        for (qsizetype k = std::max<qsizetype>(0, n - 3); k < n; ++k) {
            last_[0] = last_[1];
            last_[1] = last_[2];
            last_[2] = uchar(base[at + k]);
        }
        dropping_ ? drop(n) : take(n);
    }
    return more();
}

HtmlCutter::Step HtmlCutter::piTarget() {
    if (need(4)) return Step::More;
    const uchar c = b(2);
    run_ = 0;
    // A non-ASCII name start goes straight to PiBody with its first character taken and run_ 1, so
    // piBody() keeps no extra character; with no name, "<?" alone is taken and ret_ resumes.
    if (asciiNameStart(c))
        state_ = S::PiAscii;
    else if (c >= 0x80 && nameStart(codePoint(2)))
        state_ = S::PiBody, run_ = 1;
    else
        state_ = ret_;
    take(2);
    if (state_ == S::PiBody) take(charLength(c));
    return Step::Made;
}

HtmlCutter::Step HtmlCutter::piAscii() {
    if (atEnd()) return more();
    if (!asciiNameChar(b(0))) {
        begin(S::PiBody);
        return Step::Made;
    }
    // e.g. a 300-letter name keeps 249 letters and drops 51.
    return run_++ < kAsciiNameMax ? take(1) : drop(1);
}

HtmlCutter::Step HtmlCutter::piBody() {
    if (atEnd()) return more();
    // run_ 0 means the character right after an ASCII name is still to be copied whole, whatever
    // keep_ says; a '>' there goes straight to untilGt().
    if (run_ == 0 && b(0) != '>') {
        run_ = 1;
        return take(charLength(b(0)));
    }
    return untilGt(ret_);
}

HtmlCutter::Step HtmlCutter::untilGt(S next) {
    if (atEnd()) return more();
    if (b(0) == '>') {
        take(1);
        state_ = next;
        return Step::Made;
    }
    const char* const base = in.constData();
    const void* gt = std::memchr(base + at, '>', size_t(in.size() - at));
    const qsizetype n = (gt ? static_cast<const char*>(gt) - base : in.size()) - at;
    // keep_ bytes of the part are copied as whole characters, then everything to the next '>' is
    // dropped; e.g. keep_ 16, size_ 10 and 20 bytes before '>' copy 6, then drop 14 on the next
    // call.
    if (size_ >= keep_) return drop(n);
    return take(chars(std::min<qsizetype>(n, keep_ - size_)));
}

HtmlCutter::Step HtmlCutter::blanks(S next) {
    if (atEnd()) return more();
    if (!isHtmlBlank(b(0))) {
        begin(next);
        return Step::Made;
    }
    // The first blank keeps the pieces on either side apart; more are copied only while the part
    // is under keep_, and none once the rest of the tag is dropped.
    const bool kept = !dropRest_ && (run_ == 0 || size_ < keep_);
    ++run_;
    return kept ? take(1) : drop(1);
}

HtmlCutter::Step HtmlCutter::dtName() {
    // Four bytes let codePoint() decode a non-ASCII first character.
    if (need(4)) return Step::More;
    const uchar c = b(0);
    ascii_ = asciiNameStart(c);
    if (ascii_ || (c >= 0x80 && nameStart(codePoint(0)))) {
        begin(S::DtNameRun);
    } else {
        // No name: blanks, then the external identifier.
        dtNext_ = S::DtExtId;
        begin(S::DtBlanks);
    }
    return Step::Made;
}

HtmlCutter::Step HtmlCutter::dtNameRun() {
    if (need(4)) return Step::More;
    if (atEnd()) return Step::Made;
    const uchar c = b(0);
    if (!nameChar(codePoint(0))) {
        dtNext_ = S::DtExtId;
        begin(S::DtBlanks);
        return Step::Made;
    }
    if (c >= 0x80) ascii_ = false;
    // The first character always stays; an ASCII name keeps at most kAsciiNameMax characters and
    // keep_ bytes of the part, and once a non-ASCII character appears only keep_ bounds it.
    const bool kept = run_ == 0 || (ascii_ ? run_ < kAsciiNameMax && size_ < keep_ : size_ < keep_);
    ++run_;
    const int n = charLength(c);
    return kept ? take(n) : drop(n);
}

HtmlCutter::Step HtmlCutter::dtExtId() {
    // Six bytes for SYSTEM or PUBLIC, matched without case.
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
        // Neither keyword: straight on to the rest up to '>'.
        dtNext_ = S::DtEnd;
    }
    begin(S::DtBlanks);
    return Step::Made;
}

HtmlCutter::Step HtmlCutter::dtLiteralOrNot(S next) {
    if (atEnd()) return more();
    // Without a quote the literal is skipped: the blanks state finds no blank and enters next at
    // once.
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

HtmlCutter::Step HtmlCutter::literal() {
    if (atEnd()) return more();
    if (b(0) == quote_) {
        take(1);
        begin(S::DtBlanks);
        return Step::Made;
    }
    const char* const base = in.constData();
    const void* q = std::memchr(base + at, quote_, size_t(in.size() - at));
    const qsizetype n = (q ? static_cast<const char*>(q) - base : in.size()) - at;
    // The limit is the whole document type's size_, so once keep_ bytes are read, the rest of
    // every literal is dropped up to its quote.
    if (size_ >= keep_) return drop(n);
    return take(chars(std::min<qsizetype>(n, keep_ - size_)));
}

HtmlCutter::Step HtmlCutter::endTag(bool raw) {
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
    // At most kTagNameMax bytes, lower-cased; callers asked for kLookahead bytes, so the whole
    // name is in view.
    for (qsizetype i = 2; i < 2 + kTagNameMax && tagNameChar(b(i)); ++i)
        name += char(htmlLower(b(i)));
    // In a script or style, an end tag that names another element
    // closes it or not as the elements open around it say: the parser
    // is asked once it has started it.
    afterEnd_ = raw && name != raw_ ? S::Pending : S::Content;
    pendingName_ = name;
    // size_ restarts so the end tag's "</" and name count toward keep_ for the blanks and junk
    // after it.
    size_ = 0;
    take(2 + name.size());
    begin(S::EndBlanks);
    return Step::Made;
}

HtmlCutter::Step HtmlCutter::tagName() {
    if (atEnd()) return more();
    // A name is cut at kTagNameMax bytes; what follows is read as attributes.
    if (tagNameChar(b(0)) && name_.size() < kTagNameMax) {
        name_ += char(htmlLower(b(0)));
        return take(1);
    }
    // rawIndex_ counts every script or style start tag, self-closing ones too, and goes to
    // resolve_.
    if (name_ == "script" || name_ == "style") ++rawIndex_;
    attrs_ = 0;
    dropRest_ = false;
    begin(S::TagBlanks);
    return Step::Made;
}

HtmlCutter::Step HtmlCutter::tagLoop() {
    // Two bytes to tell "/>" from a '/' that starts something else.
    if (need(2)) return Step::More;
    if (atEnd()) return Step::Made;
    const bool selfClosing = b(0) == '/' && b(1) == '>';
    if (b(0) == '>' || selfClosing) {
        take(selfClosing ? 2 : 1);
        dropRest_ = false;
        // Only a script or style start tag not closed by "/>" switches to raw reading; depthUsed_
        // restarts for resolve_.
        if (!selfClosing && (name_ == "script" || name_ == "style")) {
            raw_ = name_;
            depthUsed_ = 0;
            state_ = S::RawTop;
        } else {
            state_ = S::Content;
        }
        return Step::Made;
    }
    // Once the tag has keep_ bytes or attributes_ attributes, every further attribute is dropped
    // whole; while bytes are read again (dry()), dropping does not start, since they went out
    // already.
    if (!dry() && (size_ >= keep_ || attrs_ >= attributes_)) dropRest_ = true;
    ++attrs_;
    // Anything that cannot start a name, a lone '/' included, is read as bogus.
    begin(tagNameStart(b(0)) ? S::AttrName : S::Bogus);
    return Step::Made;
}

HtmlCutter::Step HtmlCutter::attrName() {
    if (atEnd()) return more();
    // Attribute names stop at kTagNameMax bytes; the rest is read as another attribute.
    if (tagNameChar(b(0)) && run_ < kTagNameMax) {
        ++run_;
        return keepOrDrop(1, true);
    }
    begin(S::AttrBlanks);
    return Step::Made;
}

HtmlCutter::Step HtmlCutter::attrEq() {
    if (atEnd()) return more();
    if (b(0) != '=') {
        // No '=': an attribute without a value; what follows is read as the next one.
        state_ = S::TagLoop;
        return Step::Made;
    }
    keepOrDrop(1, true);
    begin(S::ValueBlanks);
    return Step::Made;
}

HtmlCutter::Step HtmlCutter::value() {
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

HtmlCutter::Step HtmlCutter::valueUpTo(qsizetype end) {
    const qsizetype n = end - at;
    if (n == 0) return Step::Made;
    // Past keep_ bytes of the value, or with the rest of the tag going, bytes are dropped; before
    // that the copy is cut to whole characters, so it may run a few bytes past keep_.
    if (dropRest_ || run_ >= keep_) {
        run_ += n;
        return drop(n);
    }
    const qsizetype k = chars(std::min<qsizetype>(n, keep_ - run_));
    run_ += k;
    return take(k);
}

HtmlCutter::Step HtmlCutter::quoted() {
    if (atEnd()) return more();
    if (b(0) == quote_) {
        keepOrDrop(1, true);
        begin(S::TagBlanks);
        return Step::Made;
    }
    const char* const base = in.constData();
    const void* q = std::memchr(base + at, quote_, size_t(in.size() - at));
    // The value runs to the matching quote, or to the window's end for now.
    return valueUpTo(q ? static_cast<const char*>(q) - base : in.size());
}

HtmlCutter::Step HtmlCutter::unquoted() {
    qsizetype i = at;
    // An unquoted value ends at '>' or a blank only, so a '/' belongs to it.
    while (i < in.size() && in[i] != '>' && !isHtmlBlank(uchar(in[i])))
        ++i;
    if (i > at) return valueUpTo(i);
    if (atEnd()) return more();
    begin(S::TagBlanks);
    return Step::Made;
}

HtmlCutter::Step HtmlCutter::bogus() {
    // Eight bytes let endsAt() see the character after the current one and a '/' after that.
    if (need(8)) return Step::More;
    if (atEnd()) return Step::Made;
    const auto endsAt = [&](qsizetype k) {
        // The window's end counts as an end, so at the very end of input the last character stays.
        return k >= ahead() || isHtmlBlank(b(k)) || b(k) == '>' || (b(k) == '/' && b(k + 1) == '>');
    };
    if (endsAt(0)) {
        begin(S::TagBlanks);
        return Step::Made;
    }
    const int n = charLength(b(0));
    const bool last = endsAt(n);
    // e.g. once keep_ bytes are read, "xyz>" drops "xy" and keeps 'z'.
    const bool kept = !dropRest_ && (run_ < keep_ || (last && b(n) == '>'));
    run_ += n;
    return kept ? take(n) : drop(n);
}

HtmlCutter::Step HtmlCutter::rawTop() {
    // kLookahead bytes cover "</" or "<" with a whole tag name.
    if (need(kLookahead)) return Step::More;
    if (atEnd()) return Step::Made;
    if (b(0) == '<' && b(1) == '/') return endTag(true);
    // These start tags end the script or style here and are read as ordinary content.
    if (b(0) == '<' && asciiNameStart(b(1))) {
        QByteArray name;
        for (qsizetype i = 1; i <= kTagNameMax && peekNameChar(b(i)); ++i)
            name += char(htmlLower(b(i)));
        if ((raw_ == "script" && name == "noscript") ||
            (raw_ == "style" && (name == "body" || name == "frameset"))) {
            state_ = S::Content;
            return Step::Made;
        }
    }
    // size_ restarts, so each stretch of text read from here gets keep_ bytes of its own.
    size_ = 0;
    begin(S::RawText);
    return Step::Made;
}

HtmlCutter::Step HtmlCutter::pending() {
    // Fixed on the first call, before anything is trickled: the offset, in all that was handed on,
    // just past the end tag's '>'.
    if (pendingEnd_ < 0) pendingEnd_ = outBase + out.size();
    const int closes = resolve_(pendingName_, raw_, rawIndex_, depthUsed_, pendingEnd_);
    // 0: input is to trickle on while the question is asked again.
    if (closes == 0) return Step::Wait;
    pendingEnd_ = -1;
    // 1 reads on as content, 2 goes back into the script or style, any other answer copies all the
    // rest unchanged.
    state_ = closes == 1 ? S::Content : closes == 2 ? S::RawTop : S::Through;
    if (pendingFrom_ >= 0) {
        // What went on meanwhile is read again as what it was.
        dryUntil_ = std::max(dryUntil_, at);
        at = pendingFrom_;
        pendingFrom_ = -1;
    }
    return Step::Made;
}

bool HtmlCutter::rawEndsAt(qsizetype k) const {
    // Matches "</" and raw_ without case, as a prefix: "</scripts" matches too, and endTag() tells
    // it apart.
    if (b(k) != '<' || b(k + 1) != '/') return false;
    for (qsizetype i = 0; i < raw_.size(); ++i)
        if (htmlLower(b(k + 2 + i)) != uchar(raw_[i])) return false;
    return true;
}

HtmlCutter::Step HtmlCutter::rawText() {
    // Enough bytes to compare "</" and the name.
    if (need(2 + raw_.size())) return Step::More;
    if (atEnd()) return Step::Made;
    if (rawEndsAt(0)) {
        state_ = S::RawTop;
        return Step::Made;
    }
    // Up to the next '<', which may end it.
    const char* const base = in.constData();
    // The search starts one past at, since a '<' at at that ends nothing must not make a chunk of
    // zero bytes.
    const void* lt =
        in.size() > at + 1 ? std::memchr(base + at + 1, '<', size_t(in.size() - at - 1)) : nullptr;
    const qsizetype n = (lt ? static_cast<const char*>(lt) - base : in.size()) - at;
    // keep_ bytes of each stretch are copied as whole characters, then the rest up to each '<' is
    // dropped.
    if (size_ >= keep_) return drop(n);
    return take(chars(std::min<qsizetype>(n, keep_ - size_)));
}

} // namespace mirl::workflow
