// HTML made plain text as the saves write it: what shows and how it is laid
// out in lines, the same whatever pieces the HTML comes in; tangled HTML
// converts or is refused in time in proportion to its size; and a save
// stops soon after its window closes.

#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/base/PeerAction.h"
#include "platform/mail/MimeMessage.h"
#include "workflow/HtmlText.h"
#include "workflow/MessageSave.h"

#include <QElapsedTimer>

#include <cstring>

#include <gtest/gtest.h>

#include <iostream>

using namespace mirl;
using namespace mirl::workflow;

namespace {

// The text of `html`, read at most `piece` bytes at a time (all it asks for at 0).
QString textOf(const QByteArray& html, qsizetype piece = 0) {
    QString out;
    qsizetype at = 0;
    htmlToText(
        [&](char* into, qsizetype max) {
            const qsizetype n = std::min({max, piece > 0 ? piece : max, html.size() - at});
            std::memcpy(into, html.constData() + at, size_t(n));
            at += n;
            return n;
        },
        [&](const QString& s) {
            out += s;
            return true;
        });
    return out;
}

TEST(HtmlText, ShowsTheBodysTextInLinesAsAMailProgramDoes) {
    const struct {
        const char* what;
        QByteArray html;
        QString text;
    } cases[] = {
        {"blocks", "<p>One <b>bold</b>\r\n  word.</p><p>Two</p><div>Three</div>", "One bold word.\nTwo\nThree"},
        {"line breaks", "a<br>b<br/><br>c<p>d</p><br>e", "a\nb\n\nc\nd\n\ne"},
        {"head, title, script, style, comment",
         "<html><head><title>T</title><style>p{x:1}</style></head><body><script>var a='<p>no</p>';</script>"
         "<!-- <p>hidden</p> -->shown</body></html>",
         "shown"},
        {"pre keeps its blanks and lines", "<p>x</p><pre>  two  blanks\r\n\tand a tab\n</pre>y",
         "x\n  two  blanks\n\tand a tab\ny"},
        {"entities and a no-break space", "A &amp; B &lt;c&gt; &eacute;t&eacute;&nbsp;&nbsp;x", "A & B <c> \u00e9t\u00e9  x"},
        {"table cells by tabs, rows by lines",
         "<table><tr><td>a</td><td>b</td></tr><tr><th>c</th><td></td><td>d</td></tr></table>after",
         "a\tb\nc\td\nafter"},
        {"lists", "<ul><li>one<li>two</ul><ol><li>three</li></ol>", "one\ntwo\nthree"},
        {"a character set it declares is not the text's",
         "<meta charset=\"iso-8859-1\"><p>\xc3\xa9t\xc3\xa9</p>", "\u00e9t\u00e9"},
        {"bytes that are no UTF-8, and a NUL", QByteArray("a\xff\xfe b\0c", 8), "a\ufffd\ufffd bc"},
        {"nothing", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(textOf(c.html), c.text);
    }
}

// However the HTML comes in (a character, a tag, an entity, a style cut
// between two reads), the text reads the same.
TEST(HtmlText, AnyPiecesReadAsTheWhole) {
    QByteArray html = "<html><head><style>p { margin: 0 }</style></head><body>";
    for (int i = 0; i < 20000; ++i) {
        html += "<p>Paragraph " + QByteArray::number(i) + " of <b>HTML</b> &amp; caf\xc3\xa9 \xe2\x82\xac</p>\r\n";
        if (i % 1000 == 999)
            html += "<style>p { color: red } /* <p>not text</p> */</style><script>var s = '<p>no text</p>';</script>"
                    "<!-- <p>a comment</p> -->";
    }
    html += "<pre>  kept   as  written\n</pre><table><tr><td>cell</td><td>next</td></tr></table></body></html>";
    ASSERT_GT(html.size(), 1 << 20);
    const QString whole = textOf(html);
    EXPECT_TRUE(whole.contains(QStringLiteral("\nParagraph 19999 of HTML & caf\u00e9 \u20ac\n")));
    EXPECT_TRUE(whole.contains(QStringLiteral("  kept   as  written\n")));
    EXPECT_FALSE(whole.contains(QStringLiteral("text")) || whole.contains(QStringLiteral("comment")));
    for (const qsizetype piece : {1, 7, 4096})
        EXPECT_TRUE(textOf(html, piece) == whole) << piece << "-byte pieces";
    // A save's pieces of it make the whole.
    mail::MimeMessage m = mail::MimeMessage::parse("Subject: html\r\n\r\nx\r\n");
    m.textPart = QByteArray();
    m.htmlPart = html;
    QString pieced;
    int pieces = 0;
    forEachPlainPiece(m, [&](const QString& piece) {
        pieced += piece;
        ++pieces;
        return true;
    });
    EXPECT_GT(pieces, 1);
    EXPECT_TRUE(pieced == whole);
}

// 2 MB of lists and tables opened and never closed read as text; end tags
// that close nothing, deep inside, would make the parser look through every
// open element for each: refused with a text that says why, once that work
// passes what the size allows. Both end soon (times printed); mail of broken
// but usual nesting reads whole.
TEST(HtmlText, TangledHtmlIsMadeTextOrRefusedInTimeInProportionToItsSize) {
    constexpr qsizetype MB = 1 << 20;
    const auto repeated = [](const QByteArray& piece, qsizetype bytes) { return piece.repeated(bytes / piece.size()); };
    const struct {
        const char* what;
        QByteArray html;
        bool refused;
    } cases[] = {
        {"unclosed nested lists", repeated("<ul><li>item ", 2 * MB), false},
        {"unclosed nested tables", repeated("<table><tr><td>cell ", 2 * MB), false},
        {"unclosed fonts with stray end tags, as broken mail has",
         repeated("<font face=Arial>text ", 64 << 10) + repeated("</span>", 64 << 10), false},
        {"end tags that close nothing, deep inside", repeated("<div>x", MB) + repeated("</span>", MB), true},
        {"body tags deep inside", repeated("<div>x", MB) + repeated("<body>", MB), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QElapsedTimer clock;
        clock.start();
        qsizetype made = 0;
        long error = 0;
        try {
            made = textOf(c.html).size();
        } catch (const MirlError& e) {
            error = e.number();
            EXPECT_TRUE(e.description().contains(QLatin1String("too tangled"))) << e.description().toStdString();
        }
        std::cout << c.what << ": " << c.html.size() / double(MB) << " MB of HTML "
                  << (error ? "refused" : "made text") << " in " << clock.elapsed() << " ms" << std::endl;
        EXPECT_EQ(error, c.refused ? workflow::err::HtmlTooTangled : 0);
        if (!c.refused) {
            EXPECT_GT(made, 0);
        }
    }
}

// The saves look at their action as they go: cancelled (the window
// closed), the making of text stops at the next piece, with no format tried
// after it.
TEST(HtmlText, ASaveStopsSoonAfterItsWindowCloses) {
    constexpr qsizetype MB = 1 << 20;
    for (const bool html : {true, false}) {
        SCOPED_TRACE(html ? "HTML" : "plain text");
        mail::MimeMessage m = mail::MimeMessage::parse("Subject: long\r\n\r\nx\r\n");
        if (html) {
            m.textPart = QByteArray();
            m.htmlPart = QByteArray("<ul><li>item ").repeated(8 * MB / 13);
        } else {
            m.textPart = QByteArray("A line of text.\r\n").repeated(8 * MB / 17);
        }
        PeerAction action;
        const PeerAction::Scope scope(action);
        int after = 0;
        long error = 0;
        try {
            forEachPlainPiece(m, [&](const QString&) {
                if (action.cancelled()) ++after;
                action.cancel();
                return true;
            });
        } catch (const MirlError& e) {
            error = e.number();
        }
        EXPECT_EQ(error, mirl::err::DialogCancelled);
        EXPECT_LE(after, 1) << "pieces made after the cancel";
    }
}

} // namespace
