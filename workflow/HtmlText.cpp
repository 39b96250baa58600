#include "workflow/HtmlText.h"

#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "workflow/HtmlCutter.h"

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

const QString kHtmlTextSource = QStringLiteral("HtmlText");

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
    HtmlCutter cut;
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
                case HtmlCutter::Step::Made:
                    break;
                case HtmlCutter::Step::More:
                    stage();
                    break;
                case HtmlCutter::Step::Wait:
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
        throw MirlError(mirl::err::OutOfMemory, kHtmlTextSource,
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
    if (c.tangle != Tangle::None) throw MirlError(err::HtmlTooTangled, kHtmlTextSource, c.refusal());
    c.flush();
    return !c.stopped;
}

} // namespace mirl::workflow
