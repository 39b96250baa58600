// The page viewer on real TIFF files, driven headless.

#include "TestPages.h"

#include "platform/base/MirlError.h"
#include "platform/imageview/AnnotationPalette.h"
#include "platform/imageview/PageView.h"
#include "platform/imaging/PagePosition.h"
#include "platform/imaging/TiffFile.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "tests/support/User.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace mirl;
using imageview::PageView;
using imaging::Mark;
using imaging::MarkKind;

namespace {

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}


class PageViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(500, 400);
        view.show();
        QCoreApplication::processEvents();
    }
    QString file(const QList<int>& ids, const QString& name = QStringLiteral("p.tif")) {
        const QString path = dir + QLatin1Char('/') + name;
        test::writePages(path, ids);
        return path;
    }
    QPoint at(double x, double y) const { return view.toViewport(QPointF(x, y)).toPoint(); }
    // A filled box drawn with the mouse over the image rectangle `r`.
    void drawBox(const QRect& r) {
        view.setTool(PageView::FilledRectTool);
        test::user::drawWithMouse(view.viewport(), at(r.left(), r.top()), at(r.right() + 1, r.bottom() + 1));
    }

    QString dir = test::freshDir(QStringLiteral("view"));
    imaging::PageDocument doc;
    PageView view{doc};
};

} // namespace

TEST_F(PageViewTest, DisplaysTheCurrentPageOfTheFileAsItIsOnDisk) {
    const QString path = file({1, 2, 3});
    EXPECT_FALSE(doc.isOpen());
    EXPECT_EQ(doc.fileType(), 0);
    doc.setImage(path);
    EXPECT_FALSE(doc.isOpen()) << "setting the file reads nothing";
    doc.setPage(2);
    doc.open();
    EXPECT_TRUE(doc.isOpen());
    EXPECT_EQ(doc.fileType(), imaging::kFileTypeTiff);
    EXPECT_EQ(doc.pageCount(), 3);
    EXPECT_EQ(doc.page(), 2);
    EXPECT_EQ(view.imageWidth(), 102);
    EXPECT_EQ(view.imageHeight(), 150);

    // The file changes on disk: display shows it as it is now.
    test::writePages(path, {7, 8});
    doc.setPage(3);
    doc.open();
    EXPECT_EQ(doc.pageCount(), 2);
    EXPECT_EQ(doc.page(), 2) << "a page past the end shows the last";
    EXPECT_EQ(view.imageWidth(), 108);

    doc.close();
    EXPECT_FALSE(doc.isOpen());
    EXPECT_EQ(doc.image(), path);
    doc.setImage(QString());
    EXPECT_TRUE(doc.image().isEmpty());

    doc.setImage(dir + QStringLiteral("/missing.tif"));
    try {
        doc.open();
        FAIL() << "a missing file must not display";
    } catch (const MirlError& e) {
        EXPECT_EQ(e.number(), mirl::err::FileNotFound);
    }
    EXPECT_THROW(doc.setPage(0), MirlError);
}

// Given a position, the viewer keeps no page number of its own: a page asked
// for, a page past the end and the page found again after another window's
// save are all asked of the position, the viewer draws the page it names,
// and a move it refuses is not made.
TEST_F(PageViewTest, ThePageLivesInItsPositionWhichDecidesEveryMove) {
    struct Position final : imaging::PagePosition {
        int page() const override { return at; }
        void movePage(int page) override {
            if (!refusing) at = page;
        }
        int at = 1;
        bool refusing = false;
    } position;
    const QString path = file({1, 2, 3, 4});
    doc.setPagePosition(&position);
    doc.setImage(path);
    doc.setPage(3);
    EXPECT_EQ(position.at, 3);
    doc.open();
    EXPECT_EQ(view.imageWidth(), 103);

    position.at = 2; // moved by its owner: drawn at the next display
    doc.open();
    EXPECT_EQ(view.imageWidth(), 102);
    doc.setPage(9);
    doc.open();
    EXPECT_EQ(position.at, 4) << "past the end: the last page";
    EXPECT_EQ(view.imageWidth(), 104);

    {
        imaging::TiffFile other(path);
        other.deletePages(1);
        other.save();
    }
    test::user::click(view.viewport());
    EXPECT_EQ(position.at, 3) << "the page shown, moved up by the other save";
    EXPECT_EQ(view.imageWidth(), 104);

    position.refusing = true;
    doc.setPage(1);
    doc.open();
    EXPECT_EQ(doc.page(), 3);
    EXPECT_EQ(view.imageWidth(), 104);

    // On its own again, the viewer stays where it was.
    doc.setPagePosition(nullptr);
    position.at = 1;
    EXPECT_EQ(doc.page(), 3);
}

TEST_F(PageViewTest, FitsTheWholePageItsWidthItsHeightOrItsActualSize) {
    const QString tall = dir + QStringLiteral("/tall.tif");
    test::writePages(tall, {300}, 1200); // 400 x 1200
    doc.setImage(tall);
    doc.open();
    const QSize vp = view.viewport()->size();
    auto shown = [&] { return QSizeF(400 * view.zoom() / 100.0, 1200 * view.zoom() / 100.0); };

    view.fitTo(imaging::FitBest);
    EXPECT_LE(shown().width(), vp.width() + 0.5);
    EXPECT_NEAR(shown().height(), view.viewport()->height(), 1.0) << "a tall page is fitted by its height";
    EXPECT_EQ(view.fitMode(), imaging::FitBest);

    view.fitTo(imaging::FitWidth);
    QCoreApplication::processEvents(); // the scroll bar takes its place
    EXPECT_NEAR(shown().width(), view.viewport()->width(), 1.0);
    EXPECT_GT(view.verticalScrollBar()->maximum(), 0) << "the rest of the page is scrolled to";

    view.fitTo(imaging::FitHeight);
    EXPECT_NEAR(shown().height(), view.viewport()->height(), 1.0);

    view.fitTo(imaging::FitActualSize);
    EXPECT_FLOAT_EQ(view.zoom(), 100);
    const QPointF p = view.toViewport(QPointF(10, 20)) - view.toViewport(QPointF(0, 0));
    EXPECT_EQ(p, QPointF(10, 20)) << "one image pixel is one screen pixel";

    view.setZoom(250);
    EXPECT_EQ(view.fitMode(), -1);
    EXPECT_FLOAT_EQ(view.zoom(), 250);
    view.setZoom(99999);
    EXPECT_FLOAT_EQ(view.zoom(), 6553);
    EXPECT_THROW(view.fitTo(4), MirlError);

    // A fit follows the pane's size.
    view.fitTo(imaging::FitWidth);
    const float before = view.zoom();
    view.resize(300, 400);
    QCoreApplication::processEvents();
    EXPECT_LT(view.zoom(), before);

    view.zoomToRect(QRect(0, 0, 40, 30));
    EXPECT_GT(view.zoom(), 500) << "a small rectangle fills the pane";
}

TEST_F(PageViewTest, UnsavedMarksLiveUntilDisplayReadsTheFileAgain) {
    const QString path = file({1, 2});
    doc.setImage(path);
    doc.open();
    QSignalSpy modified(&doc, &imaging::PageDocument::modifiedChanged);

    drawBox(QRect(5, 5, 20, 10));
    EXPECT_TRUE(doc.isModified());
    ASSERT_EQ(doc.annotationGroupCount(), 1);
    EXPECT_EQ(doc.annotationGroup(0), QStringLiteral("[Untitled]"));
    EXPECT_EQ(modified.count(), 1);

    doc.open();
    EXPECT_FALSE(doc.isModified());
    EXPECT_EQ(doc.annotationGroupCount(), 0) << "display drops marks that were never saved";

    view.setAnnotationGroupName(QStringLiteral("Review"));
    drawBox(QRect(5, 5, 20, 10));
    doc.save();
    EXPECT_FALSE(doc.isModified());
    imaging::PageDocument otherDoc;
    PageView other(otherDoc);
    otherDoc.setImage(path);
    otherDoc.open();
    ASSERT_EQ(otherDoc.annotationGroupCount(), 1);
    EXPECT_EQ(otherDoc.annotationGroup(0), QStringLiteral("Review"));
    EXPECT_EQ(otherDoc.pageCount(), 2) << "saving a page keeps the other pages";

    // Deleting the group changes what is shown, not the file, until it is saved.
    const QByteArray stored = bytesOf(path);
    otherDoc.deleteAnnotationGroup(QStringLiteral("review"));
    EXPECT_TRUE(otherDoc.isModified());
    EXPECT_EQ(otherDoc.annotationGroupCount(), 0);
    EXPECT_EQ(bytesOf(path), stored);
}

TEST_F(PageViewTest, MarksAreDrawnSelectedAndDeletedInImagePixels) {
    doc.setImage(file({200}));
    doc.open();
    view.setZoom(200); // screen pixels are not image pixels
    QCoreApplication::processEvents(); // the scroll bars take their place
    view.centreOn(QPointF(0, 0));      // scrolled to the page's top left
    QSignalSpy finished(&view, &PageView::markFinished);

    view.setTool(PageView::FilledRectTool);
    QWidget* vp = view.viewport();
    test::user::drawWithMouse(vp, at(10, 10), at(60, 40));
    ASSERT_EQ(doc.marks().groupCount(), 1);
    const Mark m = doc.marks().groups[0].marks.value(0);
    EXPECT_EQ(m.kind, MarkKind::FilledRect);
    EXPECT_EQ(m.rect, QRect(10, 10, 50, 30));
    EXPECT_EQ(finished.count(), 1);

    // A click without a drag draws nothing.
    test::user::click(vp, at(150, 100));
    EXPECT_EQ(doc.marks().groups[0].marks.size(), 1);

    // Text asks for its words; a cancel draws nothing.
    {
        test::ScriptedPrompt prompt;
        prompt.answerInput(QStringLiteral("Checked"));
        prompt.answerInput(QString(), false);
        view.setTool(PageView::TextTool);
        test::user::drawWithMouse(vp, at(20, 60), at(120, 90));
        test::user::drawWithMouse(vp, at(20, 100), at(120, 120));
    }
    ASSERT_EQ(doc.marks().groups[0].marks.size(), 2);
    EXPECT_EQ(doc.marks().groups[0].marks[1].text, QStringLiteral("Checked"));

    view.setTool(PageView::SelectTool);
    test::user::click(vp, at(30, 20));
    EXPECT_TRUE(view.hasSelectedMarks());
    test::user::press(&view, Qt::Key_Delete);
    ASSERT_EQ(doc.marks().groupCount(), 1);
    EXPECT_EQ(doc.marks().groups[0].marks.size(), 1);
    EXPECT_EQ(doc.marks().groups[0].marks[0].kind, MarkKind::Text);

    // A drag on the page with the select tool is a selection rectangle.
    QSignalSpy rect(&view, &PageView::selectionRectDrawn);
    test::user::drawWithMouse(vp, at(5, 50), at(140, 140));
    ASSERT_EQ(rect.count(), 1);
    EXPECT_EQ(rect.at(0).at(0).toRect(), QRect(5, 50, 135, 90));
    EXPECT_TRUE(view.hasSelectedMarks()) << "the text mark lies inside it";
    view.deleteSelectedMarks();
    EXPECT_EQ(doc.annotationGroupCount(), 0) << "a group without marks goes";
}

TEST_F(PageViewTest, TurnsBurnsAndSavesThePage) {
    const QString path = file({200}); // 300 x 150
    doc.setImage(path);
    doc.open();
    doc.rotate(90);
    EXPECT_EQ(view.imageWidth(), 150);
    EXPECT_EQ(view.imageHeight(), 300);
    EXPECT_TRUE(doc.isModified());
    doc.open();
    EXPECT_EQ(view.imageWidth(), 300) << "a turn not saved is dropped";

    doc.rotate(270);
    doc.save();
    EXPECT_EQ(imaging::TiffFile(path).pageInfo(1).width, 150);
    EXPECT_EQ(imaging::TiffFile(path).pageInfo(1).compression, imaging::compression::CcittG4);

    test::writePages(path, {200});
    doc.open();
    const QImage before = imaging::TiffFile(path).readPage(1);
    doc.rotate(180);
    doc.save();
    const QImage after = imaging::TiffFile(path).readPage(1);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.pixelIndex(299 - 22, 149 - 125), before.pixelIndex(22, 125)) << "upside down";
    EXPECT_EQ(after.pixelIndex(299 - 22, 149 - 125), 1);

    doc.open();
    drawBox(QRect(200, 20, 20, 20));
    doc.burnIn();
    EXPECT_EQ(doc.annotationGroupCount(), 0);
    EXPECT_TRUE(doc.isModified());
    doc.save();
    const imaging::TiffFile burned(path);
    EXPECT_EQ(burned.readPage(1).pixelIndex(210, 30), 1) << "the mark is now black pixels";
    EXPECT_EQ(burned.annotations(1).groupCount(), 0);
}

TEST_F(PageViewTest, EachPaletteSessionHasItsOwnGroupAndOnlyTheUserClosingItIsReported) {
    doc.setImage(file({1}));
    doc.open();
    QSignalSpy closed(&view, &PageView::paletteClosed);

    view.showPalette();
    EXPECT_TRUE(view.paletteVisible());
    EXPECT_EQ(view.annotationGroupName(), QStringLiteral("Annotations 1"));
    drawBox(QRect(1, 1, 5, 5));
    view.hidePalette();
    EXPECT_FALSE(view.paletteVisible());
    EXPECT_EQ(closed.count(), 0) << "hiding it is not the user ending the session";

    view.showPalette();
    EXPECT_EQ(view.annotationGroupName(), QStringLiteral("Annotations 2"));
    auto* filled = view.palette()->findChild<QAbstractButton*>(QStringLiteral("tool6"));
    ASSERT_NE(filled, nullptr);
    test::user::click(filled);
    EXPECT_EQ(view.tool(), PageView::FilledRectTool);

    view.palette()->close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(view.tool(), PageView::NoTool);
}

// Another window saves the file this view shows: a click on the page shows it
// as it is now, at the page shown, wherever it moved; marks not yet saved here
// go in beside the other window's save, or, on a page it changed, are refused
// and said so.
TEST_F(PageViewTest, AViewReadEarlierNeverUndoesAnotherWindowsSave) {
    const QString path = file({1, 2, 3, 4});
    doc.setImage(path);
    doc.setPage(3);
    doc.open();
    QSignalSpy reloaded(&doc, &imaging::PageDocument::reloadedFromDisk);
    QSignalSpy refused(&doc, &imaging::PageDocument::saveRefused);
    const auto elsewhere = [&](const std::function<void(imaging::TiffFile&)>& edit) {
        imaging::TiffFile other(path);
        edit(other);
        other.save();
    };

    // Nothing unsaved here: the user's click shows the file as it is now.
    elsewhere([](imaging::TiffFile& f) { f.deletePages(1); });
    EXPECT_EQ(doc.pageCount(), 4) << "read before the other save";
    test::user::click(view.viewport());
    EXPECT_EQ(reloaded.count(), 1);
    EXPECT_EQ(doc.pageCount(), 3);
    EXPECT_EQ(doc.page(), 2) << "the page shown, moved up";
    EXPECT_EQ(view.imageWidth(), 103);

    // A mark drawn here while another window turns another page.
    view.setTool(PageView::FilledRectTool);
    test::user::drawWithMouse(view.viewport(), at(10, 10), at(40, 30));
    ASSERT_TRUE(doc.isModified());
    elsewhere([](imaging::TiffFile& f) {
        f.rotatePage(1, 90);
        f.deletePages(3);
    });
    test::user::click(view.viewport());
    EXPECT_EQ(doc.pageCount(), 3) << "unsaved marks keep the page as it was read";
    doc.save();
    EXPECT_EQ(test::pageIds(path), (QList<int>{50, 3})) << "page 2 turned, page 4 gone, as saved there";
    EXPECT_EQ(doc.page(), 2) << "the marked page, where it is now";
    EXPECT_EQ(doc.pageCount(), 2);
    EXPECT_EQ(imaging::TiffFile(path).annotations(2).groupCount(), 1);
    EXPECT_FALSE(doc.isModified());

    // The same page turned elsewhere: refused, shown as it is now.
    test::user::drawWithMouse(view.viewport(), at(50, 50), at(70, 70));
    elsewhere([](imaging::TiffFile& f) { f.rotatePage(2, 90); });
    const QByteArray saved = bytesOf(path);
    try {
        doc.save();
        ADD_FAILURE() << "a save over another window's turn";
    } catch (const MirlError& e) {
        EXPECT_EQ(e.number(), imaging::err::ChangedElsewhere);
        EXPECT_TRUE(e.description().contains(QStringLiteral("shown as they are now")));
    }
    EXPECT_EQ(bytesOf(path), saved);
    EXPECT_EQ(refused.count(), 1);
    EXPECT_FALSE(doc.isModified());
    EXPECT_EQ(doc.page(), 2);
    EXPECT_EQ(view.imageWidth(), 150) << "the other window's turn";

    // The document deleted elsewhere: the save says so and puts nothing back.
    test::user::drawWithMouse(view.viewport(), at(50, 50), at(70, 70));
    ASSERT_TRUE(QFile::remove(path));
    try {
        doc.save();
        ADD_FAILURE() << "a save into a deleted document";
    } catch (const MirlError& e) {
        EXPECT_EQ(e.number(), imaging::err::ChangedElsewhere);
        EXPECT_TRUE(e.description().contains(QStringLiteral("The document was deleted")))
            << e.description().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(refused.count(), 2);
}
