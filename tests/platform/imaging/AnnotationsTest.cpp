/*
 * Tests page annotations: their text form and the versions it refuses, font points to pixels,
 * groups kept with their pages through page edits, saves and copies, a tag from a later version
 * kept as stored, marks turned and flipped with the page, and burning marks into the pixels. The
 * helpers build marks and a seeded sample, and changed() compares pixels after pixels() has put
 * both images into one format.
 */
#include "ImagingTestUtil.h"

#include "platform/base/MirlError.h"
#include "platform/imaging/Annotations.h"
#include "platform/imaging/TiffFile.h"
#include "tests/support/TestEnv.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace mirl::imaging;
using namespace mirl::imaging::test;

namespace {

// Stroke and fill get the same colour; a caller wanting another fill, like the note below, sets
// fillColor afterwards.
Mark rectMark(MarkKind kind, QRect r, QColor colour) {
    Mark m;
    m.kind = kind;
    m.rect = r;
    m.color = colour;
    m.fillColor = colour;
    return m;
}

Mark textMark(const QString& text, QRect r) {
    Mark m;
    m.kind = MarkKind::Text;
    m.rect = r;
    m.text = text;
    m.font.pointSize = 16;
    m.font.bold = true;
    return m;
}

// The seed moves the hollow rect and the last freehand point and changes the note text, so samples
// of different seeds compare unequal. Both add calls with "[Untitled]" go into one group, so a
// sample has two groups.
PageAnnotations sample(int seed) {
    PageAnnotations a;
    a.add("[Untitled]", rectMark(MarkKind::HollowRect, QRect(seed, 2, 30, 20), Qt::red));
    Mark line;
    line.kind = MarkKind::Freehand;
    line.points = {QPoint(1, 1), QPoint(5, 9), QPoint(seed, 3)};
    line.lineWidth = 3;
    a.add("[Untitled]", line);
    a.add("Review", textMark("note " + QString::number(seed), QRect(10, 40, 0, 0)));
    return a;
}

// Every pixel that differs between two images of one size.
QList<QPoint> changed(const QImage& a, const QImage& b) {
    // Walks a's size only, so b must be at least as large; the RGB32 conversion makes a Mono page
    // and its copy compare equal whatever their colour tables.
    QList<QPoint> out;
    const QImage pa = pixels(a), pb = pixels(b);
    for (int y = 0; y < pa.height(); ++y)
        for (int x = 0; x < pa.width(); ++x)
            if (pa.pixel(x, y) != pb.pixel(x, y)) out.append(QPoint(x, y));
    return out;
}

} // namespace

TEST(Annotations, SerialiseEveryKindAndRejectUnknownVersions) {
    PageAnnotations a = sample(4);
    Mark note = rectMark(MarkKind::Note, QRect(3, 4, 50, 30), Qt::black);
    note.fillColor = QColor(255, 255, 180);
    note.text = QString::fromUtf8("größer \"quoted\"\nsecond line");
    note.font = MarkFont{"DejaVu Sans", 8.5, false, true, true, true};
    a.add("Notes", note);
    a.add("Notes", rectMark(MarkKind::FilledRect, QRect(0, 0, 5, 5), QColor(0, 0, 255, 128)));
    a.add("Notes", rectMark(MarkKind::Highlighter, QRect(9, 9, 5, 5), Qt::yellow));
    Mark line;
    line.kind = MarkKind::Line;
    line.points = {QPoint(0, 0), QPoint(7, 7)};
    a.add("Notes", line);
    // Group 1 is "Review" and its mark 0 is the text mark; a non-zero angle checks that textAngle
    // survives the round trip.
    a.groups[1].marks[0].textAngle = 270;

    EXPECT_EQ(PageAnnotations::deserialize(a.serialize()), a);
    EXPECT_EQ(a.groupCount(), 3);
    EXPECT_EQ(a.groupName(2), "Notes");
    // "review" finds the group named "Review": group names match without regard to case.
    EXPECT_EQ(a.indexOf("review"), 1);
    EXPECT_TRUE(PageAnnotations().isEmpty());

    // Version 2, no version, text that is not JSON, and an unknown mark kind: each must throw
    // MirlError rather than yield partial annotations.
    for (const char* bad :
         {"{\"version\":2,\"groups\":[]}", "{\"groups\":[]}", "not json",
          "{\"version\":1,\"groups\":[{\"name\":\"x\",\"marks\":[{\"kind\":\"blob\"}]}]}"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(PageAnnotations::deserialize(bad), mirl::MirlError);
    }
}

TEST(Annotations, FontPointsBecomePixelsAtNinetySixPerSeventyTwo) {
    // pixelSize rounds points * 96 / 72: 8 gives 10.67, so 11; 16 gives 21.33, so 21. The 0.1 case
    // shows a size never goes below one pixel.
    const std::pair<double, int> cases[] = {{8, 11}, {12, 16}, {16, 21}, {72, 96}, {0.1, 1}};
    for (auto [points, px] : cases) {
        MarkFont f;
        f.pointSize = points;
        EXPECT_EQ(f.pixelSize(), px) << points;
    }
}

TEST(Annotations, GroupsTravelWithTheirPagesThroughSaveAndEdits) {
    const QString dir = mirl::test::freshDir();
    writeBilevelFile(dir + "/doc.tif", {1, 2, 3, 4});
    writeBilevelFile(dir + "/ins.tif", {5});
    {
        TiffFile doc(dir + "/doc.tif");
        doc.setAnnotations(2, sample(2));
        doc.setAnnotations(4, sample(4));
        doc.save();
    }
    TiffFile doc(dir + "/doc.tif");
    EXPECT_EQ(doc.annotations(2), sample(2));
    EXPECT_TRUE(doc.annotations(1).isEmpty());
    // These strips were written by libtiff in 32-row strips; finding them unchanged on the copy's
    // page 3 shows the page was carried over, not coded again.
    const auto page4Strips = strips(doc, 4);

    // Trace: pages of seeds 1 2 3 4 with marks on 2 and 4 end as 5 3 4 2, so seed 4's marks land
    // on page 3 and seed 2's on page 4.
    doc.movePage(2, 4);                             // 1 3 4 2
    doc.insertPages(1, TiffFile(dir + "/ins.tif")); // 5 1 3 4 2
    doc.deletePages(2);                             // 5 3 4 2
    doc.save();

    // A copy into another file carries them too.
    TiffFile copy;
    // appendPages into an empty TiffFile, then saveAs, checks that marks travel on a copy into
    // another file and not only within one file.
    copy.appendPages(TiffFile(dir + "/doc.tif"));
    copy.saveAs(dir + "/copy.tif");
    TiffFile back(dir + "/copy.tif");
    ASSERT_EQ(back.pageCount(), 4);
    EXPECT_EQ(pixels(back.readPage(3)), pixels(bilevelPage(4)));
    EXPECT_EQ(back.annotations(3), sample(4));
    EXPECT_EQ(back.annotations(4), sample(2));
    EXPECT_TRUE(back.annotations(1).isEmpty());
    EXPECT_TRUE(back.annotations(2).isEmpty());
    // Marks stored in the page's directory do not touch its coded pixels.
    EXPECT_EQ(strips(back, 3), page4Strips);

    // Removing the last group removes the tag.
    PageAnnotations a = back.annotations(4);
    // "[untitled]" removes "[Untitled]"; a second removal of the same group returns false.
    EXPECT_TRUE(a.removeGroup("[untitled]"));
    EXPECT_TRUE(a.removeGroup("Review"));
    EXPECT_FALSE(a.removeGroup("Review"));
    back.setAnnotations(4, a);
    back.save();
    EXPECT_TRUE(TiffFile(dir + "/copy.tif").annotations(4).isEmpty());
}

TEST(Annotations, UnreadableTagIsKeptAsStored) {
    const QString dir = mirl::test::freshDir();
    writeBilevelFile(dir + "/doc.tif", {1, 2});
    // A tag from a later version: the stored bytes patched in place.
    {
        TiffFile doc(dir + "/doc.tif");
        doc.setAnnotations(1, sample(1));
        doc.save();
        QByteArray bytes = fileBytes(dir + "/doc.tif");
        // In "version":1 the digit sits 10 characters after the opening quote; putting '9' there
        // keeps the length, so every offset in the file stays valid.
        const int at = int(bytes.indexOf("\"version\":1"));
        ASSERT_GT(at, 0);
        bytes[at + 10] = '9';
        QFile f(dir + "/doc.tif");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    TiffFile doc(dir + "/doc.tif");
    // Reading the later-version tag throws, yet after deleting page 2 and saving, the tag is still
    // written back byte for byte.
    EXPECT_THROW(doc.annotations(1), mirl::MirlError);
    doc.deletePages(2);
    doc.save();
    EXPECT_TRUE(fileBytes(dir + "/doc.tif").contains("\"version\":9"));
}

TEST(Annotations, TurningThePageTurnsTheMarks) {
    PageAnnotations a;
    a.add("g", rectMark(MarkKind::FilledRect, QRect(10, 5, 20, 8), Qt::black));
    const QSize page(100, 50);
    PageAnnotations r = a;
    r.rotate(90, page);
    // A quarter turn on a 100 x 50 page: x becomes 50 - 5 - 8 = 37, y becomes the old x, 10, and
    // width and height swap.
    EXPECT_EQ(r.groups[0].marks[0].rect, QRect(37, 10, 8, 20));
    // The second quarter turn takes the transposed size because the page is now 50 x 100; with the
    // half turn the total is 360 degrees, which must give back the original marks.
    r.rotate(90, page.transposed());
    r.rotate(180, page);
    EXPECT_EQ(r, a);
    PageAnnotations f = a;
    f.flip(Qt::Horizontal, page);
    // Horizontal flip: x becomes 100 - 10 - 20 = 70. Vertical flip below: y becomes 50 - 5 - 8 =
    // 37.
    EXPECT_EQ(f.groups[0].marks[0].rect, QRect(70, 5, 20, 8));
    f.flip(Qt::Horizontal, page);
    f.flip(Qt::Vertical, page);
    EXPECT_EQ(f.groups[0].marks[0].rect, QRect(10, 37, 20, 8));

    // Burning after a turn gives the turned burn.
    const QString path = mirl::test::freshDir() + "/doc.tif";
    writeBilevelFile(path, {3});
    PageAnnotations marks;
    marks.add("g", rectMark(MarkKind::FilledRect, QRect(10, 5, 20, 8), Qt::black));
    marks.add("g", rectMark(MarkKind::HollowRect, QRect(40, 30, 25, 40), Qt::black));
    TiffFile doc(path);
    doc.setAnnotations(1, marks);
    // Burned on the unturned page as the expected result; burnIn after rotatePage must equal that
    // result turned 270 degrees, so the stored marks turn with the page.
    const QImage burnedFlat = burnMarks(doc.readPage(1), marks.groups[0].marks);
    doc.rotatePage(1, 270);
    doc.burnIn(1);
    EXPECT_EQ(pixels(doc.readPage(1)), pixels(burnedFlat).transformed(QTransform().rotate(270)));
}

TEST(Annotations, BurnInChangesExactlyThePixelsUnderTheMarks) {
    struct Case {
        const char* name;
        QImage page;
        int compression;
        // Bilevel shows blue as black, and gray shows it as Qt's own gray conversion of pure blue.
        QRgb ringColour; // the hollow blue rect as the page shows it
    };
    QImage gray = colourPage(5, 120, 90).convertToFormat(QImage::Format_Grayscale8);
    QImage blue(1, 1, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    const QRgb grayBlue = blue.convertToFormat(QImage::Format_Grayscale8).pixel(0, 0);
    const Case cases[] = {
        {"bilevel", bilevelPage(6), compression::CcittG4, qRgb(0, 0, 0)},
        {"gray", gray, compression::Lzw, grayBlue},
        {"colour", colourPage(5, 120, 90), compression::Lzw, qRgb(0, 0, 255)},
    };
    const QRect filled(10, 10, 20, 15), ring(50, 20, 30, 30), lit(85, 60, 30, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = mirl::test::freshDir() + "/page.tif";
        TiffFile doc;
        doc.appendImage(c.page);
        PageAnnotations a;
        a.add("Marks", rectMark(MarkKind::FilledRect, filled, Qt::black));
        Mark hollow = rectMark(MarkKind::HollowRect, ring, Qt::blue);
        hollow.lineWidth = 2;
        a.add("Marks", hollow);
        a.add("Marks", rectMark(MarkKind::Highlighter, lit, Qt::yellow));
        // The text mark goes into a second group, "Later", so the burn of "marks" below, matched
        // without regard to case, must leave this group stored as a mark.
        a.add("Later", textMark("Kept", QRect(5, 60, 60, 25)));
        doc.setAnnotations(1, a);
        doc.saveAs(path);

        TiffFile f(path);
        const QImage before = f.readPage(1);
        f.burnIn(1, "marks");
        f.save();
        TiffFile again(path);
        const QImage after = again.readPage(1);
        EXPECT_EQ(after.format(), before.format());
        // Burning keeps the page's compression and resolution: G4 for bilevel, LZW otherwise.
        EXPECT_EQ(again.pageInfo(1).compression, c.compression);
        EXPECT_EQ(again.pageInfo(1).xDpi, f.pageInfo(1).xDpi);
        // The burned group is gone, the other stays a mark.
        ASSERT_EQ(again.annotations(1).groupCount(), 1);
        EXPECT_EQ(again.annotations(1).groupName(0), "Later");

        // With lineWidth 2 the ring is the 2-pixel band between ring and inner; any changed pixel
        // must lie in the filled rect, that band, or the highlighter rect.
        const QRect inner = ring.adjusted(2, 2, -2, -2);
        for (const QPoint& p : changed(before, after))
            EXPECT_TRUE(filled.contains(p) || (ring.contains(p) && !inner.contains(p)) || lit.contains(p))
                << p.x() << "," << p.y();
        const QImage px = pixels(after);
        for (int y = 0; y < px.height(); ++y)
            for (int x = 0; x < px.width(); ++x) {
                const QPoint p(x, y);
                if (filled.contains(p)) {
                    ASSERT_EQ(px.pixel(p), qRgb(0, 0, 0));
                } else if (ring.contains(p) && !inner.contains(p)) {
                    ASSERT_EQ(px.pixel(p), c.ringColour);
                }
            }
        // The highlighter keeps what is under it readable: black stays black.
        const QImage pb = pixels(before);
        // Only pixels that were black before are checked; other pixels under the highlighter may
        // change colour.
        for (int y = lit.top(); y <= lit.bottom(); ++y)
            for (int x = lit.left(); x <= lit.right(); ++x)
                if (pb.pixel(x, y) == qRgb(0, 0, 0)) {
                    ASSERT_EQ(px.pixel(x, y), qRgb(0, 0, 0));
                }

        // Burning the rest paints the text inside its box.
        again.burnIn(1);
        EXPECT_TRUE(again.annotations(1).isEmpty());
        const QList<QPoint> text = changed(after, again.readPage(1));
        EXPECT_FALSE(text.isEmpty());
        for (const QPoint& p : text)
            EXPECT_TRUE(QRect(5, 60, 60, 25).contains(p)) << p.x() << "," << p.y();
    }
}

TEST(Annotations, BilevelBurnInIsNotAntialiased) {
    QImage page = bilevelPage(0, 200, 100);
    page.fill(0);
    Mark line;
    line.kind = MarkKind::Line;
    line.points = {QPoint(3, 4), QPoint(190, 77)};
    line.lineWidth = 3;
    Mark text = textMark("Slanted text 123", QRect(5, 50, 190, 40));
    // A zero angle keeps the text horizontal, so any gray edge would come from antialiasing and
    // not from rotation.
    text.textAngle = 0;
    const QImage burned = burnMarks(page, {line, text});
    ASSERT_EQ(burned.format(), QImage::Format_Mono);

    // Painted the same way on a colour canvas: only pure black or white,
    // and the bilevel result matches pixel for pixel.
    QImage canvas(page.size(), QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        // The line and text are painted onto an RGB32 canvas; any pixel other than pure black or
        // white would mean antialiasing.
        QPainter p(&canvas);
        paintMark(p, line, false);
        paintMark(p, text, false);
    }
    int black = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            const QRgb c = canvas.pixel(x, y);
            ASSERT_TRUE(c == qRgb(0, 0, 0) || c == qRgb(255, 255, 255)) << x << "," << y;
            black += c == qRgb(0, 0, 0);
        }
    // Without at least one black pixel, the checks above would pass on a canvas where nothing was
    // drawn.
    EXPECT_GT(black, 0);
    EXPECT_EQ(pixels(burned), canvas);
}
