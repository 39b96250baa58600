// Makes a message of <bytes> in one shape, then reads and saves it as the
// mail windows do, and prints how far its resident memory rose from before
// the read to the end of the save: "peak <bytes> of <message's bytes>". A
// program of its own, so that the peak is the message's alone.
//
//   mail_save_probe <folder> <shape> <bytes>
//
// Shapes: "html" (an HTML-only message through the older e-mail window's
// chain of formats, which writes rich text), "msg-text" (a plain text
// message as an Outlook message file), "msg-attachments" (a message of
// small attachments, as many as fit in <bytes>, as an Outlook message file).
// HTML whose bulk is one part, through the same chain: "html-comment" (a
// comment never closed), "html-attribute" (one attribute's value, an image
// inlined), "html-text" (one text node), "html-deep" (elements nested
// ever deeper, never closed), "html-script" (one script).

#include "platform/base/MirlError.h"
#include "platform/mail/MimeMessage.h"
#include "tests/support/ProcStatus.h"
#include "workflow/HtmlText.h"
#include "workflow/MessageSave.h"

#include <QFile>
#include <QGuiApplication>

#include <cstdio>

using namespace mirl;

namespace {

const QByteArray kHead =
    "From: Big <big@example.org>\r\nTo: x@example.org\r\nSubject: big\r\nMIME-Version: 1.0\r\n";

QByteArray paragraph(qint64 n) {
    return "<p>Paragraph " + QByteArray::number(n) + " of <b>HTML</b> &amp; its markup.</p>\r\n";
}

// The HTML shapes: what comes before the bulk, a piece of it, what comes after.
struct HtmlShape {
    const char* name;
    QByteArray before;
    QByteArray (*piece)(qint64 n);
    QByteArray after;
};
const HtmlShape kHtmlShapes[] = {
    {"html-comment", "<p>Before the comment.</p><!--",
     [](qint64 n) { return "<p>Commented out, line " + QByteArray::number(n) + ".</p>\r\n"; }, ""},
    {"html-attribute", "<p>Before the image.</p><img alt=\"inlined\" src=\"data:image/png;base64,",
     [](qint64) {
         return QByteArray("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA\r\n");
     },
     "\"><p>After the image.</p>"},
    {"html-text", "<p>",
     [](qint64 n) { return "word " + QByteArray::number(n) + " of one long paragraph, "; },
     "</p><p>After the paragraph.</p>"},
    {"html-deep", "", [](qint64 n) { return "<div>level " + QByteArray::number(n) + " "; }, ""},
    {"html-script", "<p>Before the script.</p><script>",
     [](qint64 n) { return "var line" + QByteArray::number(n) + " = '<p>Scripted</p>';\r\n"; },
     "</script><p>After the script.</p>"},
};

const HtmlShape* htmlShape(const QByteArray& name) {
    for (const HtmlShape& s : kHtmlShapes)
        if (name == s.name) return &s;
    return nullptr;
}

QByteArray attachment(qint64 n) {
    return "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"a" +
           QByteArray::number(n) + ".bin\"\r\n\r\nsmall\r\n";
}

// Writes the message into `path` a block at a time; how many paragraphs,
// lines or attachments it holds.
qint64 makeMessage(const QString& path, const QByteArray& shape, qint64 bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return -1;
    qint64 count = 0;
    QByteArray block;
    const auto flush = [&] {
        f.write(block);
        block.clear();
    };
    if (shape == "html") {
        f.write(kHead +
                "Content-Type: text/html; charset=utf-8\r\n\r\n<html><head><style>p { margin: 0 }</style>"
                "</head><body>\r\n");
        while (f.size() + block.size() + 64 < bytes) {
            block += paragraph(count++);
            if (block.size() > (1 << 20)) flush();
        }
        block += "</body></html>\r\n";
    } else if (const HtmlShape* html = htmlShape(shape)) {
        f.write(kHead + "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body>" + html->before);
        while (f.size() + block.size() + html->after.size() + 128 < bytes) {
            block += html->piece(count++);
            if (block.size() > (1 << 20)) flush();
        }
        block += html->after + "</body></html>\r\n";
    } else if (shape == "msg-text") {
        f.write(kHead + "Content-Type: text/plain; charset=utf-8\r\n\r\n");
        while (f.size() + block.size() + 64 < bytes) {
            block += "Line " + QByteArray::number(count++) + " of plain text & <its> \"marks\".\r\n";
            if (block.size() > (1 << 20)) flush();
        }
    } else if (shape == "msg-attachments") {
        f.write(kHead +
                "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
                "see attached\r\n");
        while (f.size() + block.size() + 128 < bytes) {
            block += attachment(count++);
            if (block.size() > (1 << 20)) flush();
        }
        block += "--b--\r\n";
    } else {
        return -1;
    }
    flush();
    return count;
}

QByteArray utf16le(const QString& s) {
    QByteArray out;
    for (const QChar c : s) {
        out += char(c.unicode() & 0xFF);
        out += char(c.unicode() >> 8);
    }
    return out;
}

int wrong(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: mail_save_probe <folder> <shape> <bytes>\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QByteArray shape = argv[2];
    const qint64 count = makeMessage(dir + QStringLiteral("/m.eml"), shape, QByteArray(argv[3]).toLongLong());
    if (count < 0) return wrong("unknown shape, or the message cannot be written");
    const qint64 size = QFile(dir + QStringLiteral("/m.eml")).size();
    try {
        // What every save loads first: the HTML reader, the writers.
        workflow::saveMessageAs(mail::MimeMessage::parse(kHead + "Content-Type: text/html\r\n\r\n<p>warm</p>\r\n"),
                                dir + QStringLiteral("/warm.txt"), workflow::SaveFormat::Text);
        const mail::MimeMessage warm = mail::MimeMessage::parse(kHead + "\r\nup\r\n");
        workflow::saveMessageAs(warm, dir + QStringLiteral("/warm.msg"), workflow::SaveFormat::Msg);
        workflow::saveMessageAs(warm, dir + QStringLiteral("/warm.rtf"), workflow::SaveFormat::Rtf);
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1) return wrong("cannot reset the peak");
        reset.close();
        const qint64 before = test::statusBytes("VmRSS");
        QFile in(dir + QStringLiteral("/m.eml"));
        if (!in.open(QIODevice::ReadOnly)) return wrong("cannot read the message");
        const mail::MimeMessage m = mail::MimeMessage::parse(in.readAll());
        in.close();
        QString written;
        if (shape.startsWith("html")) {
            written = workflow::saveMessageChain(m, dir + QStringLiteral("/m"));
        } else {
            written = dir + QStringLiteral("/m.msg");
            workflow::saveMessageAs(m, written, workflow::SaveFormat::Msg);
        }
        const qint64 peak = test::statusBytes("VmHWM") - before;

        QFile out(written);
        if (!out.open(QIODevice::ReadOnly)) return wrong("nothing was written");
        const QByteArray file = out.readAll();
        if (htmlShape(shape)) {
            // Rich text, with what shows of the HTML; elements nested past
            // what the reader takes are refused, and the HTML is saved.
            const bool refused = shape == "html-deep" && count > workflow::kMaxHtmlDepth;
            if (!written.endsWith(QLatin1String(refused ? ".htm" : ".rtf")))
                return wrong("not saved as expected");
            const QByteArray shown = shape == "html-comment"     ? "Before the comment."
                                     : shape == "html-attribute" ? "After the image."
                                     : shape == "html-text"      ? "After the paragraph."
                                     : shape == "html-script"    ? "After the script."
                                     : refused ? "<div>level " + QByteArray::number(count - 1)
                                               : "level " + QByteArray::number(count - 1);
            if (!file.contains(shown)) return wrong("the saved file lacks what the HTML shows last");
            if (shape == "html-comment" && file.contains("Commented out"))
                return wrong("a comment was shown");
            if (shape == "html-script" && file.contains("Scripted")) return wrong("a script was shown");
        } else if (shape == "html") {
            // The last paragraph's text, as rich text, whole.
            if (!written.endsWith(QLatin1String(".rtf")) ||
                !file.contains("Paragraph " + QByteArray::number(count - 1) + " of HTML & its markup."))
                return wrong("the rich text lacks the last paragraph");
        } else {
            if (!file.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
                return wrong("no compound file was written");
            if (shape == "msg-text" &&
                !file.contains(
                    utf16le(QStringLiteral("Line %1 of plain text & <its> \"marks\".").arg(count - 1))))
                return wrong("the message file lacks the last line");
            if (shape == "msg-attachments" &&
                !file.contains(
                    utf16le(QStringLiteral("__attach_version1.0_#") +
                            QStringLiteral("%1").arg(count - 1, 8, 16, QLatin1Char('0')).toUpper())))
                return wrong("the message file lacks the last attachment");
        }
        std::printf("peak %lld of %lld\n", qlonglong(peak), qlonglong(size));
    } catch (const MirlError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
