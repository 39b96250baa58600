/*
 * Reads the heads of one HTTP exchange a line at a time, keeping the status, announced length and
 * transfer coding of the latest head, and refusing the exchange for good once a rule is broken.
 * The ended_ flag makes the line after an empty one a status line, so interim heads and the final
 * head are read in turn, while seen_ counts bytes across all of them.
 */
#include "platform/webdav/AnswerHead.h"

#include <QList>

namespace mirl::webdav {

namespace {

// True only for one or more ASCII digits; an empty view fails, so a missing code or length never
// reads as zero.
bool isDigits(QByteArrayView v) {
    if (v.isEmpty()) return false;
    for (const char c : v)
        if (c < '0' || c > '9') return false;
    return true;
}

} // namespace

AnswerHead::Step AnswerHead::refuse(const QString& why) {
    refusal_ = why;
    return Step::Refused;
}

AnswerHead::Step AnswerHead::line(QByteArrayView raw) {
    // A refusal is final: every later line is refused without being read.
    if (!refusal_.isEmpty()) return Step::Refused;
    seen_ += raw.size();
    if (seen_ > kMaxHead) return refuse(QStringLiteral("The server's answer has oversized headers."));
    QByteArrayView line = raw;
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);

    if (ended_) {
        // A status line starts each head: "HTTP/1.1 200 OK".
        ended_ = false;
        status_ = 0;
        length_ = -1;
        chunked_ = coded_ = lastWasLength_ = false;
        const QByteArray text = line.toByteArray();
        const qsizetype space = text.indexOf(' ');
        const QByteArray version = text.left(space);
        const QByteArray code = text.mid(space + 1, 3);
        // The code must end the line or be followed by a space: "HTTP/1.1 200" and "HTTP/1.1 200
        // OK" pass, "HTTP/1.1 2000" does not.
        const bool rest = text.size() == space + 4 || (text.size() > space + 4 && text.at(space + 4) == ' ');
        if (space < 0 || !version.startsWith("HTTP/") || !isDigits(code) || !rest)
            return refuse(QStringLiteral("The server's answer is no HTTP answer."));
        status_ = code.toInt();
        if (status_ < 100) return refuse(QStringLiteral("The server's answer is no HTTP answer."));
        return Step::More;
    }

    if (line.isEmpty()) {
        ended_ = true;
        // Checked only once the head ends, since the length and the coding may come in either
        // order.
        if (length_ >= 0 && coded_)
            return refuse(QStringLiteral("The server's answer gives both a length and a transfer coding."));
        return Step::Done;
    }
    if (line.front() == ' ' || line.front() == '\t') {
        // A folded line continues the header before it; a folded length is no length.
        if (lastWasLength_) return refuse(QStringLiteral("The server's answer has a bad length."));
        return Step::More;
    }
    const qsizetype colon = line.indexOf(':');
    lastWasLength_ = false;
    if (colon <= 0) return Step::More; // libcurl passes no such line; nothing to take from it
    const QByteArray name = line.first(colon).trimmed().toByteArray().toLower();
    const QByteArray value = line.sliced(colon + 1).trimmed().toByteArray();
    if (name == "content-length") {
        lastWasLength_ = true;
        // "5" or a list of equal values "5, 5"; every header alike.
        for (const QByteArray& part : value.split(',')) {
            const QByteArray v = part.trimmed();
            // More than 18 digits could overflow qint64, while eighteen nines still fit.
            if (!isDigits(v) || v.size() > 18)
                return refuse(QStringLiteral("The server's answer has a bad length."));
            const qint64 n = v.toLongLong();
            if (length_ >= 0 && n != length_)
                return refuse(QStringLiteral("The server's answer gives two different lengths."));
            length_ = n;
        }
    } else if (name == "transfer-encoding") {
        coded_ = true;
        if (value.toLower().contains("chunked")) chunked_ = true;
    }
    return Step::More;
}

} // namespace mirl::webdav
