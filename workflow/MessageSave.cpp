#include "workflow/MessageSave.h"

#include "platform/base/MirlError.h"
#include "platform/mail/MimeMessage.h"
#include "workflow/EmailCapture.h"
#include "workflow/HtmlPieces.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QStringList>
#include <QTextDocumentFragment>

#include <algorithm>
#include <functional>

namespace mirl::workflow {

namespace {

const QString kSource = QStringLiteral("SaveAs");

[[noreturn]] void cannotWrite(const QString& path) {
    throw MirlError(mirl::err::PathFileAccess, kSource, QStringLiteral("Path/File access error: ") + path);
}

using Write = std::function<bool(QByteArrayView)>;

// Writes `path` (replaced whole, or left as it was) with what `body` hands
// to its writer, a piece at a time.
void writeFile(const QString& path, const std::function<bool(const Write&)>& body) {
    QSaveFile out(path);
    const Write write = [&](QByteArrayView piece) { return out.write(piece.data(), piece.size()) == piece.size(); };
    if (!out.open(QIODevice::WriteOnly) || !body(write) || !out.commit()) cannotWrite(path);
}

QString addressText(const mail::MailAddress& a) {
    if (a.name.isEmpty()) return a.address;
    if (a.address.isEmpty()) return a.name;
    return a.name + QStringLiteral(" <") + a.address + QLatin1Char('>');
}

// Text as RTF: the specials escaped, each line a paragraph, every character
// beyond ASCII as a Unicode control word (UTF-16 units, signed) followed by
// an escaped "?" for readers that know none (a bare one would join the next
// word, which some readers then skip whole).
QByteArray rtfText(const QString& text) {
    QByteArray out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\n') {
            out += "\\par\n";
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u < 0x20 || u == 0x7f) {
            // other controls (carriage returns among them) carry nothing
        } else if (u < 0x80) {
            out += char(u);
        } else {
            out += "\\u" + QByteArray::number(qint16(u)) + "\\'3f";
        }
    }
    return out;
}

} // namespace

bool forEachPlainPiece(const mail::MimeMessage& m, const std::function<bool(const QString&)>& f) {
    if (!m.textPart.isNull()) {
        // The text part as it is, a megabyte at a time; a piece ends after a
        // whole character (at most three bytes on: more are no UTF-8) and
        // never between CR and LF.
        constexpr qsizetype kPiece = 1 << 20;
        const QByteArray& t = m.textPart;
        for (qsizetype at = 0; at < t.size();) {
            qsizetype end = std::min(at + kPiece, t.size());
            for (int i = 0; i < 4 && end < t.size() && ((uchar(t[end]) & 0xC0) == 0x80 || t[end - 1] == '\r'); ++i)
                ++end;
            if (!f(QString::fromUtf8(t.constData() + at, end - at))) return false;
            at = end;
        }
        return true;
    }
    if (m.htmlPart.isNull()) return f(QStringLiteral(""));
    // HTML a piece at a time (see HtmlPieces); mail of a usual size is one piece.
    const QByteArrayView html(m.htmlPart);
    HtmlPieces cutter(html);
    bool any = false;
    for (qsizetype at = 0;;) {
        const qsizetype end = cutter.next(at);
        const QString text =
            QTextDocumentFragment::fromHtml(QString::fromUtf8(html.sliced(at, end - at))).toPlainText();
        // Each piece after the first starts a block, so a line of its own.
        if (!text.isEmpty() && !f(any ? QLatin1Char('\n') + text : text)) return false;
        any = any || !text.isEmpty();
        at = end;
        if (at >= html.size()) break;
    }
    return any || f(QStringLiteral(""));
}

QString plainBody(const mail::MimeMessage& m) {
    if (!m.textPart.isNull()) return m.textBody();
    QString all;
    forEachPlainPiece(m, [&](const QString& piece) {
        all += piece;
        return true;
    });
    return all;
}

QString headerText(const mail::MimeMessage& m) {
    QStringList to;
    for (const mail::MailAddress& a : m.to) to << addressText(a);
    QStringList names;
    for (const mail::MimeAttachment& a : m.attachments) names << a.fileName;
    const QString from = addressText({m.senderName == m.senderAddress ? QString() : m.senderName, m.senderAddress});
    QString h = QStringLiteral("From:\t") + (from.isEmpty() ? m.senderName : from) + QLatin1Char('\n');
    if (m.timeSent.isValid())
        h += QStringLiteral("Sent:\t") + QLocale::system().toString(m.timeSent.toLocalTime(), QLocale::LongFormat) +
             QLatin1Char('\n');
    h += QStringLiteral("To:\t") + to.join(QStringLiteral("; ")) + QLatin1Char('\n');
    h += QStringLiteral("Subject:\t") + m.subject + QLatin1Char('\n');
    if (!names.isEmpty()) h += QStringLiteral("Attachments:\t") + names.join(QStringLiteral("; ")) + QLatin1Char('\n');
    return h;
}

namespace {

bool writeRtf(const mail::MimeMessage& m, const Write& write) {
    QByteArray head = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1"
                      "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\n"
                      "\\pard\\plain\\f0\\fs20\n";
    // Header names bold, as a mail program prints them.
    for (const QString& line : headerText(m).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const int tab = line.indexOf(QLatin1Char('\t'));
        head += "{\\b " + rtfText(line.left(tab)) + "}\\tab " + rtfText(line.mid(tab + 1)) + "\\par\n";
    }
    head += "\\par\n";
    // Carriage returns carry nothing in rich text (see rtfText).
    return write(head) && forEachPlainPiece(m, [&](const QString& piece) { return write(rtfText(piece)); }) &&
           write("\n}\n");
}

bool writeText(const mail::MimeMessage& m, const Write& write) {
    return write((headerText(m) + QLatin1Char('\n')).toUtf8()) && forEachPlainPiece(m, [&](QString piece) {
               return write(piece.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toUtf8());
           });
}

} // namespace

QByteArray rtfDocument(const mail::MimeMessage& m) {
    QByteArray out;
    writeRtf(m, [&](QByteArrayView piece) {
        out += piece;
        return true;
    });
    return out;
}

void saveMessageAs(const mail::MimeMessage& m, const QString& path, SaveFormat format) {
    switch (format) {
    case SaveFormat::Rtf:
        writeFile(path, [&](const Write& write) { return writeRtf(m, write); });
        return;
    case SaveFormat::Msg:
        saveMsgDocument(m, path);
        return;
    case SaveFormat::Html:
        try {
            SaveBody(m, path);
        } catch (const MirlError&) {
            cannotWrite(path);
        }
        return;
    case SaveFormat::Text:
        writeFile(path, [&](const Write& write) { return writeText(m, write); });
        return;
    }
    throw MirlError(mirl::err::InvalidProcedureCall, kSource,
                    QStringLiteral("Invalid procedure call or argument"));
}

QString subjectFileName(const QString& subject) {
    QString name = subject;
    for (const QChar c : QStringLiteral(",\\/|><?*\":")) name.remove(c);
    return name.left(120);
}

QString saveMessageChain(const mail::MimeMessage& m, const QString& base) {
    struct Step {
        const char* extension;
        SaveFormat format;
    };
    QList<Step> steps{{".rtf", SaveFormat::Rtf}};
    if (!m.attachments.isEmpty())
        steps << Step{".msg", SaveFormat::Msg};
    else
        steps << Step{".htm", SaveFormat::Html} << Step{".txt", SaveFormat::Text};
    for (int i = 0;; ++i) {
        const QString path = base + QLatin1String(steps[i].extension);
        try {
            saveMessageAs(m, path, steps[i].format);
            return path;
        } catch (const MirlError&) {
            if (i + 1 == steps.size()) throw;
        }
    }
}

} // namespace mirl::workflow
