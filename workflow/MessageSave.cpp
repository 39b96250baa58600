#include "workflow/MessageSave.h"

#include "platform/base/MirlError.h"
#include "platform/base/PeerAction.h"
#include "platform/mail/MimeMessage.h"
#include "workflow/EmailCapture.h"
#include "workflow/HtmlText.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace mirl::workflow {

namespace {

const QString kMessageSaveSource = QStringLiteral("SaveAs");

[[noreturn]] void cannotWrite(const QString& path) {
    throw MirlError(mirl::err::PathFileAccess, kMessageSaveSource,
                    QStringLiteral("Path/File access error: ") + path);
}

using Write = std::function<bool(QByteArrayView)>;

// Writes `path` (replaced whole, or left as it was) with what `body` hands
// to its writer, a piece at a time.
void writeFile(const QString& path, const std::function<bool(const Write&)>& body) {
    QSaveFile out(path);
    const Write write = [&](QByteArrayView piece) {
        return out.write(piece.data(), piece.size()) == piece.size();
    };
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
QByteArray rtfText(QStringView text) {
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

void stopIfCancelled() {
    if (PeerAction::currentCancelled())
        throw MirlError(mirl::err::DialogCancelled, kMessageSaveSource,
                        QStringLiteral("The user cancelled."));
}

bool forEachPlainPiece(const mail::MimeMessage& m, const std::function<bool(const QString&)>& f) {
    if (!m.textPart.isNull()) {
        // The text part a piece at a time, never cut between CR and LF.
        QString cr;
        const bool whole = m.textPart.forEachPiece([&](QByteArrayView piece) {
            stopIfCancelled();
            QString text = cr + QString::fromUtf8(piece);
            cr.clear();
            if (text.endsWith(QLatin1Char('\r'))) {
                text.chop(1);
                cr = QStringLiteral("\r");
            }
            return text.isEmpty() || f(text);
        });
        return whole && (cr.isEmpty() || f(cr));
    }
    if (m.htmlPart.isNull()) return f(QStringLiteral(""));
    bool any = false;
    mail::MimeText::Reader html(m.htmlPart);
    return htmlToText(
               [&](char* into, qsizetype max) {
                   stopIfCancelled();
                   return html.read(into, max);
               },
               [&](const QString& piece) {
                   any = true;
                   return f(piece);
               }) &&
           (any || f(QStringLiteral("")));
}

QString headerText(const mail::MimeMessage& m) {
    QStringList to;
    for (const mail::MailAddress& a : m.to)
        to << addressText(a);
    QStringList names;
    for (const mail::MimeAttachment& a : m.attachments)
        names << a.fileName;
    const QString from =
        addressText({m.senderName == m.senderAddress ? QString() : m.senderName, m.senderAddress});
    QString h = QStringLiteral("From:\t") + (from.isEmpty() ? m.senderName : from) + QLatin1Char('\n');
    if (m.timeSent.isValid())
        h += QStringLiteral("Sent:\t") +
             QLocale::system().toString(m.timeSent.toLocalTime(), QLocale::LongFormat) + QLatin1Char('\n');
    // Addresses past what a message keeps are told by their count.
    if (m.toLeftOut > 0) to << QStringLiteral("\u2026 and %L1 more").arg(m.toLeftOut);
    h += QStringLiteral("To:\t") + to.join(QStringLiteral("; ")) + QLatin1Char('\n');
    h += QStringLiteral("Subject:\t") + m.subject + QLatin1Char('\n');
    if (!names.isEmpty())
        h += QStringLiteral("Attachments:\t") + names.join(QStringLiteral("; ")) + QLatin1Char('\n');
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
    // A letter beyond ASCII takes eleven bytes: a piece is written a part at a time.
    const auto body = [&](const QString& piece) {
        for (qsizetype at = 0; at < piece.size(); at += 64 << 10)
            if (!write(rtfText(QStringView(piece).mid(at, 64 << 10)))) return false;
        return true;
    };
    return write(head) && forEachPlainPiece(m, body) && write("\n}\n");
}

bool writeText(const mail::MimeMessage& m, const Write& write) {
    return write((headerText(m) + QLatin1Char('\n')).toUtf8()) && forEachPlainPiece(m, [&](QString piece) {
               return write(piece.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toUtf8());
           });
}

} // namespace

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
        } catch (const MirlError& e) {
            if (e.number() == mirl::err::DialogCancelled) throw;
            cannotWrite(path);
        }
        return;
    case SaveFormat::Text:
        writeFile(path, [&](const Write& write) { return writeText(m, write); });
        return;
    }
    throw MirlError(mirl::err::InvalidProcedureCall, kMessageSaveSource,
                    QStringLiteral("Invalid procedure call or argument"));
}

QString subjectFileName(const QString& subject) {
    QString name = subject;
    for (const QChar c : QStringLiteral(",\\/|><?*\":"))
        name.remove(c);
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
        } catch (const MirlError& e) {
            // Cancelled: no other format is tried.
            if (i + 1 == steps.size() || e.number() == mirl::err::DialogCancelled) throw;
        }
    }
}

} // namespace mirl::workflow
