#include "platform/mail/ImapWire.h"

#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "platform/mail/ImapText.h"
#include "platform/mail/MailStore.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace mirl::mail {

using namespace imaptext;

bool ImapReply::ok() const {
    return firstWord(tagged) == "OK";
}

void ImapReader::tooLarge(const QString& what) {
    limitBroken_ = true;
    failed(what);
}

void ImapReader::need(qint64 bytes) {
    // Consumed bytes go once they are many; the buffer keeps its room, so
    // small reads cost no allocation each.
    if (pos_ > 0 && pos_ == buf_.size()) {
        buf_.resize(0);
        pos_ = 0;
    } else if (pos_ > (1 << 16)) {
        buf_.remove(0, pos_);
        pos_ = 0;
    }
    const qsizetype before = buf_.size();
    buf_.resize(before + qsizetype(std::max<qint64>(bytes, 1)));
    qint64 got = 0;
    try {
        got = receive(buf_.data() + before, std::max<qint64>(bytes, 1));
    } catch (...) {
        buf_.resize(before); // nothing unwritten stays behind for the next read
        throw;
    }
    buf_.resize(before + qsizetype(std::max<qint64>(got, 0)));
    if (got <= 0) failed(QStringLiteral("The mail server closed the connection."));
}

void ImapReader::skip(qint64 bytes) {
    // Read into a small block of its own and dropped.
    char block[64 << 10];
    while (bytes > 0) {
        const qint64 got = receive(block, std::min<qint64>(bytes, qint64(sizeof block)));
        if (got <= 0) failed(QStringLiteral("The mail server closed the connection."));
        bytes -= got;
    }
}

// What one response read so far holds, besides the response itself.
struct ImapReader::Reading {
    Reading(Budget& b, const ImapWanted* w) : budget(b), wanted(w) {}
    Budget& budget;
    const ImapWanted* wanted;
    ImapResponse out;
    bool isUntagged = false;
    QByteArray kind; // of an untagged response, once a literal asks
    bool kindKnown = false;
    imap::FetchScan scan;
    struct Aside {
        qsizetype index; // in out.literals
        std::unique_ptr<QTemporaryFile> file;
        QByteArray item;
        bool nested;
    };
    std::vector<Aside> aside;
    // Literals kept as the message's whose number an earlier response gave.
    struct ByNumber {
        qsizetype index;
        QByteArray uid;
        QByteArray section; // the section it was kept as, once a message
    };
    std::vector<ByNumber> byNumber;
};

namespace {

// The literal that `out.text` announces at `end` reads NIL: it was not
// kept. Blanks keep it a token of its own, as the literal was.
void dropAnnounced(ImapResponse& out, qsizetype end) {
    const qsizetype start = out.text.lastIndexOf('{', end - 1);
    out.text.replace(start, end - start, " NIL ");
    for (auto& [offset, bytes] : out.literals)
        if (offset > start) offset += 5 - (end - start);
}

} // namespace

void ImapReader::answerTooLarge() {
    tooLarge(QStringLiteral("The mail server's answer is larger than %1.").arg(megabytes(limits_.maxResponse)));
}

void ImapReader::linesTooLong() {
    tooLarge(QStringLiteral("The mail server sent more than %1 of lines in answer to one command.")
                 .arg(megabytes(limits_.maxText)));
}

// A value that is no section of a message (a file name in a structure, a
// folder's name) counts as the lines' text, however it came.
void ImapReader::textValue(Budget& budget, qint64 bytes) {
    if (bytes > budget.text) linesTooLong();
    budget.text -= bytes;
}

ImapResponse ImapReader::readResponse(Budget& budget, bool* untagged, const ImapWanted* wanted) {
    Reading r(budget, wanted);
    if (untagged) *untagged = false;
    while (true) {
        readLine(r, untagged);
        qint64 n = -1;
        try {
            n = imap::trailingLiteral(r.out.text, limits_.maxLiteral);
        } catch (const MirlError&) {
            limitBroken_ = true;
            throw;
        }
        if (n < 0) {
            settleAside(r);
            return std::move(r.out);
        }
        takeLiteral(r, n);
    }
}

// The next line, as what arrived counts, into the response (an untagged
// one's without its "* ").
void ImapReader::readLine(Reading& r, bool* untagged) {
    qsizetype nl = -1;
    while ((nl = buf_.indexOf('\n', pos_ + scanned_)) < 0) {
        scanned_ = buf_.size() - pos_;
        if (scanned_ > limits_.maxLine) lineTooLong();
        need(kLineBlock);
    }
    qsizetype length = nl + 1 - pos_;
    if (length > limits_.maxLine) lineTooLong();
    if (length > r.budget.text) linesTooLong();
    if (length > r.budget.bytes) answerTooLarge();
    r.budget.text -= length;
    r.budget.bytes -= length;
    if (untagged && r.out.text.isEmpty() && length >= 2 && buf_[pos_] == '*' && buf_[pos_ + 1] == ' ') {
        *untagged = r.isUntagged = true;
        pos_ += 2;
        length -= 2;
    }
    r.out.text.append(buf_.constData() + pos_, length);
    pos_ = nl + 1;
    scanned_ = 0;
}

// The literal of `n` bytes the response's text announces last.
void ImapReader::takeLiteral(Reading& r, qint64 n) {
    if (n > r.budget.bytes) answerTooLarge();
    r.budget.bytes -= n;
    if (r.wanted && r.isUntagged && !r.kindKnown) {
        r.kind = imap::responseKind(r.out.text.left(r.out.text.indexOf('\n')));
        r.kindKnown = true;
    }
    // A literal outside an answer's untagged responses (in its tagged
    // line, say), or in a response read for its line alone (a greeting),
    // is never kept.
    QByteArray judgedAs;
    const Keep keep =
        r.wanted && r.isUntagged ? keepLiteral(r.out.text, r.kind, r.scan, *r.wanted, judgedAs) : Keep::No;
    if (keep == Keep::No) {
        // Not asked for: its bytes pass by, and the response reads NIL there.
        unasked();
        pass(n);
        dropAnnounced(r.out, r.out.text.size());
        r.scan.pos = r.out.text.size();
        return;
    }
    // What a command keeps of a literal: the rest passes by, and the
    // response reads the literal as as long as what was kept.
    const qint64 kept = r.wanted->keepAtMost >= 0 ? std::min(n, r.wanted->keepAtMost) : n;
    const bool section = !r.scan.literalNested && imap::isSection(r.scan.literalItem);
    if (keep == Keep::Later) {
        // Whose it is shows only after it: it waits on disk, not in memory.
        auto file = std::make_unique<QTemporaryFile>(
            QDir(folders::privateTemp()).filePath(QStringLiteral("imap-XXXXXX")));
        if (!file->open()) cannotHoldAside(*file);
        spool(kept, *file);
        r.out.literals.append({0, QByteArray()});
        r.aside.push_back({r.out.literals.size() - 1, std::move(file), r.scan.literalItem, r.scan.literalNested});
    } else {
        r.out.literals.append({0, literal(kept)});
        if (r.kind != "FETCH" || !section) textValue(r.budget, kept);
        if (!judgedAs.isEmpty())
            r.byNumber.push_back({r.out.literals.size() - 1, judgedAs, section ? r.scan.literalItem : QByteArray()});
    }
    pass(n - kept);
    if (kept < n) {
        r.out.text.truncate(r.out.text.lastIndexOf('{') + 1);
        r.out.text += QByteArray::number(kept) + "}\r\n";
    }
    r.out.literals.last().first = r.out.text.size();
    r.scan.pos = r.out.text.size();
}

// Literals held aside: back in memory when the response is of a message
// asked for and each was asked for, else gone with their files. Those kept
// by the message's number go when the response names another UID after
// all. The last first, so the offsets of those before hold.
void ImapReader::settleAside(Reading& r) {
    if (r.aside.empty() && r.byNumber.empty()) return;
    const QByteArray uid = imap::fetchUid(r.out.text);
    const bool asked = r.wanted && r.wanted->uids.contains(uid);
    std::vector<int> keep(r.out.literals.size(), 1);
    for (const Reading::ByNumber& b : r.byNumber)
        if (b.uid != uid) {
            keep[b.index] = 0;
            if (!b.section.isEmpty()) keptSections_.remove(b.uid + ' ' + b.section);
        }
    for (const Reading::Aside& a : r.aside)
        keep[a.index] = asked && (a.nested || !imap::isSection(a.item) || firstOf(uid, a.item));
    for (const Reading::Aside& a : r.aside) {
        if (!keep[a.index]) continue;
        readBack(*a.file, r.out.literals[a.index].second);
        if (a.nested || !imap::isSection(a.item)) textValue(r.budget, r.out.literals[a.index].second.size());
    }
    for (qsizetype i = r.out.literals.size(); i-- > 0;) {
        if (keep[i]) continue;
        unasked();
        dropAnnounced(r.out, r.out.literals[i].first);
        r.out.literals.removeAt(i);
    }
}

void ImapReader::lineTooLong() {
    tooLarge(QStringLiteral("The mail server sent a line longer than %1.").arg(megabytes(limits_.maxLine)));
}

QByteArray ImapReader::literal(qint64 n) {
    // Straight into a buffer of its own: what was read ahead first, then
    // large blocks from the server. The buffer's pages are only touched as
    // bytes arrive, so a large announcement costs nothing.
    QByteArray bytes(qsizetype(n), Qt::Uninitialized);
    const qsizetype ahead = qsizetype(std::min<qint64>(n, buf_.size() - pos_));
    std::memcpy(bytes.data(), buf_.constData() + pos_, size_t(ahead));
    pos_ += ahead;
    qsizetype at = ahead;
    while (at < bytes.size()) {
        const qint64 got = receive(bytes.data() + at, std::min<qint64>(bytes.size() - at, kBlock));
        if (got <= 0) failed(QStringLiteral("The mail server closed the connection."));
        at += qsizetype(got);
    }
    return bytes;
}

void ImapReader::pass(qint64 n) {
    const qint64 ahead = std::min<qint64>(n, buf_.size() - pos_);
    pos_ += qsizetype(ahead);
    skip(n - ahead);
}

void ImapReader::cannotHoldAside(const QFile& file) const {
    failed(QStringLiteral("A message from the mail server cannot be held in the temporary folder %1 (%2). Free "
                          "space there or make it writable, then try again.")
               .arg(QDir::toNativeSeparators(folders::privateTemp()), file.errorString()));
}

void ImapReader::readBack(QFile& file, QByteArray& literal) const {
    literal.resize(qsizetype(file.size()));
    if (!file.seek(0) || file.read(literal.data(), literal.size()) != literal.size())
        failed(QStringLiteral("A message from the mail server cannot be read back from the temporary folder %1 "
                              "(%2). Check that the folder is readable and not full, then try again.")
                   .arg(QDir::toNativeSeparators(folders::privateTemp()), file.errorString()));
}

ImapReader::Keep ImapReader::keepLiteral(const QByteArray& textSoFar, const QByteArray& kind, imap::FetchScan& scan,
                                         const ImapWanted& wanted, QByteArray& byNumber) {
    if (wanted.kind.isEmpty() || kind != wanted.kind) return Keep::No;
    if (wanted.kind != "FETCH") return Keep::Yes;
    scan.feed(textSoFar);
    if (!wanted.asks(scan.literalItem)) return Keep::No;
    const auto asked = [&](const QByteArray& u) {
        if (!wanted.uids.contains(u)) return Keep::No;
        if (!scan.literalNested && imap::isSection(scan.literalItem) && !firstOf(u, scan.literalItem))
            return Keep::No;
        return Keep::Yes;
    };
    if (!scan.uid.isEmpty()) return asked(scan.uid);
    // The UID comes after the literal. The message's number tells whose it
    // is when an earlier response named that number's UID; and once every
    // message asked for has come, it is none of theirs. Else the response's
    // end tells.
    const auto known = fetchedUids_.constFind(firstWord(textSoFar));
    if (known != fetchedUids_.cend()) {
        byNumber = *known;
        return asked(*known);
    }
    for (const QByteArray& u : wanted.uids)
        if (!std::any_of(fetchedUids_.cbegin(), fetchedUids_.cend(), [&](const QByteArray& f) { return f == u; }))
            return Keep::Later;
    return Keep::No;
}

bool ImapReader::firstOf(const QByteArray& uid, const QByteArray& section) {
    const QByteArray key = uid + ' ' + section;
    if (keptSections_.contains(key)) return false;
    keptSections_.insert(key);
    return true;
}

void ImapReader::unasked() {
    if (++unasked_ > limits_.maxUnasked)
        tooLarge(QStringLiteral("The mail server's answer carries more than %1 values that were not asked for.")
                     .arg(limits_.maxUnasked));
}

void ImapReader::spool(qint64 bytes, QFile& into) {
    const qint64 ahead = std::min<qint64>(bytes, buf_.size() - pos_);
    if (into.write(buf_.constData() + pos_, ahead) != ahead) cannotHoldAside(into);
    pos_ += qsizetype(ahead);
    bytes -= ahead;
    char block[64 << 10];
    while (bytes > 0) {
        const qint64 got = receive(block, std::min<qint64>(bytes, qint64(sizeof block)));
        if (got <= 0) failed(QStringLiteral("The mail server closed the connection."));
        if (into.write(block, got) != got) cannotHoldAside(into);
        bytes -= got;
    }
}

ImapReply ImapReader::readReply(const QByteArray& tag, const ImapWanted& wanted) {
    ImapReply r;
    Budget budget = freshBudget();
    fetchedUids_.clear();
    keptSections_.clear();
    unasked_ = 0;
    while (true) {
        bool untagged = false;
        ImapResponse resp = readResponse(budget, &untagged, &wanted);
        if (untagged) {
            const QByteArray kind = imap::responseKind(resp.text);
            if (kind == "BYE") failed(imap::sessionEnded(resp.text.mid(3)));
            if (kind == "FETCH")
                if (const QByteArray uid = imap::fetchUid(resp.text); !uid.isEmpty())
                    fetchedUids_.insert(firstWord(resp.text), uid);
            if (wanted.kind.isEmpty() || kind != wanted.kind) continue;
            if (kind == "FETCH" && !wanted.uids.contains(imap::fetchUid(resp.text))) continue;
            r.untagged << std::move(resp);
        } else if (resp.text.startsWith(tag + ' ')) {
            r.tagged = resp.text.mid(tag.size() + 1).trimmed();
            return r;
        }
    }
}

// ---------------------------------------------------------------------------

namespace imap {

QByteArray responseKind(const QByteArray& text) {
    QByteArray word = firstWord(text);
    if (word.isEmpty() || !std::all_of(word.cbegin(), word.cend(), isDigit)) return word;
    const qsizetype from = text.indexOf(' ');
    return from < 0 ? QByteArray() : firstWord(text.mid(from + 1).trimmed());
}

void FetchScan::feed(const QByteArray& text) {
    // A token at the response's own level: an item's name when none is
    // pending, else its value. A UID's value is the message's UID.
    const auto token = [&](const QByteArray* atom) {
        if (depth != 1) return;
        if (!named) {
            item = atom ? itemName(*atom) : QByteArray();
            named = true;
            return;
        }
        if (atom && item == "UID" && uid.isEmpty() && std::all_of(atom->cbegin(), atom->cend(), isDigit))
            uid = *atom;
        named = false;
    };
    for (pos = std::min(pos, text.size()); pos < text.size();) {
        const char c = text[pos];
        if (atomAt >= 0) {
            // An atom, as the parser reads one: BODY[...] keeps its brackets,
            // a "{" not at its start ends it. With a bracket open it goes on
            // past a line's end, and so past a literal's place.
            for (; pos < text.size(); ++pos) {
                const char ch = text[pos];
                if (ch == '[') ++brackets;
                else if (ch == ']') --brackets;
                else if (brackets <= 0 && (ch == ' ' || ch == '(' || ch == ')' || (ch == '{' && pos > atomAt) ||
                                           ch == '\r' || ch == '\n'))
                    break;
            }
            if (pos == text.size() && brackets > 0) return;
            const QByteArray atom = text.mid(atomAt, pos - atomAt);
            atomAt = -1;
            token(&atom);
            continue;
        }
        if (quoted) {
            if (c == '\\') ++pos;
            else if (c == '"') {
                quoted = false;
                token(nullptr);
            }
            ++pos;
            continue;
        }
        if (c == ' ' || c == '\r' || c == '\n') {
            ++pos;
            continue;
        }
        // What the last token was, when a literal.
        literalItem.clear();
        literalNested = false;
        if (c == '"') {
            quoted = true;
            ++pos;
        } else if (c == '(') {
            // A list at the response's level is a value, or (when no name is
            // pending) stands where a name should.
            if (depth == 1) {
                listIsName = !named;
                if (listIsName) item.clear();
            }
            ++depth;
            ++pos;
        } else if (c == ')') {
            if (depth > 0) --depth;
            if (depth == 1) {
                named = listIsName;
                if (listIsName) item.clear();
                listIsName = false;
            } else if (depth == 0) {
                // The response's list is over: what follows is no item's.
                named = false;
                item.clear();
            }
            ++pos;
        } else {
            // A literal's "{n}\r\n" (its bytes are not in the text), else an atom.
            if (c == '{') {
                qsizetype end = pos + 1;
                while (end < text.size() && isDigit(text[end]))
                    ++end;
                const bool digits = end > pos + 1;
                if (end < text.size() && text[end] == '+') ++end;
                if (digits && text.mid(end, 3) == "}\r\n") {
                    literalItem = depth > 1 || (depth == 1 && named) ? item : QByteArray();
                    literalNested = depth > 1;
                    pos = end + 3;
                    token(nullptr);
                    continue;
                }
            }
            atomAt = pos;
            brackets = 0;
        }
    }
}

QByteArray fetchUid(const QByteArray& text) {
    FetchScan scan;
    scan.feed(text);
    return scan.uid;
}

QByteArray itemName(QByteArrayView atom) {
    QByteArray out;
    out.reserve(atom.size());
    bool blank = false;
    for (const char c : atom) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            blank = true;
            continue;
        }
        if (blank && !out.isEmpty() && !out.endsWith('(') && c != ')') out += ' ';
        blank = false;
        out += char(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    for (const auto& [peek, plain] : {std::pair<QByteArray, QByteArray>{"BODY.PEEK[", "BODY["}, {"BINARY.PEEK[", "BINARY["}})
        if (out.startsWith(peek)) out.replace(0, peek.size(), plain);
    // The "<origin>" of a partial fetch's answer, "<origin.count>" of its request.
    const qsizetype close = out.lastIndexOf(']');
    if (close >= 0 && out.endsWith('>') && out.indexOf('<', close) == close + 1) out.truncate(close + 1);
    return out;
}

QList<QByteArray> itemNames(QByteArrayView items) {
    QList<QByteArray> out;
    int brackets = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= items.size(); ++i) {
        const char c = i < items.size() ? items[i] : ' ';
        if (c == '[') ++brackets;
        else if (c == ']') --brackets;
        else if (c == ' ' && brackets <= 0) {
            if (i > start) out << itemName(items.sliced(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

bool isSection(const QByteArray& name) {
    return name.startsWith("BODY[") || name.startsWith("BINARY[") || name == "RFC822" || name == "RFC822.HEADER" ||
           name == "RFC822.TEXT";
}

qint64 trailingLiteral(const QByteArray& line, qint64 limit) {
    if (!line.endsWith("}\r\n")) return -1;
    qsizetype end = line.size() - 3;
    if (end > 0 && line[end - 1] == '+') --end;
    qsizetype open = end;
    while (open > 0 && isDigit(line[open - 1]))
        --open;
    if (open == end || open == 0 || line[open - 1] != '{') return -1;
    const qint64 n = literalSize(line, open, end);
    if (n < 0 || n > limit)
        failed(QStringLiteral("A message on the mail server is larger than %1.").arg(megabytes(limit)));
    return n;
}

QString serverText(const QByteArray& text) {
    QByteArray clean = text.left(800);
    for (char& c : clean)
        if (uchar(c) < 0x20 || uchar(c) == 0x7f) c = ' ';
    return QString::fromUtf8(clean).simplified().left(200);
}

QString sessionEnded(const QByteArray& why) {
    const QString text = serverText(why);
    return QStringLiteral("The mail server ended the session") +
           (text.isEmpty() ? QString() : QStringLiteral(": ") + text) + QLatin1Char('.');
}

QList<std::pair<QString, bool>> mailboxes(const ImapReply& r, const ImapLimits& limits) {
    QList<std::pair<QString, bool>> out;
    for (const ImapResponse& u : r.untagged) {
        ImapParser p(u, limits.maxDepth, limits.maxValues);
        if (p.next().text.toUpper() != "LIST") continue;
        const ImapValue flags = p.next();
        p.next();
        const ImapValue name = p.next();
        bool selectable = true;
        for (const ImapValue& f : flags.items)
            if (f.text.compare("\\Noselect", Qt::CaseInsensitive) == 0 ||
                f.text.compare("\\NonExistent", Qt::CaseInsensitive) == 0)
                selectable = false;
        out.append({QString::fromUtf8(name.text), selectable});
    }
    return out;
}

QString delimiter(const ImapReply& r, const ImapLimits& limits) {
    QString delim = QStringLiteral(".");
    for (const ImapResponse& u : r.untagged) {
        ImapParser p(u, limits.maxDepth, limits.maxValues);
        p.next(); // LIST
        p.next(); // flags
        const ImapValue d = p.next();
        if (d.kind == ImapValue::String) delim = QString::fromUtf8(d.text);
    }
    return delim;
}

int unseen(const ImapReply& r) {
    static const QRegularExpression re(QStringLiteral("UNSEEN (\\d{1,9})\\b"));
    for (const ImapResponse& u : r.untagged) {
        const auto m = re.match(QString::fromUtf8(u.text.left(4096)));
        if (m.hasMatch()) return m.captured(1).toInt();
    }
    return 0;
}

QByteArray uidValidity(const ImapReply& r) {
    static const QRegularExpression re(QStringLiteral("\\[UIDVALIDITY (\\d{1,10})\\]"));
    for (const ImapResponse& u : r.untagged) {
        const auto m = re.match(QString::fromUtf8(u.text.left(4096)));
        if (m.hasMatch()) return m.captured(1).toLatin1();
    }
    return "0";
}

QString tooManyMessages(int max) {
    return QStringLiteral("The mail server lists more than %1 messages in the folder, more than can be shown.")
        .arg(max);
}

QList<qint64> searchUids(const ImapReply& r, int max) {
    QList<qint64> uids;
    for (const ImapResponse& u : r.untagged) {
        const QByteArray& t = u.text;
        if (firstWord(t) != "SEARCH") continue;
        // The numbers after the word, read in place (a million of them make
        // no million small arrays); anything else between blanks is passed over.
        qsizetype i = 6;
        while (i < t.size()) {
            while (i < t.size() && (t[i] == ' ' || t[i] == '\r' || t[i] == '\n'))
                ++i;
            const qsizetype start = i;
            while (i < t.size() && t[i] != ' ' && t[i] != '\r' && t[i] != '\n')
                ++i;
            const qsizetype n = i - start;
            if (n == 0 || n > 18) continue;
            bool digits = true;
            for (qsizetype k = start; k < i && digits; ++k)
                digits = isDigit(t[k]);
            if (!digits) continue;
            const qint64 uid = literalSize(t, start, i);
            if (uid <= 0) continue;
            if (uids.size() >= max) failed(tooManyMessages(max));
            uids << uid;
        }
    }
    std::sort(uids.begin(), uids.end());
    return uids;
}

namespace {

// INBOX names the same mailbox in any case, also as the first level of a
// longer name; the rest of a name is as the server wrote it.
QString treeKey(const QString& name, const QString& delim) {
    const qsizetype cut = delim.isEmpty() ? -1 : name.indexOf(delim);
    const QString first = cut < 0 ? name : name.left(cut);
    if (first.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) != 0) return name;
    return QStringLiteral("INBOX") + (cut < 0 ? QString() : name.mid(cut));
}

bool treeOrder(const QString& a, const QString& b) {
    const bool ai = a.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0;
    const bool bi = b.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0;
    if (ai != bi) return ai;
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

} // namespace

QList<TreeBox> mailboxTree(const QList<std::pair<QString, bool>>& boxes, const QString& delim, int maxDepth,
                           int maxCount, bool* cut) {
    struct Box {
        TreeBox box;
        bool madeUp = false;
        QList<int> children;
    };
    QList<Box> all;
    QList<int> tops;
    QHash<QString, int> index;
    bool leftOut = false;
    // Adds `name` (or finds it) below `parent`; -1 when the count is full.
    const auto add = [&](const QString& name, bool selectable, bool madeUp, int parent) -> int {
        const QString key = treeKey(name, delim);
        if (const auto it = index.constFind(key); it != index.constEnd()) {
            Box& b = all[*it];
            if (b.madeUp && !madeUp) {
                b.madeUp = false;
                b.box.mailbox = name;
            }
            b.box.selectable = b.box.selectable || selectable;
            return *it;
        }
        if (all.size() >= maxCount) {
            leftOut = true;
            return -1;
        }
        const int at = int(all.size());
        all.append(Box{TreeBox{name, selectable && !madeUp, parent}, madeUp, {}});
        index.insert(key, at);
        (parent < 0 ? tops : all[parent].children) << at;
        return at;
    };
    for (const auto& [name, selectable] : boxes) {
        if (name.isEmpty()) continue;
        // The levels above the name, counted before any is made: a name
        // deeper than the limit is left out whole.
        QList<qsizetype> cuts;
        if (!delim.isEmpty()) {
            for (qsizetype at = name.indexOf(delim); at >= 0; at = name.indexOf(delim, at + delim.size())) {
                if (at > 0) cuts << at;
                if (cuts.size() >= maxDepth) break;
            }
        }
        if (cuts.size() >= maxDepth) {
            leftOut = true;
            continue;
        }
        int parent = -1;
        for (const qsizetype at : cuts) {
            parent = add(name.left(at), false, true, parent);
            if (parent < 0) break;
        }
        if (!cuts.isEmpty() && parent < 0) continue;
        add(name, selectable, false, parent);
    }
    if (cut) *cut = leftOut;

    // Parents before their children, brothers in name order (INBOX first),
    // walked with a stack of our own.
    const auto sorted = [&](QList<int> list) {
        std::sort(list.begin(), list.end(),
                  [&](int a, int b) { return treeOrder(all[a].box.mailbox, all[b].box.mailbox); });
        return list;
    };
    QList<TreeBox> out;
    QList<int> newIndex(all.size(), -1);
    QList<int> stack;
    const QList<int> top = sorted(tops);
    for (auto it = top.rbegin(); it != top.rend(); ++it)
        stack << *it;
    while (!stack.isEmpty()) {
        const int i = stack.takeLast();
        TreeBox b = all[i].box;
        b.parent = b.parent < 0 ? -1 : newIndex[b.parent];
        newIndex[i] = int(out.size());
        out << b;
        const QList<int> kids = sorted(all[i].children);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            stack << *it;
    }
    return out;
}

namespace {

// The value of parameter `name` in a BODYSTRUCTURE parameter list, also
// when it is split or encoded ("name*", "name*0*").
QByteArray param(const ImapValue& params, const char* name) {
    const QByteArray want(name);
    for (qsizetype i = 0; i + 1 < params.items.size(); i += 2) {
        const QByteArray key = params.items[i].text.toLower();
        if (key == want || key.startsWith(want + '*')) return params.items[i + 1].text;
    }
    return {};
}

QByteArray lower(const ImapValue& v) {
    return v.text.toLower();
}

} // namespace

StructureSummary structureSummary(const ImapValue& bodystructure) {
    StructureSummary s;
    const auto isList = [](const ImapValue& v) { return v.kind == ImapValue::List || v.kind == ImapValue::Cut; };
    QList<const ImapValue*> stack{&bodystructure};
    bool top = true;
    while (!stack.isEmpty()) {
        const ImapValue& v = *stack.takeLast();
        const bool isTop = top;
        top = false;
        if (v.kind == ImapValue::Cut) s.tooDeep = true;
        if (v.kind != ImapValue::List || v.items.isEmpty()) continue;
        if (isList(v.items[0])) { // multipart: its parts, then its subtype
            qsizetype i = 0;
            QList<const ImapValue*> parts;
            while (i < v.items.size() && isList(v.items[i]))
                parts << &v.items[i++];
            if (isTop && i < v.items.size() && lower(v.items[i]) == "report") s.report = true;
            for (auto it = parts.rbegin(); it != parts.rend(); ++it)
                stack << *it;
            continue;
        }
        if (v.items.size() < 7) continue;
        const QByteArray type = lower(v.items[0]);
        const QByteArray subtype = lower(v.items[1]);
        // A message inside a message is no part of this one's, however
        // deep its own structure goes.
        if (type == "message" && (subtype == "rfc822" || subtype == "news" || subtype == "global")) continue;
        const ImapValue& params = v.items[2];
        const qsizetype extension = type == "text" ? 8 : 7;
        QByteArray fileName;
        QByteArray disposition;
        if (params.kind == ImapValue::Cut) s.tooDeep = true;
        if (extension + 1 < v.items.size() && isList(v.items[extension + 1])) {
            const ImapValue& d = v.items[extension + 1];
            if (d.kind == ImapValue::Cut || (d.items.size() > 1 && d.items[1].kind == ImapValue::Cut)) s.tooDeep = true;
            if (!d.items.isEmpty()) disposition = lower(d.items[0]);
            if (d.items.size() > 1) fileName = param(d.items[1], "filename");
        }
        if (fileName.isEmpty()) fileName = param(params, "name");
        if (type == "text" && subtype == "calendar" && param(params, "method").toUpper() == "REQUEST")
            s.meeting = true;
        if (!fileName.isEmpty() || disposition == "attachment") ++s.attachments;
    }
    return s;
}

namespace {

// One FETCH response's items asked for, into what is known of its message
// (an earlier response may have brought some): a section the first time.
void takeItems(ImapParser& p, const ImapWanted& wanted, Fetched& f, QSet<QByteArray>& sections) {
    if (!p.open()) malformed("a FETCH without its list");
    while (!p.close()) {
        const QByteArray name = itemName(p.next(1, false).text);
        // Only a structure may go deeper than the parser builds: a list
        // needs no more of it than its top message's parts.
        const ImapValue v = name == "BODYSTRUCTURE" ? p.structure(1) : p.next(1, false);
        if (!wanted.asks(name)) continue;
        if (name == "FLAGS") {
            for (const ImapValue& fl : v.items)
                f.flags += fl.text + ' ';
        } else if (name == "INTERNALDATE") {
            f.internalDate = v.text;
        } else if (name == "BODYSTRUCTURE") {
            f.structure = structureSummary(v);
            if (f.structure.tooDeep) failed(tooDeeply());
        } else if (isSection(name)) {
            if (sections.contains(name)) continue;
            sections.insert(name);
            if (name.startsWith("BODY[HEADER")) {
                // Header sections asked for apart make one header: each
                // without the blank line that ends it.
                QByteArray section = v.text;
                while (section.endsWith("\r\n") || section.endsWith("\n"))
                    section.chop(section.endsWith("\r\n") ? 2 : 1);
                if (!section.isEmpty()) f.body += section + "\r\n";
            } else {
                f.body = v.text;
            }
        }
    }
}

} // namespace

QHash<QByteArray, Fetched> fetched(const ImapReply& r, const ImapWanted& wanted, const ImapLimits& limits) {
    QHash<QByteArray, Fetched> out;
    QHash<QByteArray, QSet<QByteArray>> sections; // taken, by UID
    for (const ImapResponse& u : r.untagged) {
        const QByteArray uid = fetchUid(u.text);
        if (uid.isEmpty() || !wanted.uids.contains(uid)) continue;
        if (out.contains(uid) && !out[uid].refused.isEmpty()) continue;
        try {
            ImapParser p(u, limits.maxDepth, limits.maxValues);
            p.next(); // sequence number
            if (p.next().text.toUpper() != "FETCH") continue;
            takeItems(p, wanted, out[uid], sections[uid]);
        } catch (const MirlError& e) {
            // This message's answer, not the others'.
            out[uid].refused = e.description();
        }
    }
    return out;
}

QString noLongerThere() {
    return QStringLiteral("The message is no longer in the folder (another program may have moved or deleted it).");
}

QString gaveUp(int broken, const QString& why) {
    QString last = why;
    while (last.endsWith(QLatin1Char('.')))
        last.chop(1);
    return QStringLiteral("Not read: the mail server broke off %1 answers of this listing, the last with \"%2\".")
        .arg(broken)
        .arg(last);
}

void fetchInRanges(const QList<QByteArray>& uids, qsizetype rangeSize,
                   const std::function<FetchedRange(const QList<QByteArray>&)>& fetchRange,
                   const std::function<void()>& recover,
                   const std::function<void(const QByteArray& uid, Fetched&& message)>& take) {
    bool broken = false;
    int failures = 0;
    QString given; // once the listing gives up, why
    // One fetch; false when it threw or the listing gave up (and `why` says what).
    const auto once = [&](const QList<QByteArray>& some, FetchedRange& got, QString& why) {
        if (broken && given.isEmpty() && failures > kReconnects) given = gaveUp(failures, why);
        if (!given.isEmpty()) {
            why = given;
            return false;
        }
        if (broken) recover();
        broken = false;
        try {
            got = fetchRange(some);
            return true;
        } catch (const MirlError& e) {
            if (e.number() == mirl::err::DialogCancelled) throw;
            broken = true;
            ++failures;
            why = e.description();
            return false;
        }
    };
    const auto refused = [&](const QByteArray& uid, const QString& why) {
        Fetched f;
        f.refused = why;
        take(uid, std::move(f));
    };
    QString last; // why the last fetch threw
    const auto alone = [&](const QByteArray& uid) {
        FetchedRange got;
        if (!once({uid}, got, last))
            refused(uid, last);
        else if (got.messages.contains(uid))
            take(uid, got.messages.take(uid));
        else if (!got.ok)
            refused(uid, QStringLiteral("The mail server answered: ") + serverText(got.tagged));
        else
            refused(uid, noLongerThere());
    };
    for (qsizetype at = 0; at < uids.size(); at += std::max<qsizetype>(rangeSize, 1)) {
        const QList<QByteArray> range = uids.mid(at, std::max<qsizetype>(rangeSize, 1));
        if (range.size() == 1) {
            alone(range.first());
            continue;
        }
        FetchedRange got;
        if (!once(range, got, last)) {
            for (const QByteArray& uid : range)
                alone(uid);
            continue;
        }
        for (const QByteArray& uid : range) {
            if (got.messages.contains(uid))
                take(uid, got.messages.value(uid));
            else alone(uid);
        }
    }
}

} // namespace imap

} // namespace mirl::mail
