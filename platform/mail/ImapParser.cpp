/*
 * Turns the text of an IMAP response into a tree of ImapValue: lists, quoted strings, atoms, NIL,
 * and literals, whose bytes the reader has already cut out and recorded by offset in r_.literals.
 * A list at maxDepth_ either fails or, when cutDeep is set, is skipped and stands as a Cut value.
 * structure() reads a body structure, where a part typed message/rfc822, news or global has the
 * rest of its list skipped after its type and subtype. Text that cannot be read ends the read
 * through malformed().
 */
#include "platform/mail/ImapWire.h"

#include "platform/mail/ImapText.h"

namespace mirl::mail {

using namespace imaptext;

bool ImapParser::atEnd() {
    skipSpace();
    return p_ >= d_.size();
}

ImapValue ImapParser::next() {
    return value(0, false);
}

ImapValue ImapParser::next(int depth, bool cutDeep) {
    return value(depth, cutDeep);
}

ImapValue ImapParser::structure(int depth) {
    return value(depth, true, true);
}

bool ImapParser::open() {
    skipSpace();
    if (p_ >= d_.size() || d_[p_] != '(') return false;
    ++p_;
    return true;
}

bool ImapParser::close() {
    skipSpace();
    if (p_ >= d_.size()) malformed("an unclosed list");
    if (d_[p_] != ')') return false;
    ++p_;
    return true;
}

void ImapParser::skipSpace() {
    while (p_ < d_.size() && (d_[p_] == ' ' || d_[p_] == '\r' || d_[p_] == '\n'))
        ++p_;
}

ImapValue ImapParser::literal() {
    // "{n}\r\n" (or "{n+}\r\n"), its bytes cut out by the reader right there.
    qsizetype q = p_ + 1;
    const qsizetype digits = q;
    while (q < d_.size() && isDigit(d_[q]))
        ++q;
    const qsizetype digitsEnd = q;
    if (q < d_.size() && d_[q] == '+') ++q;
    if (digitsEnd == digits || q >= d_.size() || d_[q] != '}' || d_.mid(q + 1, 2) != "\r\n")
        malformed("a bad literal");
    const qint64 n = literalSize(d_, digits, digitsEnd);
    // The offset just past "}\r\n": for "{5}\r\n" with p_ at 10, q stops at 12 and `at` is 15,
    // where the reader's recorded 5 bytes must begin.
    const qsizetype at = q + 3;
    for (const auto& [offset, bytes] : r_.literals) {
        if (offset != at) continue;
        if (n != bytes.size()) malformed("a literal of another size than announced");
        // The literal's bytes are not in d_, so parsing resumes at the text that followed them.
        p_ = at;
        return {ImapValue::String, bytes, {}};
    }
    malformed("a literal that was not sent");
}

ImapValue ImapParser::value(int depth, bool cutDeep, bool part) {
    skipSpace();
    if (p_ >= d_.size()) malformed("it ends too early");
    // Each value built, lists included, counts toward maxValues_; values skipped by passList and
    // passRest go through scalar() and are not counted.
    if (++values_ > maxValues_)
        failed(QStringLiteral("The mail server's answer holds more than %1 values in one response.").arg(maxValues_));
    if (d_[p_] != '(') return scalar();
    if (depth >= maxDepth_) {
        if (!cutDeep) failed(tooDeeply());
        passList();
        return {ImapValue::Cut, {}, {}};
    }
    ++p_;
    ImapValue v{ImapValue::List, {}, {}};
    bool parts = part; // a multipart's parts come first, each a list
    while (!close()) {
        v.items << value(depth + 1, cutDeep, parts);
        const ImapValue& last = v.items.last();
        // `parts` stays true only while every item so far is a list or a cut list; the first
        // scalar is the media type.
        parts = parts && (last.kind == ImapValue::List || last.kind == ImapValue::Cut);
        // Once the parts are over, items[0] is the type and the second item the subtype; a
        // forwarded message's remaining fields are skipped without being built.
        if (part && v.items.size() == 2 && !parts && v.items[0].kind != ImapValue::Nil) {
            const QByteArray type = v.items[0].text.toLower();
            const QByteArray subtype = last.text.toLower();
            if (type == "message" && (subtype == "rfc822" || subtype == "news" || subtype == "global")) {
                passRest();
                break;
            }
        }
    }
    return v;
}

void ImapParser::passRest() {
    while (!close()) {
        if (d_[p_] == '(') passList();
        else scalar();
    }
}

void ImapParser::passList() {
    // However deep it goes, without building it: only its lists are counted.
    qint64 open = 0;
    // Called at a '(', so the first pass opens the count, and the loop ends when it drops back to
    // zero.
    do {
        skipSpace();
        if (p_ >= d_.size()) malformed("an unclosed list");
        if (d_[p_] == '(') {
            ++open;
            ++p_;
        } else if (d_[p_] == ')') {
            --open;
            ++p_;
        } else {
            scalar();
        }
    } while (open > 0);
}

ImapValue ImapParser::scalar() {
    const char c = d_[p_];
    if (c == ')') malformed("unexpected text");
    if (c == '"') {
        ++p_;
        QByteArray s;
        while (p_ < d_.size() && d_[p_] != '"') {
            // A backslash keeps the byte after it as it is, so an escaped quote does not end the
            // string.
            if (d_[p_] == '\\' && p_ + 1 < d_.size()) ++p_;
            s += d_[p_++];
        }
        if (p_ >= d_.size()) malformed("an unclosed quoted string");
        ++p_;
        return {ImapValue::String, s, {}};
    }
    if (c == '{') return literal();
    // An atom; BODY[...] keeps its brackets. A literal's "{" ends it.
    const qsizetype start = p_;
    // Spaces and parentheses inside [...] stay in the atom, so BODY[HEADER.FIELDS (SUBJECT)] reads
    // as one atom.
    int brackets = 0;
    while (p_ < d_.size()) {
        const char ch = d_[p_];
        if (ch == '[') ++brackets;
        else if (ch == ']') --brackets;
        else if (brackets <= 0 && (ch == ' ' || ch == '(' || ch == ')' || ch == '{' || ch == '\r' || ch == '\n')) break;
        ++p_;
    }
    if (p_ == start) malformed("unexpected text");
    const QByteArray atom = d_.mid(start, p_ - start);
    // NIL matches in any case; a quoted "NIL" stays a String.
    if (atom.compare("NIL", Qt::CaseInsensitive) == 0) return {ImapValue::Nil, {}, {}};
    return {ImapValue::Atom, atom, {}};
}

} // namespace mirl::mail
