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

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isAddressHeader(QByteArrayView name) {
    static const char* const names[] = {"from",        "sender",      "reply-to",         "to",
                                        "cc",          "bcc",         "resent-from",      "resent-sender",
                                        "resent-to",   "resent-cc",   "resent-bcc",       "resent-reply-to"};
    for (const char* n : names)
        if (name.compare(QByteArrayView(n), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// What a multipart's parts are, found by its boundary.
struct Frame {
    QByteArray boundary;
    bool digest = false; // parts without a type are messages
};

class Scanner {
public:
    Scanner(QByteArrayView m, const std::function<void(qint64)>& passed, const HeaderBounds& bounds)
        : m_(m), passed_(passed), b_(bounds) {}

    HeaderCuts run() {
        bool headers = true;  // at a header block
        bool message = false; // the block starts a message part
        bool top = true;
        qint64 pos = 0;
        while (pos < m_.size()) {
            tell(pos);
            if (headers) {
                const Block b = headerBlock(pos, message, top);
                top = false;
                pos = b.end;
                headers = b.nested;
                message = false;
                if (!b.boundary.isEmpty()) {
                    frames_.push_back({b.boundary, b.digest});
                    ++open_[b.boundary];
                }
                continue;
            }
            if (frames_.empty()) break; // a body to the end
            // The body's lines up to a boundary of an open multipart.
            const qint64 end = lineEnd(pos);
            const int frame = boundaryAt(pos, end, &final_);
            if (frame >= 0) {
                while (int(frames_.size()) > frame + 1)
                    pop();
                message = frames_.back().digest;
                if (final_) pop();
                else headers = true;
            }
            pos = end;
        }
        return std::move(cuts_);
    }

private:
    struct Block {
        qint64 end = 0;           // after its blank line (or where a boundary starts)
        bool nested = false;      // a message part: its own headers follow
        QByteArray boundary;      // a multipart's
        bool digest = false;
    };

    // Every few megabytes, also when a second look at a long header line
    // goes over its bytes again.
    void tell(qint64 pos) {
        if (passed_ && (pos - told_ > (4 << 20) || pos < told_)) {
            told_ = pos;
            passed_(pos);
        }
    }

    // After the line at `pos`: past its "\n", or the message's end.
    qint64 lineEnd(qint64 pos) const {
        const void* nl = std::memchr(m_.data() + pos, '\n', size_t(m_.size() - pos));
        return nl ? static_cast<const char*>(nl) - m_.data() + 1 : m_.size();
    }

    // Whether the line [pos, end) is "--boundary" or "--boundary--" of an
    // open multipart: the innermost's index, -1 when none.
    int boundaryAt(qint64 pos, qint64 end, bool* final) const {
        if (end - pos < 3 || m_[pos] != '-' || m_[pos + 1] != '-') return -1;
        qint64 e = end;
        while (e > pos + 2 && isSpace(m_[e - 1]))
            --e;
        const QByteArrayView candidate = m_.sliced(pos + 2, e - pos - 2);
        const auto innermost = [&](QByteArrayView b) {
            if (!open_.contains(b.toByteArray())) return -1;
            for (int i = int(frames_.size()) - 1; i >= 0; --i)
                if (frames_[size_t(i)].boundary == b) return i;
            return -1;
        };
        *final = false;
        if (const int i = innermost(candidate); i >= 0) return i;
        if (candidate.endsWith("--")) {
            *final = true;
            return innermost(candidate.chopped(2));
        }
        return -1;
    }

    void pop() {
        const QByteArray b = frames_.back().boundary;
        if (--open_[b] == 0) open_.remove(b);
        frames_.pop_back();
    }

    Block headerBlock(qint64 pos, bool message, bool top) {
        Block b;
        QByteArray contentType;
        bool typed = false;
        while (pos < m_.size()) {
            qint64 end = lineEnd(pos);
            if (end - pos <= 2 && (m_[pos] == '\n' || (m_[pos] == '\r' && end - pos == 2 && m_[pos + 1] == '\n'))) {
                pos = end;
                break;
            }
            bool ignored = false;
            if (!frames_.empty() && boundaryAt(pos, end, &ignored) >= 0) {
                b.end = pos; // the part ends with its headers
                return b;
            }
            // The header line and the lines it is folded on.
            while (end < m_.size() && isBlank(m_[end])) {
                end = lineEnd(end);
                tell(end);
            }
            const QByteArrayView name = nameOf(pos, end);
            qint64 valueEnd = end;
            if (valueEnd > pos && m_[valueEnd - 1] == '\n') --valueEnd;
            if (valueEnd > pos && m_[valueEnd - 1] == '\r') --valueEnd;
            const qint64 value = name.isEmpty() ? pos : pos + name.size() + 1;
            if (!name.isEmpty() && isAddressHeader(name))
                cutAddresses(value, valueEnd, top && name.compare("to", Qt::CaseInsensitive) == 0);
            else if (valueEnd - pos > b_.value)
                cutValue(pos, valueEnd);
            if (!name.isEmpty() && name.compare("content-type", Qt::CaseInsensitive) == 0) {
                typed = true;
                contentType = kept(value, valueEnd);
            }
            pos = end;
        }
        b.end = pos;
        const auto [type, subtype, boundary] = parseType(contentType);
        if (!typed ? message : type == "message" && (subtype == "rfc822" || subtype == "news" || subtype == "global")) {
            b.nested = true;
        } else if (type == "multipart" && !boundary.isEmpty()) {
            b.boundary = boundary;
            b.digest = subtype == "digest";
        }
        return b;
    }

    // The name of the header line at `pos`: what comes before its ":" when
    // that is a name; empty for a line that is none.
    QByteArrayView nameOf(qint64 pos, qint64 end) const {
        for (qint64 i = pos; i < end && i - pos < 256; ++i) {
            const char c = m_[i];
            if (c == ':') return i > pos ? m_.sliced(pos, i - pos) : QByteArrayView();
            if (uchar(c) <= 32 || uchar(c) >= 127) return {};
        }
        return {};
    }

    // The value [from, to) as it is left, its line folds undone.
    QByteArray kept(qint64 from, qint64 to) const {
        // Only the line's own cut, the last made, can lie in it.
        QByteArray out;
        qint64 at = from;
        if (!cuts_.splices.isEmpty() && cuts_.splices.last().to > from && cuts_.splices.last().from < to) {
            const Splice& s = cuts_.splices.last();
            out += m_.sliced(at, s.from - at).toByteArray() + s.put;
            at = s.to;
        }
        out += m_.sliced(at, to - at).toByteArray();
        out.replace("\r\n", "").replace('\n', "");
        return out;
    }

    struct Type {
        QByteArray type, subtype, boundary;
    };
    static Type parseType(const QByteArray& value) {
        if (value.isEmpty()) return {};
        GMimeContentType* ct = g_mime_content_type_parse(nullptr, value.constData());
        if (!ct) return {};
        Type t{QByteArray(g_mime_content_type_get_media_type(ct)).toLower(),
               QByteArray(g_mime_content_type_get_media_subtype(ct)).toLower(),
               QByteArray(g_mime_content_type_get_parameter(ct, "boundary"))};
        g_object_unref(ct);
        return t;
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

    void cutValue(qint64 from, qint64 to) {
        const qint64 at = cutPoint(from, from + b_.value);
        cuts_.splices.append({at, to, QByteArray(kCutMark)});
        ++cuts_.valuesCut;
    }

    // Keeps the first addresses of [from, to) up to the bounds; counts the
    // rest. Addresses are what the commas outside quotes, comments and
    // angle brackets part.
    void cutAddresses(qint64 from, qint64 to, bool ownTo) {
        if (to - from <= 2 * b_.addresses && to - from <= b_.addressValue) return; // too short for more ("a," each)
        bool quote = false, angle = false, content = false;
        int comment = 0;
        qint64 addresses = 0, after = 0;
        qint64 cutAt = -1, lastComma = -1;
        for (qint64 i = from; i < to; ++i) {
            if ((i & 0xFFFF) == 0) tell(i);
            if (cutAt < 0 && i - from >= b_.addressValue) cutAt = lastComma >= 0 ? lastComma : cutPoint(from, i);
            const char c = m_[i];
            if (quote || comment) {
                if (c == '\\') ++i;
                else if (quote && c == '"') quote = false;
                else if (comment && c == '(') ++comment;
                else if (comment && c == ')') --comment;
                content = content || quote;
                continue;
            }
            if (c == '"') quote = true;
            else if (c == '(') comment = 1;
            else if (c == '<') angle = true;
            else if (c == '>') angle = false;
            if (c != ',' || angle) {
                content = content || (!isSpace(c) && c != ';' && c != '(');
                continue;
            }
            if (content) ++(cutAt < 0 ? addresses : after);
            content = false;
            if (cutAt < 0 && addresses >= b_.addresses) cutAt = i;
            lastComma = i;
        }
        if (content) ++(cutAt < 0 ? addresses : after);
        if (cutAt < 0) return;
        cuts_.splices.append({cutAt, to, QByteArray()});
        ++cuts_.valuesCut;
        cuts_.addressesLeftOut += after;
        if (ownTo) cuts_.toLeftOut += after;
    }

    QByteArrayView m_;
    const std::function<void(qint64)>& passed_;
    const HeaderBounds b_;
    qint64 told_ = 0;
    std::vector<Frame> frames_;
    QHash<QByteArray, int> open_; // boundaries of open multiparts
    bool final_ = false;
    HeaderCuts cuts_;
};

} // namespace

HeaderCuts findHeaderCuts(QByteArrayView message, const std::function<void(qint64)>& passed,
                          const HeaderBounds& bounds) {
    return Scanner(message, passed, bounds).run();
}

} // namespace mirl::mail
