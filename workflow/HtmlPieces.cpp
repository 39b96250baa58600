/*
 * Finds where to cut an HTML byte string into pieces of roughly piece_ bytes, preferring the start
 * of a block-level element. next() scans on from pos_, which with the pre_, table_ and list_
 * depths carries over between calls, so each call continues where the last left off. Comments and
 * raw-text element content are passed over whole; past four times piece_ any tag will do, and at
 * eight times piece_ the cut falls on the nearest character boundary.
 */
#include "workflow/HtmlPieces.h"

#include <QList>

#include <algorithm>

namespace mirl::workflow {

namespace {

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The element name of the tag at `at` ("<name" or "</name"), lower case.
QByteArray tagName(QByteArrayView h, qsizetype at) {
    qsizetype from = at + 1;
    if (from < h.size() && h[from] == '/') ++from;
    qsizetype end = from;
    while (end < h.size() && end - from < 16 && isNameChar(h[end]))
        ++end;
    return h.sliced(from, end - from).toByteArray().toLower();
}

// Where the tag starting at `at` ends (after its ">"), quoted values passed over.
qsizetype tagEnd(QByteArrayView h, qsizetype at) {
    char quote = 0;
    for (qsizetype i = at + 1; i < h.size(); ++i) {
        const char c = h[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return h.size();
}

qsizetype findNoCase(QByteArrayView h, QByteArrayView what, qsizetype from) {
    for (qsizetype i = h.indexOf(what[0], from); i >= 0; i = h.indexOf(what[0], i + 1))
        if (i + what.size() <= h.size() && h.sliced(i, what.size()).compare(what, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool isBlock(const QByteArray& name) {
    static const QList<QByteArray> blocks{"p",          "div", "h1",    "h2",      "h3",    "h4",
                                          "h5",         "h6",  "hr",    "pre",     "ul",    "ol",
                                          "blockquote", "dl",  "table", "address", "center"};
    return blocks.contains(name);
}

// Elements whose content is text up to their end tag, never markup.
bool isRawText(const QByteArray& name) {
    return name == "script" || name == "style" || name == "title" || name == "textarea" || name == "xmp";
}

} // namespace

qsizetype HtmlPieces::cutAt(qsizetype at) {
    // After a whole character: at most three bytes on (more are no UTF-8).
    for (int i = 0; i < 3 && at < h_.size() && (uchar(h_[at]) & 0xC0) == 0x80; ++i)
        ++at;
    // e.g. a cut on the second byte of a 3-byte character moves two bytes on; pos_ follows so the
    // next scan starts no earlier.
    pos_ = std::max(pos_, at);
    return std::min(at, h_.size());
}

qsizetype HtmlPieces::next(qsizetype start) {
    // e.g. piece_ 1000 and start 0: a block start from 1000 is taken, any tag from 4000, and a
    // forced cut comes at 8000.
    const qsizetype wanted = start + piece_;
    const qsizetype anyTag = start + 4 * piece_;
    const qsizetype limit = start + 8 * piece_;
    while (pos_ < h_.size()) {
        if (pos_ >= limit) return cutAt(limit);
        const qsizetype lt = h_.indexOf('<', pos_);
        if (lt < 0) break;
        if (lt >= limit) return cutAt(limit);
        if (lt >= anyTag) return lt; // no block start in sight: any tag will do
        pos_ = lt;
        if (h_.sliced(lt).startsWith("<!--")) {
            const qsizetype close = h_.indexOf("-->", lt + 4);
            // An unclosed comment runs to the end of the text.
            pos_ = close < 0 ? h_.size() : close + 3;
            continue;
        }
        const bool closing = lt + 1 < h_.size() && h_[lt + 1] == '/';
        const QByteArray name = tagName(h_, lt);
        // lt > start keeps a piece from being empty; block starts inside pre, a table or a list
        // are never cut at.
        if (!closing && lt >= wanted && lt > start && pre_ == 0 && table_ == 0 && list_ == 0 && isBlock(name))
            return lt;
        pos_ = tagEnd(h_, lt);
        int* depth = name == "pre"                  ? &pre_
                     : name == "table"              ? &table_
                     : name == "ul" || name == "ol" ? &list_
                                                    : nullptr;
        // Depths never drop below zero on stray end tags.
        if (depth) *depth = closing ? std::max(0, *depth - 1) : *depth + 1;
        if (!closing && isRawText(name)) {
            // Raw-text content is skipped to its end tag, found without case; with none it runs to
            // the end.
            const qsizetype close = findNoCase(h_, "</" + name, pos_);
            pos_ = close < 0 ? h_.size() : tagEnd(h_, close);
        }
    }
    pos_ = h_.size();
    // A skip that carried past the limit still cuts at the limit; otherwise the rest is the last
    // piece.
    return h_.size() > limit ? cutAt(limit) : h_.size();
}

} // namespace mirl::workflow
