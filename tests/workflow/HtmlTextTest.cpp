// HTML made plain text as the saves write it: what shows and how it is laid
// out in lines, the same whatever pieces the HTML comes in and whatever of
// what never shows is left out; tangled HTML converts or is refused, saying
// what was too much, in time in proportion to its size; and a save stops
// soon after its window closes.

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

// The text of `html`, read at most `piece` bytes at a time (all it asks
// for at 0), keeping `bounds` of what never shows.
QString textOf(const QByteArray& html, qsizetype piece = 0, const HtmlKeep& bounds = {}) {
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
        },
        bounds);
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
        {"a byte order mark before it, and a zero-width no-break space after an entity",
         "\xef\xbb\xbf<p>&amp;\xef\xbb\xbfx</p>", "&\ufeffx"},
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

// What never shows (comments, processing instructions, document types,
// scripts and styles, attribute values, a tag's attributes past the first,
// the rest of an end tag) is left out past a bound before the parser reads
// it: wherever such a part ends as the parser reads it, the text is the
// same as with nothing left out.
TEST(HtmlText, WhatNeverShowsIsLeftOutWithTheTextTheSame) {
    const auto many = [](const QByteArray& piece) { return piece.repeated(40); };
    const struct {
        const char* what;
        QByteArray html;
        QString text;
    } cases[] = {
        {"a comment holding tags and dashes", "<p>a</p><!--" + many("<p>no</p> - -- !> ") + "-->b", "a\nb"},
        {"a comment closed by --!>", "a<!--" + many("x") + "--!>b", "ab"},
        {"a comment whose start is no end", "a<!-->" + many("x") + "-->b", "ab"},
        {"a comment never closed", "a<!--" + many("<p>no</p>"), "a"},
        {"an attribute holding > and <!--", "<p title=\"" + many(">no<!--") + "\">a</p>b", "a\nb"},
        {"an attribute in single quotes", "<p title='" + many("\">no") + "'>a</p>", "a"},
        {"an attribute unquoted, ending at >", "<p title=" + many("no/") + ">a</p>", "a"},
        {"many attributes", "<p" + many(" a=1 b='2' c") + ">a</p>", "a"},
        {"no attribute, ending in / before >", "<script \"" + many("x") + "/y>no</script>a", "a"},
        {"no attribute, then />", "<script \"" + many("x") + "/>a", "a"},
        {"a script holding comments and near ends",
         "<script>" + many("s = '<!-- </scr' + '>'; ") + "</script>a", "a"},
        {"a style", "<style>" + many("p { color: red } ") + "</STYLE>a", "a"},
        {"a script closed by the end tag of an element around it",
         "<b><script></b>a<script>" + many("x") + "</b>", "a"},
        {"a script that end tag does not close", "<b><div><script></b>" + many("no ") + "</script>a", "a"},
        {"a script's end tag naming no open element", "<p><script></i>" + many("no ") + "</script>a", "a"},
        {"a style closed by a body tag", "<style><body>a" + many(" b"), "a" + QString(" b").repeated(40)},
        {"a processing instruction", "a<?xml " + many("<p no=\"") + ">b", "ab"},
        {"a processing instruction of a long name", "a<?" + QByteArray(300, 'n') + ">b", "ab"},
        {"a document type holding > in quotes",
         "<!DOCTYPE html PUBLIC \"" + many(">") + "\" '" + many(">") + "'>a", "a"},
        {"an end tag with more in it", "<p>a</p " + many("no ") + ">b", "a\nb"},
        {"a long name after &", "&" + QByteArray(100, 'n') + ";b",
         "&" + QString(100, QLatin1Char('n')) + ";b"},
        {"a character reference of many zeros", "&#" + many("0") + "65;&#x" + many("0") + "42;", "AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(textOf(c.html), c.text);
        for (const HtmlKeep bounds : {HtmlKeep{16, 1}, HtmlKeep{17, 2}, HtmlKeep{23, 3}})
            EXPECT_EQ(textOf(c.html, 0, bounds), c.text)
                << "keeping " << bounds.keep << " bytes, " << bounds.attributes << " attributes";
    }
}

// 2 MB of lists and tables opened and never closed read as text, and so
// do 20,000 lines of unclosed <font> and 100,000 unclosed <b> that </body>
// closes; end tags that close nothing and <body> tags, deep inside, would
// make the parser look through every open element for each, and elements
// nested past a bound would take it a pointer each: refused with a text
// that says which and how deep, once that work passes what the size
// allows. Each ends soon (times printed).
TEST(HtmlText, TangledHtmlIsMadeTextOrRefusedInTimeInProportionToItsSize) {
    constexpr qsizetype MB = 1 << 20;
    const auto repeated = [](const QByteArray& piece, qsizetype bytes) {
        return piece.repeated(bytes / piece.size());
    };
    QByteArray fonts = "<html><body>";
    for (int i = 0; i < 20000; ++i)
        fonts += "<font face=\"Arial\" size=2>line " + QByteArray::number(i) + "<br>\r\n";
    fonts += "</body></html>";
    const struct {
        const char* what;
        QByteArray html;
        const char* says; // the text's end, or the refusal's words
        bool refused;
    } cases[] = {
        {"unclosed nested lists", repeated("<ul><li>item ", 2 * MB), "\nitem", false},
        {"unclosed nested tables", repeated("<table><tr><td>cell ", 2 * MB), "\ncell", false},
        {"unclosed fonts with stray end tags, as broken mail has",
         repeated("<font face=Arial>text ", 64 << 10) + repeated("</span>", 64 << 10), "text", false},
        {"20,000 lines of unclosed fonts", fonts, "line 19998\nline 19999\n", false},
        {"100,000 unclosed bold", "<html><body>" + QByteArray("<b>").repeated(100000) + "bold</body></html>",
         "bold", false},
        {"end tags that close nothing, deep inside", repeated("<div>x", MB) + repeated("</span>", MB),
         "end tags that close nothing, inside 174,764 open elements", true},
        {"end tags of elements buried deep",
         "<html><body><b>" + repeated("<div>x", MB) + repeated("</b>", MB),
         "end tags of elements buried under others, inside 174,765 open elements", true},
        {"body tags deep inside", repeated("<div>x", MB) + repeated("<body>", MB),
         "<body> tags, inside 174,764 open elements", true},
        {"elements nested past the bound", QByteArray("<b>").repeated(kMaxHtmlDepth + 1),
         "its elements are nested more than 1,000,000 deep", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QElapsedTimer clock;
        clock.start();
        QString made;
        long error = 0;
        QString said;
        try {
            made = textOf(c.html);
        } catch (const MirlError& e) {
            error = e.number();
            said = e.description();
        }
        std::cout << c.what << ": " << c.html.size() / double(MB) << " MB of HTML "
                  << (error ? "refused" : "made text") << " in " << clock.elapsed() << " ms" << std::endl;
        EXPECT_EQ(error, c.refused ? workflow::err::HtmlTooTangled : 0) << said.toStdString();
        if (c.refused) {
            EXPECT_TRUE(
                said.startsWith(QLatin1String("The message's HTML is too tangled to be made plain text: ")));
            EXPECT_TRUE(said.contains(QLatin1String(c.says))) << said.toStdString();
        } else {
            EXPECT_TRUE(made.endsWith(QLatin1String(c.says))) << made.right(40).toStdString();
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
