#include "platform/mail/HeaderCuts.h"

#include <QHash>

// GLib names a member "signals", which Qt defines as a keyword.
#undef signals
#include <gmime/gmime.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace mirl::mail {

namespace {

// How deep GMime nests multiparts and messages: a forwarded message counts
// two levels, a multipart one; past this a part is read as a body.
constexpr int kMaxNesting = 1024;
// GMime reads a line as a header only when its colon comes within this
// many bytes of the line's start (measured); past it, the line is no header.
constexpr qint64 kNameWindow = 4224;
// Charges of header lines closer than this are one.
constexpr qint64 kChargeSpan = 4 << 10;
// GMime reads the message in blocks of this many bytes, and keeps up to
// kHeadRoom bytes of a line a block ends in when it reads the next
// (measured: a line that runs further past a block's end is read as if it
// ended there, and the rest starts a line of its own).
constexpr qint64 kCutBlock = 4096;
constexpr qint64 kHeadRoom = 128;

bool isHeaderBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A character of a field name as GMime reads one: printable ASCII but the
// colon, and any 8-bit byte.
bool isNameChar(char c) {
    const uchar u = uchar(c);
    return (u >= 33 && u <= 126 && c != ':') || u >= 128;
}

// What ends a word of an address header.
bool isDelimiter(char c) {
    return c == '"' || c == '(' || c == ',' || c == ';' || c == '<' || c == '>' || c == ':';
}

bool isAddressHeader(QByteArrayView name) {
    static const char* const names[] = {"from",      "sender",    "reply-to",    "to",
                                        "cc",        "bcc",       "resent-from", "resent-sender",
                                        "resent-to", "resent-cc", "resent-bcc",  "resent-reply-to"};
    for (const char* n : names)
        if (name.compare(QByteArrayView(n), Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool named(QByteArrayView name, const char* what) {
    return name.compare(QByteArrayView(what), Qt::CaseInsensitive) == 0;
}

// A header value as a part keeps it: unfolded, 8-bit text turned into
// UTF-8 (as GMime turns it, from the first of its fallback character sets
// that reads it), in a string that ends at its first NUL.
struct Unfolded {
    char* text;
    explicit Unfolded(const QByteArray& raw) : text(g_mime_utils_header_unfold(raw.constData())) {
        const size_t n = std::strlen(text);
        if (g_mime_utils_text_is_8bit(reinterpret_cast<const unsigned char*>(text), n)) {
            char* utf8 = g_mime_utils_decode_8bit(nullptr, text, n);
            g_free(text);
            text = utf8;
        }
    }
    ~Unfolded() { g_free(text); }
    Unfolded(const Unfolded&) = delete;
    Unfolded& operator=(const Unfolded&) = delete;
};

// A multipart open around the scan: its parts end at its boundary.
struct Frame {
    QByteArray boundary;
    bool digest = false;    // parts without a readable type are messages
    int childDepth = 0;     // GMime's nesting depth of its parts
    bool inMessage = false; // inside a forwarded message
};

// What a header block makes of its part.
enum class Kind {
    Leaf,      // a body
    Message,   // a message part: the message's own headers follow
    Multipart, // parts by a boundary
    Container, // a multipart without parts (no boundary, or nested too deep)
};

class Scanner {
public:
    Scanner(QByteArrayView m, const std::function<void(qint64)>& passed, const HeaderBounds& bounds)
        : m_(m), passed_(passed), b_(bounds), options_(g_mime_parser_options_new()) {
        g_mime_parser_options_set_warning_callback(options_, warned, &invalidType_);
    }
    ~Scanner() { g_mime_parser_options_free(options_); }
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    HeaderCuts run() {
        bool headers = true;      // at a header block
        bool digestChild = false; // the block is a part of a digest
        bool messageBlock = true; // the block is a message's own (the top's first)
        qint64 pos = 0;
        while (pos < m_.size()) {
            tell(pos);
            if (headers) {
                const Block b = headerBlock(pos, digestChild, messageBlock);
                if (stopped_) break;
                pos = b.end;
                headers = false;
                digestChild = false;
                messageBlock = false;
                // A part whose headers a boundary ends is made all the same:
                // a multipart reads that boundary line as its own first.
                if (b.kind == Kind::Message) {
                    depth_ += 2;
                    inMessage_ = true;
                    headers = messageBlock = true;
                } else if (b.kind == Kind::Multipart) {
                    push({b.boundary, b.digest, depth_ + 1, inMessage_});
                }
                continue;
            }
            if (frames_.empty()) break; // a body to the end
            // The body's lines up to a boundary of an open multipart.
            const qint64 end = lineEnd(pos);
            bool final = false;
            const int frame = bodyBoundary(pos, end, &final);
            if (frame >= 0) {
                while (int(frames_.size()) > frame + 1)
                    pop();
                depth_ = frames_.back().childDepth;
                inMessage_ = frames_.back().inMessage;
                digestChild = frames_.back().digest;
                if (final)
                    pop();
                else
                    headers = true;
            }
            pos = end;
        }
        return std::move(cuts_);
    }

    // The stream GMime reads has the splices made: a position of the
    // message after the last one is this far on in it.
    qint64 streamAt(qint64 pos) const { return pos + shift_; }

    // Where a line's "\n" is, or the message's end.
    qint64 lastOf(qint64 pos, qint64 end) const { return end > pos && m_[end - 1] == '\n' ? end - 1 : end; }

    // The open multipart whose boundary GMime reads in the body line
    // [pos, end): at its start, or at the start of a piece after a block's
    // end (-1 when none).
    int bodyBoundary(qint64 pos, qint64 end, bool* final) {
        int frame = boundaryAt(pos, end, final);
        qint64 start = streamAt(pos);
        for (qint64 k = (start / kCutBlock + 1) * kCutBlock; frame < 0 && k <= streamAt(lastOf(pos, end));
             k += kCutBlock) {
            if (k - start <= kHeadRoom) continue;
            start = k;
            frame = boundaryAt(k - shift_, end, final);
        }
        return frame;
    }

    // Once a header of its block has been read, GMime reads the piece of a
    // header line after a block's end (two bytes or more into it) as a line
    // of its own, as far as a boundary goes: the start of the first such
    // piece of the lines [pos, end) that is one (-1 when none).
    qint64 splitBoundary(qint64 pos, qint64 end) {
        for (qint64 p = pos; p < end;) {
            const qint64 e = std::min(lineEnd(p), end);
            for (qint64 k = ((streamAt(p) + 1) / kCutBlock + 1) * kCutBlock; k <= streamAt(lastOf(p, e));
                 k += kCutBlock) {
                bool ignored = false;
                if (boundaryAt(k - shift_, e, &ignored) >= 0) return k - shift_;
            }
            p = e;
        }
        return -1;
    }

    // Whether GMime, having read no header of the block, reads the line
    // that is none at `pos` (known to be none at `decided`, its "\n" at
    // `last` in the stream) past a block's end: it then drops what follows
    // up to the next header, that one too. A line it cannot tell yet at
    // that end (a field name running on) it keeps whole.
    // That block's end, -1 when it does not.
    static qint64 swallows(qint64 pos, qint64 decided, qint64 last) {
        const qint64 end = ((pos + kHeadRoom) / kCutBlock + 1) * kCutBlock;
        return end <= last && decided < end ? end : -1;
    }

private:
    struct Block {
        qint64 end = 0;               // after its blank line (or where a boundary starts)
        bool endedByBoundary = false; // a part of headers and no body
        Kind kind = Kind::Leaf;
        QByteArray boundary; // a multipart's
        bool digest = false;
    };

    static void warned(gint64, GMimeParserWarning code, const gchar*, gpointer invalid) {
        if (code == GMIME_WARN_INVALID_CONTENT_TYPE) *static_cast<bool*>(invalid) = true;
    }

    // Every megabyte, also when a second look at a long header line goes
    // over its bytes again.
    void tell(qint64 pos) {
        if (passed_ && (pos - told_ > (1 << 20) || pos < told_)) {
            told_ = pos;
            passed_(pos);
        }
    }

    // At every megabyte a long look passes.
    void pass(qint64 pos) {
        if ((pos & 0xFFFFF) == 0) tell(pos);
    }

    // Where `c` is first in [from, to), else `to`; a megabyte at a time.
    qint64 find(qint64 from, qint64 to, char c) {
        while (from < to) {
            const qint64 n = std::min<qint64>(to - from, 1 << 20);
            if (const void* at = std::memchr(m_.data() + from, c, size_t(n)))
                return static_cast<const char*>(at) - m_.data();
            from += n;
            tell(from);
        }
        return to;
    }

    // After the line at `pos`: past its "\n", or the message's end.
    qint64 lineEnd(qint64 pos) {
        const qint64 nl = find(pos, m_.size(), '\n');
        return nl < m_.size() ? nl + 1 : nl;
    }

    static QByteArrayView trimmedEnd(QByteArrayView b) {
        qsizetype e = b.size();
        while (e > 0 && isSpace(b[e - 1]))
            --e;
        return b.first(e);
    }

    // Whether the line [pos, end) is a boundary of an open multipart:
    // "--" and its boundary, or that and "--" (the last), and then blanks
    // only. The innermost's index, -1 when none.
    int boundaryAt(qint64 pos, qint64 end, bool* final) {
        if (end - pos < 2 || m_[pos] != '-' || m_[pos + 1] != '-') return -1;
        const QByteArrayView line = m_.sliced(pos + 2, end - pos - 2);
        // A boundary and "--" fit in the line's start; blanks alone may follow.
        const qsizetype head = std::min<qsizetype>(line.size(), longestBoundary_ + 2);
        for (qsizetype i = head; i < line.size(); ++i) {
            if (!isSpace(line[i])) return -1;
            pass(pos + 2 + i);
        }
        const QByteArray candidate = trimmedEnd(line.first(head)).toByteArray();
        int separator = -1;
        if (const auto it = separators_.constFind(candidate); it != separators_.constEnd()) {
            for (auto i = it->crbegin(); i != it->crend(); ++i)
                if (line.startsWith(frames_[size_t(*i)].boundary)) {
                    separator = *i;
                    break;
                }
        }
        int last = -1;
        if (candidate.endsWith("--")) {
            if (const auto it = ends_.constFind(candidate.chopped(2)); it != ends_.constEnd() && !it->empty())
                last = it->back();
        }
        *final = last > separator;
        return std::max(separator, last);
    }

    void push(Frame f) {
        longestBoundary_ = std::max(longestBoundary_, f.boundary.size());
        separators_[trimmedEnd(f.boundary).toByteArray()].push_back(int(frames_.size()));
        ends_[f.boundary].push_back(int(frames_.size()));
        frames_.push_back(std::move(f));
    }

    void pop() {
        const QByteArray& b = frames_.back().boundary;
        const auto drop = [](QHash<QByteArray, std::vector<int>>& keys, const QByteArray& key) {
            auto it = keys.find(key);
            it->pop_back();
            if (it->empty()) keys.erase(it);
        };
        drop(separators_, trimmedEnd(b).toByteArray());
        drop(ends_, b);
        frames_.pop_back();
    }

    // What GMime builds of the header line at `pos` (or of the part its
    // block makes) is taken before GMime reads it.
    void charge(qint64 pos, qint64 cost, int headers = 1) {
        const qint64 at = pos + shift_;
        if (cuts_.charges.isEmpty() || at - cuts_.charges.last().at >= kChargeSpan)
            cuts_.charges.append({at, 0, 0});
        cuts_.charges.last().cost += cost;
        cuts_.charges.last().headers += headers;
    }

    void splice(qint64 from, qint64 to, const QByteArray& put) {
        cuts_.splices.append({from, to, put});
        shift_ += put.size() - (to - from);
        ++cuts_.valuesCut;
    }

    // The line [pos, end) read as the rest of a value that may grow by
    // `room` bytes: cut to that, and charged.
    void mergeInto(qint64 pos, qint64 end, qint64 room) {
        const qint64 valueEnd = valueEndOf(pos, end);
        qint64 kept = valueEnd - pos;
        if (kept > room) {
            kept = std::max<qint64>(cutPoint(pos, pos + room) - pos, 0);
            QByteArray mark(kCutMark);
            if (kept == 0) mark.remove(0, 1); // its blank would make it a fold
            splice(pos + kept, valueEnd, mark);
        }
        charge(pos, kHeaderByteCost * (kept + qint64(sizeof kCutMark)), 0);
    }

    // The rest of a value from `from` on left out after a cut of its
    // addresses, which may have ended there.
    void cutRest(qint64 from, qint64 to) {
        if (!cuts_.splices.isEmpty() && cuts_.splices.last().to == from) {
            cuts_.splices.last().to = to;
            shift_ -= to - from;
        } else {
            splice(from, to, QByteArray(kCutMark));
        }
    }

    // What a block's headers have told so far.
    struct BlockHeaders {
        QByteArray type, encoding, disposition;
        bool typed = false, encoded = false;
        bool started = false;    // a header read
        bool swallowing = false; // GMime drops the lines up to the next header, that one too
        qint64 room = -1;        // of a value of no name, what that header may add
    };

    // One line of a block's headers, with the lines folded on it.
    struct HeaderLine {
        qint64 pos = 0;
        qint64 end = 0;   // after its last folded line
        qint64 colon = 0; // after its name and the blanks after that
        QByteArrayView name;
        bool valid = false; // a header GMime reads
    };

    // Where the line [pos, end)'s value ends: before its "\r\n" or "\n".
    qint64 valueEndOf(qint64 pos, qint64 end) const {
        if (end > pos && m_[end - 1] == '\n') --end;
        if (end > pos && m_[end - 1] == '\r') --end;
        return end;
    }

    // The blank line that ends a block's headers.
    bool endsHeaders(qint64 pos, qint64 end) const {
        return end - pos <= 2 &&
               (m_[pos] == '\n' || (m_[pos] == '\r' && end - pos == 2 && m_[pos + 1] == '\n'));
    }

    // The line at [pos, end) with its name and the lines folded on it; false
    // when its name runs so long that GMime reads no more of the message.
    bool readHeaderLine(qint64 pos, qint64 end, bool started, HeaderLine& line) {
        line.pos = pos;
        // The field name, and blanks, before the colon: else GMime passes
        // the line by.
        qint64 colon = pos;
        while (colon < end && isNameChar(m_[colon]))
            pass(++colon);
        line.name = m_.sliced(pos, colon - pos);
        while (colon < end && isHeaderBlank(m_[colon]))
            ++colon;
        if (colon - pos >= kNameWindow) return false;
        line.colon = colon;
        // Until a header has been read, a line that starts with its colon
        // is none either (later it is one of an empty name).
        line.valid = colon < end && m_[colon] == ':' && (started || colon > pos);
        // The lines it is folded on; but until a header has been read, a
        // line that is none is passed by alone, and a line after it that
        // starts with a blank starts afresh.
        if (line.valid || started) {
            while (end < m_.size() && isHeaderBlank(m_[end])) {
                end = lineEnd(end);
                tell(end);
            }
        }
        line.end = end;
        return true;
    }

    // Cuts a line GMime would read past its bounds and charges what GMime
    // builds of it: its addresses cut to theirs, or the line to the value
    // bound or before a boundary it would carry on into. The line stays a
    // header unless the cut took its colon; `valueGone` when all of the
    // value went and its colon was put back.
    void cutHeaderLine(HeaderLine& line, bool started, bool messageBlock, bool& valueGone) {
        const qint64 pos = line.pos, colon = line.colon;
        const qint64 valueEnd = valueEndOf(pos, line.end);
        const bool addresses = line.valid && messageBlock && isAddressHeader(line.name);
        // A line GMime would read in two whose piece after its block's
        // end is a boundary (it would then carry the line on into the
        // next part's first) is cut short before it. A line cut for its
        // length ends before that block's end anyway.
        const qint64 split = started && !frames_.empty() && (addresses || valueEnd - pos <= b_.value)
                                 ? splitBoundary(pos, line.end)
                                 : -1;
        const qint64 value = colon + 1;
        valueGone = false;
        if (addresses && (split < 0 || value < split)) {
            cutAddresses(value, split < 0 ? valueEnd : split, pos, depth_ == 0 && named(line.name, "to"));
            if (split >= 0) cutRest(split, valueEnd);
        } else if (split >= 0 || valueEnd - pos > b_.value) {
            qint64 at = cutPoint(pos, split >= 0 ? split : pos + b_.value);
            QByteArray mark(kCutMark);
            if (line.valid && colon >= at && colon - pos < kNameWindow) {
                // The name, or the blanks after it, run past a small bound:
                // a cut there would lose the colon and GMime would read the
                // line as no header. The name stays (up to the bound), and
                // a colon and the mark stand for the value.
                valueGone = true;
                at = pos + std::min<qint64>(line.name.size(), b_.value);
                mark.prepend(':');
            } else if (at == pos && !isHeaderBlank(m_[pos])) {
                // Nothing kept of a line of blanks: the mark's own blank
                // would make it go on the line before.
                mark.remove(0, 1);
            }
            line.valid = line.valid && (valueGone || colon < at); // the colon cut off: no header
            if (line.valid) charge(pos, kHeaderCost + kHeaderByteCost * (at - pos + mark.size()));
            splice(at, valueEnd, mark);
        } else if (line.valid) {
            charge(pos, kHeaderCost + kHeaderByteCost * (valueEnd - pos));
        }
    }

    // A line that is no header before any header was: whether GMime reads
    // it past a block's end and drops what follows (see swallows). The
    // stream was `shifted` on and had `spliced` splices before its cut.
    void startSwallowing(const HeaderLine& line, qint64 shifted, qsizetype spliced, BlockHeaders& h) {
        const qint64 pos = line.pos, colon = line.colon;
        const bool cutBefore = spliced < cuts_.splices.size() && cuts_.splices.last().from <= colon;
        const qint64 decided = cutBefore ? cuts_.splices.last().from : colon;
        const qint64 blockEnd = swallows(pos + shifted, decided + shifted, streamAt(lastOf(pos, line.end)));
        h.swallowing = blockEnd >= 0;
        h.room = -1;
        if (h.swallowing && colon == pos && m_[pos] == ':') {
            // Read as a header of no name: its value up to the
            // block's end and the line it drops.
            charge(pos, kHeaderCost + kHeaderByteCost * (blockEnd - pos - shifted));
            h.room = std::max<qint64>(b_.value - (blockEnd - pos - shifted), 0);
        }
    }

    // The fields that decide what GMime makes of the block: the last
    // Content-Type, the first Content-Transfer-Encoding, the disposition.
    void noteField(const HeaderLine& line, bool valueGone, BlockHeaders& h) {
        const auto v = [&] { return valueGone ? QByteArray(kCutMark) : kept(line.colon + 1, line.end); };
        if (named(line.name, "content-type")) {
            h.typed = true;
            h.type = v();
        } else if (named(line.name, "content-transfer-encoding") && !h.encoded) {
            h.encoded = true;
            h.encoding = v();
        } else if (named(line.name, "content-disposition")) {
            h.disposition = v();
        }
    }

    Block headerBlock(qint64 pos, bool digestChild, bool messageBlock) {
        Block b;
        BlockHeaders h;
        while (pos < m_.size()) {
            const qint64 end = lineEnd(pos);
            if (endsHeaders(pos, end)) {
                pos = end;
                break;
            }
            // A part ends with its headers at a boundary; what GMime drops
            // ends only at a last one.
            bool final = false;
            if (!frames_.empty() && boundaryAt(pos, end, &final) >= 0 && (!h.swallowing || final)) {
                b.endedByBoundary = true;
                break;
            }
            HeaderLine line;
            if (!readHeaderLine(pos, end, h.started, line)) {
                // GMime reads no more of the message.
                stopped_ = true;
                return b;
            }
            if (h.swallowing) {
                if (line.valid && h.room >= 0) mergeInto(pos, line.end, h.room);
                h.swallowing = !line.valid;
                pos = line.end;
                continue;
            }
            const qint64 shifted = shift_;
            const qsizetype spliced = cuts_.splices.size();
            bool valueGone = false;
            cutHeaderLine(line, h.started, messageBlock, valueGone);
            if (!line.valid && !h.started) startSwallowing(line, shifted, spliced, h);
            h.started = h.started || line.valid;
            if (line.valid) noteField(line, valueGone, h);
            pos = line.end;
        }
        b.end = pos;
        decide(b, h.typed ? &h.type : nullptr, h.encoded ? &h.encoding : nullptr, h.disposition, digestChild);
        // The part or message GMime makes of it.
        if (b.kind != Kind::Leaf) charge(pos, kPartCost, 0);
        return b;
    }

    // What GMime makes of a part of these headers (the last Content-Type,
    // the first Content-Transfer-Encoding). Its kind is read from the
    // values as they stand, folds and all; its boundary, whether it is a
    // digest and its file name from the values unfolded, as its part keeps
    // them.
    void decide(Block& b, const QByteArray* type, const QByteArray* encoding, const QByteArray& disposition,
                bool digestChild) {
        GMimeContentType* raw = nullptr;
        GMimeContentType* kept = nullptr;
        invalidType_ = false;
        if (type) {
            raw = g_mime_content_type_parse(options_, type->constData());
            const Unfolded u(*type);
            kept = g_mime_content_type_parse(nullptr, u.text);
        }
        const bool readable = raw && !invalidType_;
        const auto is = [&](const char* media, const char* sub) {
            return readable && g_mime_content_type_is_type(raw, media, sub);
        };
        if (!readable)
            b.kind = digestChild ? Kind::Message : Kind::Leaf;
        else if (is("message", "rfc822") || is("message", "news") || is("message", "global"))
            b.kind = Kind::Message;
        else if (is("multipart", "*")) {
            const char* boundary = g_mime_content_type_get_parameter(kept, "boundary");
            b.kind = boundary ? Kind::Multipart : Kind::Container;
            b.boundary = QByteArray(boundary ? boundary : "");
            b.digest = g_mime_content_type_is_type(kept, "multipart", "digest");
        }
        if (b.kind == Kind::Message && encoding) {
            // A message encoded for transfer is a body.
            const GMimeContentEncoding e = g_mime_content_encoding_from_string(encoding->constData());
            if (e == GMIME_CONTENT_ENCODING_BASE64 || e == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
                e == GMIME_CONTENT_ENCODING_UUENCODE)
                b.kind = Kind::Leaf;
        }
        if (depth_ + 1 > kMaxNesting) {
            if (b.kind == Kind::Message) b.kind = Kind::Leaf;
            if (b.kind == Kind::Multipart) b.kind = Kind::Container;
        }
        if (b.kind == Kind::Leaf && b_.countAttachments && !inMessage_ && isAttachment(kept, disposition))
            ++cuts_.attachments;
        if (raw) g_object_unref(raw);
        if (kept) g_object_unref(kept);
    }

    // A part with a file name, or whose disposition is "attachment".
    bool isAttachment(GMimeContentType* ct, const QByteArray& disposition) const {
        bool attachment = false;
        const char* fileName = nullptr;
        GMimeContentDisposition* d = nullptr;
        if (!disposition.isNull()) {
            const Unfolded u(disposition);
            d = g_mime_content_disposition_parse(options_, u.text);
        }
        if (d) {
            const char* kind = g_mime_content_disposition_get_disposition(d);
            attachment = kind && g_ascii_strcasecmp(kind, "attachment") == 0;
            fileName = g_mime_content_disposition_get_parameter(d, "filename");
        }
        if (!fileName && ct) fileName = g_mime_content_type_get_parameter(ct, "name");
        attachment = attachment || (fileName && *fileName);
        if (d) g_object_unref(d);
        return attachment;
    }

    // The bytes [from, to) as the parser reads them: only the line's own
    // cut, the last made, can lie in them.
    QByteArray kept(qint64 from, qint64 to) const {
        QByteArray out;
        qint64 at = from;
        if (!cuts_.splices.isEmpty() && cuts_.splices.last().to > from && cuts_.splices.last().from < to) {
            const Splice& s = cuts_.splices.last();
            out += m_.sliced(at, s.from - at).toByteArray() + s.put;
            at = s.to;
        }
        return out + m_.sliced(at, to - at).toByteArray();
    }

    // Where to end a value cut near `at` (after `from`): after a whole word
    // when one ends in the last kilobyte, after a whole character, never
    // after a blank or a line end (the line would end there).
    qint64 cutPoint(qint64 from, qint64 at) const {
        for (qint64 i = at; i > from && i > at - std::min<qint64>(1024, b_.value / 4); --i)
            if (isSpace(m_[i - 1])) {
                at = i;
                break;
            }
        for (int i = 0; i < 3 && at > from && (uchar(m_[at]) & 0xC0) == 0x80; ++i)
            --at;
        while (at > from && isSpace(m_[at - 1]))
            --at;
        return at;
    }

    // A run of characters that are none of an address's delimiters (the
    // first is taken whatever it is); whether it holds an "@".
    qint64 atomEnd(qint64 from, qint64 to, bool* at) {
        qint64 i = from;
        do {
            *at = *at || m_[i] == '@';
            pass(++i);
        } while (i < to && !isSpace(m_[i]) && !isDelimiter(m_[i]));
        return i;
    }

    // Keeps the first addresses of the address header value [from, to) (its
    // line at `line`) up to the bounds, counts the rest, and charges the
    // line. An address is whatever GMime's reading may make one of, so that
    // it never makes more than are counted: one for each angle address
    // (but for the word that opens it), each ":" (a group), each word
    // holding an "@" and each other word but those that name an angle
    // address or a group. GMime makes two of "a@b c@d", of "<a> b" and of
    // "<a@b c@d>". Quotes and brackets are plain characters: an address
    // GMime cannot read (words that name nothing, a stray ";", a control
    // character) makes it read on from the next comma, one in a quote or a
    // comment too, and the quotes after it then pair otherwise. A name in
    // quotes that holds a comma so counts as two. A cut ends after a whole
    // address, after a comma when it can.
    void cutAddresses(qint64 from, qint64 to, qint64 line, bool ownTo) {
        qint64 units = 0, pending = 0; // addresses made; words waiting to be named or made one
        bool opened = false;           // the next word is an angle address's
        // GMime's value ends at a NUL.
        const qint64 stop = find(from, to, '\0');
        // Where a cut may come (after a word or mark, its blanks left out),
        // and what is kept then: the last after a whole address, and the
        // last after a whole word.
        qint64 clean = from, cleanUnits = 0, any = from, anyUnits = 0;
        qint64 cutAt = -1, keptUnits = 0;
        qint64 i = from, steps = 0;
        qint64 last = from; // after the last word or mark
        while (i < stop) {
            if ((++steps & 0xFFFF) == 0) tell(i);
            const char c = m_[i];
            if (isSpace(c)) {
                ++i;
                continue;
            }
            if (cutAt < 0 && units + pending <= b_.addresses && i - from <= b_.addressValue) {
                any = last;
                anyUnits = units + pending;
                if (pending == 0) {
                    clean = last;
                    cleanUnits = units;
                }
            }
            if (c == ',' || c == ';' || c == '>') {
                units += pending;
                pending = 0;
                opened = false;
                ++i;
            } else if (c == '<' || c == ':') {
                ++units;
                pending = 0;
                opened = c == '<';
                ++i;
            } else {
                bool at = false;
                const qint64 e = atomEnd(i, stop, &at);
                if (opened) {
                    opened = false;
                } else if (at) {
                    units += pending + 1;
                    pending = 0;
                } else {
                    ++pending;
                }
                i = e;
            }
            last = i;
            if (cutAt < 0 && (units + pending > b_.addresses || i - from > b_.addressValue)) {
                cutAt = cleanUnits > 0 ? clean : any;
                keptUnits = cleanUnits > 0 ? cleanUnits : anyUnits;
            }
        }
        units += pending;
        if (cutAt < 0 && stop < to && to - from > b_.addressValue) {
            cutAt = last; // what GMime passes by after the NUL goes
            keptUnits = units;
        }
        if (cutAt < 0) {
            charge(line, kHeaderCost + kHeaderByteCost * (to - line) + kAddressCost * units);
            return;
        }
        charge(line, kHeaderCost + kHeaderByteCost * (cutAt - line) + kAddressCost * keptUnits);
        splice(cutAt, to, QByteArray());
        cuts_.addressesLeftOut += units - keptUnits;
        if (ownTo) cuts_.toLeftOut += units - keptUnits;
    }

    QByteArrayView m_;
    const std::function<void(qint64)>& passed_;
    const HeaderBounds b_;
    GMimeParserOptions* options_;
    bool invalidType_ = false;
    qint64 told_ = 0;
    qint64 shift_ = 0;     // what the splices so far add to a position
    bool stopped_ = false; // GMime reads no further
    int depth_ = 0;
    bool inMessage_ = false;
    std::vector<Frame> frames_;
    qsizetype longestBoundary_ = 0; // of those ever open
    // The open multipart's indexes by their boundary with its trailing
    // blanks left out (a separator line's) and as it is (the last line's).
    QHash<QByteArray, std::vector<int>> separators_, ends_;
    HeaderCuts cuts_;
};

} // namespace

HeaderCuts findHeaderCuts(QByteArrayView message, const std::function<void(qint64)>& passed,
                          const HeaderBounds& bounds) {
    return Scanner(message, passed, bounds).run();
}

} // namespace mirl::mail
