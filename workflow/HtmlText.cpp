#include "workflow/HtmlText.h"

#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"

#include <QStringList>
#include <QUtf8StringView>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <algorithm>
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

// The parser's work: every end tag that closes nothing (and every other
// fault it reports) makes it look through the elements still open. Its
// budget grows with the HTML fed, plus a fixed amount.
constexpr qint64 kFixedWork = 64 << 20;
constexpr qint64 kWorkPerByte = 32;

bool oneOf(const xmlChar* name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (xmlStrEqual(name, reinterpret_cast<const xmlChar*>(n))) return true;
    return false;
}

bool isBlock(const xmlChar* name) {
    return oneOf(name, {"p",       "div",    "h1",     "h2",       "h3",     "h4",         "h5",      "h6",
                        "ul",      "ol",     "li",     "dl",       "dt",     "dd",         "table",   "tr",
                        "caption", "pre",    "hr",     "blockquote", "address", "center",  "form",    "fieldset",
                        "section", "article", "aside", "header",   "footer", "nav",        "main",    "figure",
                        "figcaption", "details", "summary", "dir", "menu",   "listing",    "xmp",     "plaintext"});
}

// Elements whose text is not the message's.
bool isHidden(const xmlChar* name) {
    return oneOf(name, {"head", "title", "script", "style", "template"});
}

bool isPre(const xmlChar* name) {
    return oneOf(name, {"pre", "listing", "xmp", "plaintext"});
}

// One conversion: what the parser's callbacks build. Callbacks get it from
// the thread (the parser hands them its own context).
struct Conversion {
    const std::function<qsizetype(char*, qsizetype)>& read;
    const std::function<bool(const QString&)>& take;
    htmlParserCtxtPtr ctxt = nullptr;

    int hidden = 0;
    int pre = 0;
    qint64 depth = 0;
    bool lineStart = true;  // nothing on the current line yet
    bool space = false;     // a blank is due before the next text
    bool lineBreak = false; // a block ended or starts: a new line is due
    bool tab = false;       // a cell starts after another
    bool cellBefore = false;
    bool carriageReturn = false; // in pre, the last character was CR
    QString out;

    bool stopped = false; // `take` said stop
    bool tangled = false;
    std::exception_ptr failed; // what `read` threw
    qint64 fed = 0;
    qint64 work = 0;
    QByteArray staged; // read and made fit for the parser, not yet handed over
    qsizetype stagedAt = 0;
    bool ended = false;

    static thread_local Conversion* current;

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

    void text(const xmlChar* s, int len) {
        if (hidden > 0 || stopped) return;
        const QString t = QString::fromUtf8(reinterpret_cast<const char*>(s), len);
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
        ++depth;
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
        --depth;
        if (isHidden(name)) hidden = std::max(0, hidden - 1);
        if (isPre(name)) pre = std::max(0, pre - 1);
        if (isBlock(name)) block();
    }

    // Every fault the parser reports may have made it look through the
    // elements still open.
    void fault() {
        work += depth + 1;
        if (!tangled && work > kFixedWork + kWorkPerByte * fed) {
            tangled = true;
            stop();
        }
    }

    // The next bytes for the parser, as UTF-8 it reads as such: a byte that
    // is no UTF-8 becomes U+FFFD and a NUL goes (it would read the rest in
    // another character set, or stop). -1 when `read` failed.
    int give(char* into, int len) {
        try {
            qsizetype done = 0;
            while (done < len) {
                if (stagedAt == staged.size()) {
                    if (ended) break;
                    stage();
                    continue;
                }
                const qsizetype n = std::min<qsizetype>(len - done, staged.size() - stagedAt);
                std::memcpy(into + done, staged.constData() + stagedAt, size_t(n));
                stagedAt += n;
                done += n;
            }
            fed += done;
            return int(done);
        } catch (...) {
            failed = std::current_exception();
            return -1;
        }
    }

    // Reads the next block into `staged` (its array kept from block to block).
    void stage() {
        staged.resize(0);
        staged += cut; // a character cut at the end of the last block
        cut.clear();
        const qsizetype kept = staged.size();
        staged.resize(kept + kFeed);
        const qsizetype got = read(staged.data() + kept, kFeed);
        staged.truncate(kept + std::max<qsizetype>(got, 0));
        stagedAt = 0;
        if (got <= 0) {
            ended = true;
        } else {
            // A character cut at the end waits for the next block.
            qsizetype end = staged.size();
            for (int i = 0; i < 3 && end > 0 && (uchar(staged[end - 1]) & 0xC0) == 0x80; ++i)
                --end;
            if (end > 0 && uchar(staged[end - 1]) >= 0xC0) {
                cut = staged.sliced(end - 1);
                staged.truncate(end - 1);
            }
        }
        if (!QUtf8StringView(staged).isValidUtf8()) staged = QString::fromUtf8(staged).toUtf8();
        if (staged.contains('\0')) staged.replace('\0', QByteArray());
    }
    QByteArray cut;
};

thread_local Conversion* Conversion::current = nullptr;

} // namespace

bool htmlToText(const std::function<qsizetype(char*, qsizetype)>& read, const std::function<bool(const QString&)>& take) {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    Conversion c{read, take};
    c.ctxt = htmlNewParserCtxt();
    if (!c.ctxt) throw MirlError(mirl::err::OutOfMemory, kSource, QStringLiteral("The HTML reader cannot be started."));
    htmlSAXHandler sax{};
    sax.startElement = [](void*, const xmlChar* name, const xmlChar**) { Conversion::current->start(name); };
    sax.endElement = [](void*, const xmlChar* name) { Conversion::current->end(name); };
    sax.characters = [](void*, const xmlChar* s, int len) { Conversion::current->text(s, len); };
    sax.ignorableWhitespace = sax.characters;
    sax.cdataBlock = [](void*, const xmlChar*, int) {}; // a script's or a style's content
    sax.serror = [](void*, xmlErrorPtr) { Conversion::current->fault(); };
    sax.initialized = XML_SAX2_MAGIC;
    *c.ctxt->sax = sax; // no tree is built: only these are called
    Conversion* const outer = Conversion::current;
    Conversion::current = &c;
    // The text is UTF-8 whatever the HTML says it is; nothing is fetched.
    htmlDocPtr doc = htmlCtxtReadIO(
        c.ctxt, [](void*, char* into, int len) { return Conversion::current->give(into, len); }, nullptr, nullptr,
        nullptr, "UTF-8", HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC | HTML_PARSE_NODEFDTD);
    Conversion::current = outer;
    if (doc) xmlFreeDoc(doc);
    htmlFreeParserCtxt(c.ctxt);
    if (c.failed) std::rethrow_exception(c.failed);
    if (c.tangled)
        throw MirlError(err::HtmlTooTangled, kSource,
                        QStringLiteral("The message's HTML is too tangled to be made plain text: end tags that close "
                                       "nothing, %L1 elements deep, would take the reader too long.")
                            .arg(c.depth));
    c.flush();
    return !c.stopped;
}

} // namespace mirl::workflow
