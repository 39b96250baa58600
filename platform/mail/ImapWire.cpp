#include "platform/mail/ImapWire.h"

#include "platform/base/MirlError.h"
#include "platform/mail/MailStore.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>

namespace mirl::mail {

namespace {

const QString kSource = QStringLiteral("ImapStore");

[[noreturn]] void failed(const QString& what) {
    throw MirlError(err::StoreFailure, kSource, what);
}

QString megabytes(qint64 bytes) {
    return bytes >= (1 << 20) ? QStringLiteral("%1 MB").arg(bytes >> 20) : QStringLiteral("%1 bytes").arg(bytes);
}

// Blocks a literal is read in: large, so a big message takes few reads;
// lines are read ahead in smaller ones.
constexpr qint64 kBlock = 4 << 20;
constexpr qint64 kLineBlock = 16 << 10;

} // namespace

// ---------------------------------------------------------------------------

bool ImapParser::atEnd() {
    skipSpace();
    return p_ >= d_.size();
}

ImapValue ImapParser::next() {
    return value(0);
}

void ImapParser::skipSpace() {
    while (p_ < d_.size() && (d_[p_] == ' ' || d_[p_] == '\r' || d_[p_] == '\n'))
        ++p_;
}

ImapValue ImapParser::value(int depth) {
    skipSpace();
    if (p_ >= d_.size()) failed(QStringLiteral("Unexpected end of the server's answer."));
    const char c = d_[p_];
    if (c == '(') {
        if (depth >= maxDepth_) failed(QStringLiteral("The mail server's answer is nested too deeply."));
        ++p_;
        ImapValue v{ImapValue::List, {}, {}};
        while (true) {
            skipSpace();
            if (p_ >= d_.size()) failed(QStringLiteral("Unclosed list in the server's answer."));
            if (d_[p_] == ')') {
                ++p_;
                return v;
            }
            v.items << value(depth + 1);
        }
    }
    if (c == '"') {
        ++p_;
        QByteArray s;
        while (p_ < d_.size() && d_[p_] != '"') {
            if (d_[p_] == '\\' && p_ + 1 < d_.size()) ++p_;
            s += d_[p_++];
        }
        ++p_;
        return {ImapValue::String, s, {}};
    }
    if (c == '{') {
        // "{n}\r\n" and then n bytes, all of them inside what was read.
        const qsizetype close = d_.indexOf('}', p_);
        const qsizetype digits = close - p_ - 1;
        if (close < 0 || digits < 1 || digits > 18 || d_.mid(close + 1, 2) != "\r\n")
            failed(QStringLiteral("Bad literal in the server's answer."));
        bool ok = false;
        const qint64 n = d_.mid(p_ + 1, digits).toLongLong(&ok);
        const qsizetype start = close + 3;
        if (!ok || n < 0 || n > qint64(d_.size() - start))
            failed(QStringLiteral("Bad literal in the server's answer."));
        p_ = start + qsizetype(n);
        return {ImapValue::String, d_.mid(start, qsizetype(n)), {}};
    }
    // An atom; BODY[...] keeps its brackets.
    const qsizetype start = p_;
    int brackets = 0;
    while (p_ < d_.size()) {
        const char ch = d_[p_];
        if (ch == '[') ++brackets;
        else if (ch == ']') --brackets;
        else if (brackets <= 0 && (ch == ' ' || ch == '(' || ch == ')' || ch == '\r' || ch == '\n')) break;
        ++p_;
    }
    if (p_ == start) failed(QStringLiteral("Unexpected text in the server's answer."));
    const QByteArray atom = d_.mid(start, p_ - start);
    if (atom.compare("NIL", Qt::CaseInsensitive) == 0) return {ImapValue::Nil, {}, {}};
    return {ImapValue::Atom, atom, {}};
}

// ---------------------------------------------------------------------------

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

QByteArray ImapReader::readResponse(qint64& budget, bool* untagged) {
    QByteArray all;
    if (untagged) *untagged = false;
    while (true) {
        qsizetype nl = -1;
        while ((nl = buf_.indexOf('\n', pos_ + scanned_)) < 0) {
            scanned_ = buf_.size() - pos_;
            if (scanned_ > limits_.maxLine)
                failed(QStringLiteral("The mail server sent a line longer than %1.").arg(megabytes(limits_.maxLine)));
            need(kLineBlock);
        }
        qsizetype length = nl + 1 - pos_;
        if (length > limits_.maxLine)
            failed(QStringLiteral("The mail server sent a line longer than %1.").arg(megabytes(limits_.maxLine)));
        if (length > budget)
            failed(QStringLiteral("The mail server's answer is larger than %1.").arg(megabytes(limits_.maxResponse)));
        budget -= length;
        if (untagged && all.isEmpty() && length >= 2 && buf_[pos_] == '*' && buf_[pos_ + 1] == ' ') {
            *untagged = true;
            pos_ += 2;
            length -= 2;
        }
        all.append(buf_.constData() + pos_, length);
        pos_ = nl + 1;
        scanned_ = 0;

        const qint64 n = imap::trailingLiteral(all, limits_.maxLiteral);
        if (n < 0) return all;
        if (n > budget)
            failed(QStringLiteral("The mail server's answer is larger than %1.").arg(megabytes(limits_.maxResponse)));
        budget -= n;
        // The literal straight into its place: what was read ahead first,
        // then large blocks from the server. The space is only reserved
        // (untouched) until bytes arrive, so a large announcement costs nothing.
        qsizetype at = all.size();
        all.resize(at + qsizetype(n));
        const qsizetype ahead = qsizetype(std::min<qint64>(n, buf_.size() - pos_));
        std::memcpy(all.data() + at, buf_.constData() + pos_, size_t(ahead));
        pos_ += ahead;
        at += ahead;
        while (at < all.size()) {
            const qint64 got = receive(all.data() + at, std::min<qint64>(all.size() - at, kBlock));
            if (got <= 0) failed(QStringLiteral("The mail server closed the connection."));
            at += qsizetype(got);
        }
    }
}

ImapReply ImapReader::readReply(const QByteArray& tag) {
    ImapReply r;
    qint64 budget = limits_.maxResponse;
    while (true) {
        bool untagged = false;
        const QByteArray resp = readResponse(budget, &untagged);
        if (untagged) {
            r.untagged << resp;
        } else if (resp.startsWith(tag + ' ')) {
            r.tagged = resp.mid(tag.size() + 1).trimmed();
            if (!r.tagged.startsWith("OK"))
                throw MirlError(err::StoreFailure, kSource,
                                QStringLiteral("The mail server answered: ") +
                                    QString::fromUtf8(r.tagged.left(200)));
            return r;
        }
    }
}

// ---------------------------------------------------------------------------

namespace imap {

qint64 trailingLiteral(const QByteArray& line, qint64 limit) {
    if (!line.endsWith("}\r\n")) return -1;
    qsizetype end = line.size() - 3;
    if (end > 0 && line[end - 1] == '+') --end;
    qsizetype open = end;
    while (open > 0 && line[open - 1] >= '0' && line[open - 1] <= '9')
        --open;
    if (open == end || open == 0 || line[open - 1] != '{') return -1;
    // More digits than any limit has: refused before they are added up.
    if (end - open > 18)
        failed(QStringLiteral("A message on the mail server is larger than %1.").arg(megabytes(limit)));
    const qint64 n = line.mid(open, end - open).toLongLong();
    if (n > limit) failed(QStringLiteral("A message on the mail server is larger than %1.").arg(megabytes(limit)));
    return n;
}

QList<std::pair<QString, bool>> mailboxes(const ImapReply& r, int maxDepth) {
    QList<std::pair<QString, bool>> out;
    for (const QByteArray& u : r.untagged) {
        ImapParser p(u, maxDepth);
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

QString delimiter(const ImapReply& r, int maxDepth) {
    QString delim = QStringLiteral(".");
    for (const QByteArray& u : r.untagged) {
        ImapParser p(u, maxDepth);
        p.next(); // LIST
        p.next(); // flags
        const ImapValue d = p.next();
        if (d.kind == ImapValue::String) delim = QString::fromUtf8(d.text);
    }
    return delim;
}

int unseen(const ImapReply& r) {
    static const QRegularExpression re(QStringLiteral("UNSEEN (\\d{1,9})\\b"));
    for (const QByteArray& u : r.untagged) {
        const auto m = re.match(QString::fromUtf8(u.left(4096)));
        if (m.hasMatch()) return m.captured(1).toInt();
    }
    return 0;
}

QByteArray uidValidity(const ImapReply& r) {
    static const QRegularExpression re(QStringLiteral("\\[UIDVALIDITY (\\d{1,10})\\]"));
    for (const QByteArray& u : r.untagged) {
        const auto m = re.match(QString::fromUtf8(u.left(4096)));
        if (m.hasMatch()) return m.captured(1).toLatin1();
    }
    return "0";
}

QList<qint64> searchUids(const ImapReply& r) {
    QList<qint64> uids;
    for (const QByteArray& u : r.untagged) {
        const QList<QByteArray> parts = u.trimmed().split(' ');
        if (parts.isEmpty() || parts.first().toUpper() != "SEARCH") continue;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            bool ok = false;
            const qint64 uid = parts[i].toLongLong(&ok);
            if (ok && uid > 0) uids << uid;
        }
    }
    std::sort(uids.begin(), uids.end());
    return uids;
}

QHash<QByteArray, Fetched> fetched(const ImapReply& r, int maxDepth) {
    QHash<QByteArray, Fetched> out;
    for (const QByteArray& u : r.untagged) {
        ImapParser p(u, maxDepth);
        p.next(); // sequence number
        if (p.next().text.toUpper() != "FETCH") continue;
        const ImapValue items = p.next();
        Fetched f;
        QByteArray uid;
        for (qsizetype i = 0; i + 1 < items.items.size(); i += 2) {
            const QByteArray key = items.items[i].text.toUpper();
            const ImapValue& v = items.items[i + 1];
            if (key == "UID") uid = v.text;
            else if (key == "FLAGS") {
                for (const ImapValue& fl : v.items)
                    f.flags += fl.text + ' ';
            } else if (key == "INTERNALDATE") f.internalDate = v.text;
            else if (key.startsWith("BODY[")) f.body = v.text;
        }
        if (!uid.isEmpty()) out.insert(uid, f);
    }
    return out;
}

} // namespace imap

} // namespace mirl::mail
