/*
 * Scripts for a fake IMAP server and builders of the mail they serve, plus runners for a memory
 * probe. imapScript owns the session loop: it greets, reads tagged lines, hands each command
 * except LOGIN to an ImapAnswer, and answers whatever that leaves as Plain with a stock OK. The
 * other scripts are such answers: inboxServer, paddedListServer and bigMessageServer answer UID
 * FETCH, through fetchAsAsked or a streamed body, and loopingFolders answers LIST. bigMessage
 * sizes a message of a given shape from a repeated block, and the measure functions run a probe
 * process and parse the one line it prints.
 */
#include "tests/support/FakeImap.h"

#include "tests/support/SuiteTime.h"

#include <QProcess>

#include <algorithm>

namespace mirl::test {

FakeServer::Script imapScript(ImapAnswer answer, bool tls) {
    // With tls the handshake comes before the greeting; a failed send or handshake ends the
    // session, as does an empty line read.
    return [answer = std::move(answer), tls](Peer& p) {
        if (tls && !p.startTls()) return;
        if (!p.send("* OK fake server ready\r\n")) return;
        while (true) {
            const QByteArray line = p.readLine();
            if (line.isEmpty()) return;
            // The tag is the text before the first blank; for a line with no blank, indexOf gives
            // -1, left(-1) keeps the whole line and the command is empty.
            const QByteArray tag = line.left(line.indexOf(' '));
            const QByteArray command = line.mid(tag.size() + 1);
            const QByteArray upper = command.toUpper();
            if (upper.startsWith("LOGOUT")) return;
            ImapReply r = ImapReply::Plain;
            // LOGIN never reaches the answer, so every script accepts any login with the plain OK.
            if (!upper.startsWith("LOGIN")) r = answer(p, tag, command);
            if (r == ImapReply::HangUp) return;
            if (r == ImapReply::Sent) continue;
            // STARTTLS is only honoured when the answer returned Plain; its OK goes out in clear
            // before the handshake starts.
            if (upper.startsWith("STARTTLS")) {
                if (!p.send(tag + " OK Begin TLS\r\n") || !p.startTls()) return;
                continue;
            }
            // EXAMINE reports UIDVALIDITY 7 and LIST "" "" a hierarchy delimiter of "."; every
            // other command gets only the tagged OK.
            QByteArray reply;
            if (upper.startsWith("EXAMINE")) reply = "* OK [UIDVALIDITY 7] fine\r\n";
            else if (upper.startsWith("LIST \"\" \"\"")) reply = "* LIST (\\Noselect) \".\" \"\"\r\n";
            if (!p.send(reply + tag + " OK done\r\n")) return;
        }
    };
}

// A plain connection to the server on loopback; any user and password do, since imapScript answers
// every LOGIN with OK.
mail::ImapAccount fakeImapAccount(const FakeServer& server) {
    mail::ImapAccount a;
    a.host = QStringLiteral("127.0.0.1");
    a.port = server.port();
    a.user = QStringLiteral("mallory");
    a.password = QStringLiteral("pw");
    a.security = mail::ImapAccount::Security::None;
    a.timeoutMs = kAnHourMs;
    a.deadlineMs = kAnHourMs;
    return a;
}

// "7.5" pairs the UIDVALIDITY 7 that imapScript reports for EXAMINE with the UID 5 that
// bigMessageServer answers with.
QString fakeMessageId(const mail::ImapStore& store) {
    return store.storeId() + mail::kIdSeparator + QStringLiteral("INBOX") + mail::kIdSeparator +
           QStringLiteral("7.5");
}

// Answers STATUS with one unseen message for any folder and LIST with a deep listing; the bare
// LIST "" "" delimiter query and all else fall back to imapScript's plain answers.
ImapReply loopingFolders(Peer& p, const QByteArray& tag, const QByteArray& command) {
    const QByteArray upper = command.toUpper();
    if (upper.startsWith("STATUS"))
        return p.send("* STATUS x (UNSEEN 1)\r\n" + tag + " OK\r\n") ? ImapReply::Sent : ImapReply::HangUp;
    if (!upper.startsWith("LIST") || upper.startsWith("LIST \"\" \"\"")) return ImapReply::Plain;
    // The listing names INBOX twice in differing case, then Archive, then 1,000 folders each one
    // level below the last: INBOX.Inbox, INBOX.Inbox.Inbox and so on.
    QByteArray answer = "* LIST () \".\" INBOX\r\n* LIST () \".\" inbox\r\n* LIST () \".\" Archive\r\n";
    QByteArray name = "INBOX";
    for (int i = 0; i < 1000; ++i) {
        name += ".Inbox";
        answer += "* LIST () \".\" \"" + name + "\"\r\n";
    }
    return p.send(answer + tag + " OK\r\n") ? ImapReply::Sent : ImapReply::HangUp;
}

FakeServer::Script inboxServer(const QByteArray& uids, std::function<QByteArray(const QByteArray& command)> fetch) {
    // Answers a folder listing with INBOX alone, UID SEARCH with `uids` verbatim, and UID FETCH
    // with whatever `fetch` makes of the command; each answer goes out with its tagged OK in one
    // send.
    return imapScript([uids, fetch = std::move(fetch)](Peer& p, const QByteArray& tag, const QByteArray& command) {
        const QByteArray upper = command.toUpper();
        QByteArray answer;
        if (upper.startsWith("LIST") && !upper.startsWith("LIST \"\" \"\"")) answer = "* LIST () \".\" INBOX\r\n";
        else if (upper.startsWith("UID SEARCH")) answer = "* SEARCH " + uids + "\r\n";
        else if (upper.startsWith("UID FETCH")) answer = fetch(command);
        else return ImapReply::Plain;
        return p.send(answer + tag + " OK\r\n") ? ImapReply::Sent : ImapReply::HangUp;
    });
}

// For "UID FETCH 3,4 (FLAGS)" the third word is "3,4", giving 3 and 4; only commas split it, so a
// range such as 1:4 stays one item.
QList<QByteArray> fetchedUids(const QByteArray& command) {
    const QList<QByteArray> words = command.simplified().split(' ');
    return words.size() > 2 ? words[2].split(',') : QList<QByteArray>();
}

namespace {

// The header lines of `header` whose names are in `names` (upper case),
// each with its folded lines.
QByteArray headerFields(const QByteArray& header, const QList<QByteArray>& names) {
    QByteArray out;
    bool taking = false;
    // A line starting with a blank or tab continues the previous field, so `taking` carries over
    // and folded lines follow their field.
    for (qsizetype at = 0; at < header.size();) {
        qsizetype end = header.indexOf('\n', at);
        end = end < 0 ? header.size() : end + 1;
        const char first = header[at];
        if (first != ' ' && first != '\t') {
            const qsizetype colon = header.indexOf(':', at);
            // A line with no colon before its end is never taken; the name is compared trimmed and
            // upper-cased.
            taking = colon > at && colon < end && names.contains(header.mid(at, colon - at).trimmed().toUpper());
        }
        if (taking) out.append(header.constData() + at, end - at);
        at = end;
    }
    return out;
}

} // namespace

// Builds one FETCH response for `message`, giving each BODY.PEEK[...] item the command asks for as
// a literal, in the order asked. The header is everything before the blank line, ending with its
// last field's CRLF, so HEADER and HEADER.FIELDS answers append the blank line themselves.
QByteArray fetchAsAsked(const QByteArray& command, const QByteArray& uid, const QByteArray& message,
                        qint64 padTo) {
    const qsizetype blank = message.indexOf("\r\n\r\n");
    const QByteArray header = blank < 0 ? message : message.left(blank + 2);
    QByteArray items = "* 1 FETCH (UID " + uid + " FLAGS () INTERNALDATE \"29-Sep-2003 09:00:00 +0000\"";
    const QByteArray upper = command.toUpper();
    // Appended a piece at a time: a padded answer is large.
    if (padTo > 0) items.reserve(items.size() + upper.count("BODY.PEEK[") * (padTo + 100) + 200);
    if (upper.contains("BODYSTRUCTURE"))
        items += " BODYSTRUCTURE (\"TEXT\" \"PLAIN\" (\"CHARSET\" \"utf-8\") NIL NIL \"7BIT\" 10 1 NIL NIL NIL NIL)";
    for (qsizetype at = upper.indexOf("BODY.PEEK["); at >= 0; at = upper.indexOf("BODY.PEEK[", at + 1)) {
        const qsizetype close = upper.indexOf(']', at);
        // 10 is the length of "BODY.PEEK["; the section is read upper-cased, while the echoed
        // BODY[...] name below keeps the command's own case.
        const QByteArray section = upper.mid(at + 10, close - at - 10);
        // A partial fetch such as BODY.PEEK[]<0.100> is answered as starting at 0, with the bytes
        // unchanged.
        const bool partial = upper.mid(close + 1, 1) == "<";
        QByteArray bytes;
        // An empty section is the whole message; HEADER.FIELDS (A B) drops its 15-character prefix
        // and closing parenthesis to leave the names; any other section answers as empty.
        if (section.isEmpty()) bytes = message;
        else if (section == "HEADER") bytes = header + "\r\n";
        else if (section.startsWith("HEADER.FIELDS ("))
            bytes = headerFields(header, section.mid(15).chopped(1).split(' ')) + "\r\n";
        // Padding removes the blank line, fills, then restores it, so a padded header section is
        // exactly padTo bytes whenever at least 11 bytes of room remain.
        if (padTo > 0 && section.startsWith("HEADER")) {
            bytes.chop(2);
            // Lines of 1,000 bytes, the last one to the size asked.
            static const QByteArray line = "X-Fill: " + QByteArray(990, 'f') + "\r\n";
            qint64 left = padTo - 2 - bytes.size();
            // Worked through: padTo 5000 and a 100-byte header leave 4898; (4898 - 1010 + 999) /
            // 1000 gives 4 full lines of 1000, leaving 898, so a last line of "X-Fill: ", 888 f's
            // and CRLF comes to 898, and the blank line makes 5000. The rounding keeps that last
            // line between 11 and 1010 bytes.
            const qint64 lines = left > 1010 ? (left - 1010 + 999) / 1000 : 0;
            bytes.reserve(padTo);
            for (qint64 i = 0; i < lines; ++i)
                bytes.append(line);
            left -= lines * line.size();
            if (left >= 11) bytes.append("X-Fill: ").append(QByteArray(left - 10, 'f')).append("\r\n");
            bytes.append("\r\n");
        }
        items.append(" BODY[").append(command.mid(at + 10, close - at - 10)).append(partial ? "]<0> " : "] ");
        items.append('{').append(QByteArray::number(bytes.size())).append("}\r\n").append(bytes);
    }
    return items.append(")\r\n");
}

// Serves `count` messages with UIDs 1 to `count`, each a Subject and From header answered through
// fetchAsAsked with header sections padded to sectionBytes; UIDs outside that range get no
// response. Each response goes out as soon as it is built, and `answered` gets the sum of their
// sizes before the tagged OK.
FakeServer::Script paddedListServer(int count, qint64 sectionBytes, std::function<void(qint64)> answered,
                                    qint64 subjectBytes) {
    return imapScript([=](Peer& p, const QByteArray& tag, const QByteArray& command) {
        if (!command.toUpper().startsWith("UID FETCH")) return ImapReply::Plain;
        qint64 bytes = 0;
        for (const QByteArray& uid : fetchedUids(command)) {
            if (uid.toInt() < 1 || uid.toInt() > count) continue;
            QByteArray subject = "Message " + uid;
            // Words, folded as mail folds a long line.
            while (subject.size() < subjectBytes)
                subject += (subject.size() % 900 > 820 ? "\r\n " : " ") + QByteArray("padding");
            const QByteArray own =
                "Subject: " + subject + "\r\nFrom: Sender " + uid + " <s" + uid + "@example.org>\r\n\r\n";
            const QByteArray response = fetchAsAsked(command, uid, own, sectionBytes);
            bytes += response.size();
            if (!p.send(response)) return ImapReply::HangUp;
        }
        answered(bytes);
        return p.send(tag + " OK done\r\n") ? ImapReply::Sent : ImapReply::HangUp;
    });
}

namespace {

// Raw bytes per attachment block: 57 make one 76-character base64 line,
// 251 make the pattern repeat, so every block is encoded alike.
constexpr qint64 kAttachmentBlock = 57 * 251;

// 14,307 raw bytes encode to 19,076 base64 characters with no padding, cut into 251 lines of 76,
// each ended by CRLF, so blocks can be repeated end to end as one base64 body.
QByteArray attachmentBlock() {
    QByteArray raw(kAttachmentBlock, Qt::Uninitialized);
    for (qint64 i = 0; i < kAttachmentBlock; ++i)
        raw[i] = char(i % 251);
    const QByteArray b64 = raw.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + "\r\n";
    return out;
}

// 256 copies of the line make one block.
QByteArray textBlock(const QByteArray& line) {
    return line.repeated(256);
}

const QByteArray kHead = "From: Big <big@example.org>\r\nTo: x@example.org\r\nSubject: big\r\nMIME-Version: 1.0\r\n";

} // namespace

// Names each shape in words; a value outside the enumeration gets an empty string.
QString shapeName(BodyShape shape) {
    switch (shape) {
    case BodyShape::Attachment: return QStringLiteral("attachment");
    case BodyShape::PlainText: return QStringLiteral("plain text");
    case BodyShape::Html: return QStringLiteral("HTML");
    case BodyShape::Latin1: return QStringLiteral("Latin-1 quoted-printable text");
    case BodyShape::ManyParts: return QStringLiteral("many small text parts");
    case BodyShape::ManyAttachments: return QStringLiteral("many small attachments");
    case BodyShape::LongSubject: return QStringLiteral("a long Subject");
    case BodyShape::LongHeader: return QStringLiteral("a long header of another name");
    case BodyShape::ManyTo: return QStringLiteral("a To of many addresses");
    case BodyShape::ManyCc: return QStringLiteral("a Cc of many addresses");
    case BodyShape::Thai: return QStringLiteral("Thai text in TIS-620");
    case BodyShape::ForwardedLongSubject: return QStringLiteral("a forward of a long Subject");
    case BodyShape::ForwardedManyTo: return QStringLiteral("a forward of a To of many addresses");
    case BodyShape::DigestLongSubject: return QStringLiteral("a digest part of an unreadable type with a long Subject");
    }
    return {};
}

// Fills in head, block and tail for the shape, plus decodedBlock where the shape has text to
// check, then works out how many blocks bring the whole close to messageBytes and what decoding
// them should yield.
BigMessage bigMessage(qint64 messageBytes, BodyShape shape) {
    BigMessage m;
    m.shape = shape;
    switch (shape) {
    case BodyShape::Attachment:
        m.head = kHead + "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
                         "see attached\r\n--b\r\nContent-Type: application/octet-stream\r\n"
                         "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"big.bin\"\r\n\r\n";
        m.block = attachmentBlock();
        m.tail = "--b--\r\n";
        break;
    case BodyShape::PlainText:
        m.head = kHead + "Content-Type: text/plain; charset=utf-8\r\n\r\n";
        m.block = textBlock("Plain text with <angle brackets>, \"quotes\" & ampersands, line after line.\r\n");
        m.decodedBlock = m.block;
        break;
    case BodyShape::Html:
        m.head = kHead + "Content-Type: text/html; charset=utf-8\r\n\r\n"
                         "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body>\r\n";
        m.block = textBlock("<p>A paragraph of <b>HTML</b> &amp; its markup, paragraph after paragraph.</p>\r\n");
        m.tail = "</body></html>\r\n";
        // For HTML the decoded text starts with the head's body part after its blank line, the
        // opening html and head lines, and is followed by the first block.
        m.decodedBlock = m.head.mid(m.head.indexOf("\r\n\r\n") + 4) + m.block;
        break;
    case BodyShape::Latin1:
        m.head = kHead + "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
        m.block = textBlock("Caf=E9 cr=E8me br=FBl=E9e, d=E9j=E0 vu, =E0 la fran=E7aise, ligne apr=E8s ligne.\r\n");
        m.decodedBlock = textBlock(QStringLiteral("Café crème brûlée, déjà vu, à la française, ligne après ligne.\r\n").toUtf8());
        break;
    case BodyShape::ManyParts:
        m.head = kHead + "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
        m.block = "--b\r\nContent-Type: text/plain\r\n\r\na small part\r\n";
        m.tail = "--b--\r\n";
        m.decodedBlock = "a small part";
        break;
    case BodyShape::ManyAttachments:
        m.head = kHead + "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
        m.block = "--b\r\nContent-Type: application/octet-stream\r\n"
                  "Content-Disposition: attachment; filename=\"a.bin\"\r\n\r\nsmall\r\n";
        m.tail = "--b--\r\n";
        m.decodedBlock = "small";
        break;
    case BodyShape::LongSubject:
    case BodyShape::LongHeader: {
        // For long-header shapes the head ends mid-field and each block adds folded continuation
        // lines; the tail closes the header, so the header section spans all blocks.
        const QByteArray name = shape == BodyShape::LongSubject ? "Subject" : "X-Long-Header";
        m.head = "From: Big <big@example.org>\r\nTo: x@example.org\r\nMIME-Version: 1.0\r\n" + name +
                 ": Begins here,";
        m.block = textBlock(" words of a long header value, folded as mail folds its lines\r\n");
        m.tail = (shape == BodyShape::LongSubject ? QByteArray() : QByteArray("Subject: big\r\n")) +
                 "Content-Type: text/plain; charset=utf-8\r\n\r\nThe body.\r\n";
        m.decodedBlock = "Begins here, words of a long header value";
        break;
    }
    case BodyShape::ManyTo:
    case BodyShape::ManyCc: {
        const QByteArray name = shape == BodyShape::ManyTo ? "To" : "Cc";
        // The head opens the address field with First, each block adds 256 folded recipient lines,
        // and the tail ends it with Last; for Cc a plain To line comes first.
        m.head = "From: Big <big@example.org>\r\nSubject: big\r\nMIME-Version: 1.0\r\n" +
                 (shape == BodyShape::ManyTo ? QByteArray() : QByteArray("To: x@example.org\r\n")) + name +
                 ": First <first@example.org>,\r\n";
        m.block = textBlock(" Recipient <recipient@example.org>,\r\n");
        m.tail = " Last <last@example.org>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe body.\r\n";
        m.decodedBlock = "First";
        break;
    }
    case BodyShape::Thai: {
        // TIS-620 is Unicode's Thai block moved to 0xA1-0xFB.
        const QString line = QStringLiteral("\u0e20\u0e32\u0e29\u0e32\u0e44\u0e17\u0e22 \u0e02\u0e49\u0e2d\u0e04"
                                            "\u0e27\u0e32\u0e21\u0e22\u0e32\u0e27\u0e17\u0e35\u0e25\u0e30\u0e1a"
                                            "\u0e23\u0e23\u0e17\u0e31\u0e14\r\n");
        QByteArray tis;
        // Characters from U+0E01 up move by 0xA0 - 0xE00, so U+0E01 becomes 0xA1; blanks and CRLF
        // lie below that and stay as they are.
        for (const QChar c : line)
            tis += c.unicode() >= 0x0E01 ? char(c.unicode() - 0x0E00 + 0xA0) : char(c.unicode());
        m.head = kHead + "Content-Type: text/plain; charset=tis-620\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
        m.block = textBlock(tis);
        m.decodedBlock = textBlock(line.toUtf8());
        break;
    }
    case BodyShape::ForwardedLongSubject:
    case BodyShape::ForwardedManyTo:
    case BodyShape::DigestLongSubject: {
        const bool digest = shape == BodyShape::DigestLongSubject;
        // The digest opens a part of bare type text that holds a message header; the forward has a
        // plain text part, then a message/rfc822 part whose inner header the blocks below extend,
        // as in the single-header shapes.
        m.head = kHead + "Content-Type: multipart/" + (digest ? "digest" : "mixed") +
                 "; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: " +
                 (digest ? "text\r\n\r\nFrom: Inner <inner@example.org>\r\n"
                         : "text/plain\r\n\r\nSee the forward.\r\n--b\r\nContent-Type : message/rfc822\r\n\r\n"
                           "From: Inner <inner@example.org>\r\n");
        if (shape == BodyShape::ForwardedManyTo) {
            m.head += "Subject: inner\r\nTo : First <first@example.org>,\r\n";
            m.block = textBlock(" Recipient <recipient@example.org>,\r\n");
            m.tail = " Last <last@example.org>\r\n";
        } else {
            m.head += "Subject: Begins here,";
            m.block = textBlock(" words of a long header value, folded as mail folds its lines\r\n");
        }
        // Appended, not assigned, because ForwardedManyTo has already put the closing Last address
        // in the tail.
        m.tail += "Content-Type: text/plain\r\n\r\nThe inner body.\r\n--b--\r\n";
        m.decodedBlock = "big";
        break;
    }
    }
    // Blocks are whatever fits between head and tail, rounded down, at least 1: with the
    // 19,076-byte attachment block, 1,000,000 bytes asked and 400 bytes of head and tail give 52
    // blocks, so the message comes to 992,352 bytes.
    m.blocks = std::max<qint64>(1, (messageBytes - m.head.size() - m.tail.size()) / m.block.size());
    m.message = m.head.size() + m.blocks * m.block.size() + m.tail.size();
    // decoded is what a reader should get back: the raw attachment bytes, one part per block for
    // many-part shapes, the address count (First, Last and 256 per block) for many-address shapes,
    // the blocks' raw bytes for long headers, and the body text otherwise.
    if (shape == BodyShape::Attachment) m.decoded = m.blocks * kAttachmentBlock;
    else if (manyParts(shape)) m.decoded = m.blocks;
    else if (shape == BodyShape::ManyTo || shape == BodyShape::ManyCc || shape == BodyShape::ForwardedManyTo)
        m.decoded = 2 + m.blocks * 256;
    else if (longHeader(shape) || forwardedHeader(shape)) m.decoded = m.blocks * m.block.size();
    else if (shape == BodyShape::Html) m.decoded = m.decodedBlock.size() + (m.blocks - 1) * m.block.size() + m.tail.size();
    else m.decoded = m.blocks * m.decodedBlock.size();
    return m;
}

QByteArray bigHeader(const BigMessage& m) {
    // For long-header shapes the header runs through every block into the tail, so it is rebuilt
    // whole before cutting at the blank line; the cut keeps the blank line.
    const QByteArray whole = longHeader(m.shape) ? m.head + m.block.repeated(int(m.blocks)) + m.tail : m.head;
    const qsizetype blank = whole.indexOf("\r\n\r\n");
    return blank < 0 ? whole : whole.left(blank + 4);
}

FakeServer::Script bigMessageServer(const BigMessage& m) {
    // Fetches that don't ask for the full body are answered from the header alone; a full body is
    // streamed rather than built, as one literal whose announced size is m.message.
    return imapScript([m](Peer& p, const QByteArray& tag, const QByteArray& command) {
        const QByteArray upper = command.toUpper();
        if (!upper.startsWith("UID FETCH")) return ImapReply::Plain;
        if (!upper.contains("BODY.PEEK[]"))
            return p.send(fetchAsAsked(command, "5", bigHeader(m)) + tag + " OK done\r\n") ? ImapReply::Sent
                                                                                          : ImapReply::HangUp;
        // Blocks go out in groups of 64, then the remainder: 200 blocks make 3 groups (192 blocks)
        // and 8 single ones, so the bytes sent add up to m.message.
        const bool sent = p.send("* 1 FETCH (UID 5 FLAGS () BODY[] {" + QByteArray::number(m.message) + "}\r\n" +
                                 m.head) &&
                          p.sendRepeated(m.block.repeated(64), m.blocks / 64 * 64 * m.block.size()) &&
                          p.sendRepeated(m.block, m.blocks % 64 * m.block.size()) &&
                          p.send(m.tail + ")\r\n" + tag + " OK done\r\n");
        return sent ? ImapReply::Sent : ImapReply::HangUp;
    });
}

namespace {

// What the probe printed when it ends well and its words start with
// `first`; else `out.error` says why.
QByteArray probeSaid(const QString& probe, const QStringList& args, const QByteArray& first, Peak& out) {
    // The probe gets whatever time the suite has left; on timeout it is killed and reaped before
    // the error is set.
    QProcess p;
    p.start(probe, args);
    if (!p.waitForFinished(msLeft())) {
        p.kill();
        p.waitForFinished();
        out.error = QStringLiteral("the probe did not finish");
        return {};
    }
    const QByteArray said = p.readAllStandardOutput().trimmed();
    // The first word must be followed by a blank, so output of the bare word alone also counts as
    // failure; the error carries both output streams.
    if (p.exitCode() != 0 || !said.startsWith(first + ' ')) {
        out.error = QString::fromUtf8(said + ' ' + p.readAllStandardError());
        return {};
    }
    return said;
}

} // namespace

Peak measurePeak(const QString& probe, quint16 port, const BigMessage& m) {
    Peak out;
    // The probe is told the port, the shape's number, the decoded size and the decoded block in
    // base64, and answers "peak <growth>", possibly with "refused" as a third word.
    const QByteArray said = probeSaid(probe,
                                      {QString::number(port), QString::number(int(m.shape)), QString::number(m.decoded),
                                       QString::fromLatin1(m.decodedBlock.toBase64())},
                                      "peak", out);
    if (said.isEmpty()) return out;
    const QList<QByteArray> words = said.split(' ');
    out.growth = words.value(1).toLongLong();
    out.refused = words.value(2) == "refused";
    return out;
}

Peak measureListingPeak(const QString& probe, quint16 port, int count, bool paddedSubjects) {
    Peak out;
    // Listing mode asks for `count` messages; only the second word, the growth, is read.
    QStringList args{QString::number(port), QStringLiteral("--listing"), QString::number(count)};
    if (paddedSubjects) args << QStringLiteral("--padded-subjects");
    const QByteArray said = probeSaid(probe, args, "peak", out);
    if (!said.isEmpty()) out.growth = said.split(' ').value(1).toLongLong();
    return out;
}

// -1 when no step of that name was reported.
qint64 Peak::step(const QString& name) const {
    for (const auto& [n, bytes] : steps)
        if (n == name) return bytes;
    return -1;
}

Peak measurePeaks(const QString& probe, quint16 port, const BigMessage& m, const QString& dir,
                  const QStringList& server) {
    Peak out;
    const QByteArray said = probeSaid(probe,
                                      QStringList{QString::number(port), QString::number(int(m.shape)),
                                                  QString::number(m.message), QStringLiteral("--steps"), dir} +
                                          server,
                                      "peaks", out);
    if (said.isEmpty()) return out;
    // "peaks <step>=<bytes> ...", a step's name with "_" for its blanks.
    for (const QByteArray& word : said.mid(6).split(' ')) {
        const qsizetype eq = word.indexOf('=');
        if (eq <= 0) continue;
        const qint64 bytes = word.mid(eq + 1).toLongLong();
        out.steps.append({QString::fromLatin1(word.left(eq)).replace(QLatin1Char('_'), QLatin1Char(' ')), bytes});
        out.growth = std::max(out.growth, bytes);
    }
    out.message = m.message;
    return out;
}

Peak measureSavePeak(const QString& probe, const QString& dir, const QString& shape, qint64 bytes) {
    Peak out;
    // On failure probeSaid returns empty and sets the error, which is checked before the word
    // count; a good answer has four words, the second the growth and the fourth the message size.
    const QList<QByteArray> words =
        probeSaid(probe, {dir, shape, QString::number(bytes)}, "peak", out).split(' ');
    if (!out.error.isEmpty()) return out;
    if (words.size() != 4) {
        out.error = QStringLiteral("the probe said: ") + QString::fromUtf8(words.join(' '));
        return out;
    }
    out.growth = words[1].toLongLong();
    out.message = words[3].toLongLong();
    return out;
}

} // namespace mirl::test
