// The thumbnail strip and the file pane, and what opening a long file costs.

#include "TestPages.h"

#include "platform/base/MirlError.h"
#include "platform/imageview/FileViewPane.h"
#include "platform/imageview/PageDecoder.h"
#include "platform/imageview/PageView.h"
#include "platform/imageview/ThumbnailStrip.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Ticker.h"
#include "tests/support/User.h"

#include <QCoreApplication>
#include <QFile>
#include <QPushButton>
#include <QSet>

#include <gtest/gtest.h>

using namespace mirl;

namespace {

// Counts every page decode while it lives.
class DecodeCounter {
public:
    DecodeCounter() {
        imageview::setDecodeHook([this](const QString&, int page) { pages.append(page); });
    }
    ~DecodeCounter() { imageview::setDecodeHook(nullptr); }
    QList<int> pages;
};

// Lets queued work (the strip's decoding) run to its end.
void settle() {
    for (int i = 0; i < 200; ++i)
        QCoreApplication::processEvents();
}

struct Opened {
    QList<int> viewerDecodes;
    QList<int> stripDecodes;
    QList<int> afterScrolling;
    int cached = 0;
};

Opened openLongFile(int pages) {
    const QString dir = test::freshDir(QStringLiteral("long"));
    const QString path = dir + QStringLiteral("/long.tif");
    test::writeLongFile(path, dir + QStringLiteral("/one.tif"), pages);
    Opened out;
    DecodeCounter count;

    imaging::PageDocument document;
    imageview::PageView view(document);
    view.resize(400, 500);
    view.show();
    view.document().setImage(path);
    view.document().setPage(1);
    view.document().open();
    EXPECT_EQ(view.document().pageCount(), pages);
    out.viewerDecodes = count.pages;
    count.pages.clear();

    imageview::ThumbnailStrip strip;
    strip.thumbnails()->setCacheSize(40);
    strip.resize(150, 500);
    strip.show();
    strip.setImage(path);
    settle();
    EXPECT_EQ(strip.pageCount(), pages);
    out.stripDecodes = count.pages;
    count.pages.clear();

    strip.scrollToBottom();
    settle();
    out.afterScrolling = count.pages;
    out.cached = strip.thumbnails()->cachedCount();
    return out;
}

} // namespace

TEST(Viewers, ALongFileOpensWithoutDecodingEveryPage) {
    const Opened ten = openLongFile(10);
    const Opened thousand = openLongFile(1000);

    EXPECT_EQ(thousand.viewerDecodes, QList<int>{1}) << "the viewer decodes the page it shows";
    EXPECT_EQ(ten.viewerDecodes, QList<int>{1});

    // The strip decodes the pictures on screen: as many for 1,000 pages as for 10.
    ASSERT_FALSE(thousand.stripDecodes.isEmpty());
    EXPECT_LE(thousand.stripDecodes.size(), 6);
    EXPECT_EQ(thousand.stripDecodes, ten.stripDecodes);
    EXPECT_EQ(thousand.stripDecodes.first(), 1);

    // Scrolled to the end: the last pages are decoded, none of those passed over.
    ASSERT_FALSE(thousand.afterScrolling.isEmpty());
    EXPECT_LE(thousand.afterScrolling.size(), 6);
    for (int page : thousand.afterScrolling)
        EXPECT_GT(page, 990);
    EXPECT_LE(thousand.cached, 40) << "the picture cache keeps its size";
}

TEST(ThumbnailStrip, FollowsItsFileAndReportsPages) {
    const QString dir = test::freshDir(QStringLiteral("strip"));
    const QString path = dir + QStringLiteral("/t.tif");
    test::writePages(path, {1, 2, 3});
    imageview::ThumbnailStrip strip;
    strip.resize(150, 500);
    strip.show();
    strip.setImage(path);
    EXPECT_EQ(strip.image(), path);
    EXPECT_EQ(strip.pageCount(), 3);
    settle();
    EXPECT_EQ(strip.thumbnails()->cachedCount(), 3);

    strip.selectPage(2);
    EXPECT_EQ(strip.selectedPage(), 2);

    strip.setImage(QString());
    EXPECT_EQ(strip.pageCount(), 0);
    EXPECT_EQ(strip.thumbnails()->cachedCount(), 0);
    EXPECT_THROW(strip.setImage(dir + QStringLiteral("/none.tif")), MirlError);
}

namespace {
// Records each hand-over and keeps how to answer it, for the test to answer
// when it likes.
class RecordingViewer final : public imaging::ExternalViewer {
public:
    bool open(const QString& path, Failed failed, Shown shown) override {
        opened << path;
        answers.append({failed, shown});
        return works;
    }
    QStringList opened;
    QList<std::pair<Failed, Shown>> answers;
    bool works = true;
};
} // namespace

// The pane hands other files to the desktop and says how that went: on
// their way until the desktop has said, then shown or why not; a file for
// which no program can be started says so at once.
TEST(FileViewPane, SaysWhatTheDesktopDidWithAFile) {
    const QString file = QStringLiteral("/store/0000001A/f1.pdf");
    const struct {
        int exitCode;
        const char* then;
    } cases[] = {
        {0, "This file is shown in its own program:\n"},
        {3, "The desktop could not open this file (no program is set up for it on this computer):\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exitCode);
        const QString args = test::freshDir(QStringLiteral("open")) + QStringLiteral("/args");
        test::FakeProgram xdgOpen(QStringLiteral("xdg-open"), c.exitCode, args);
        imageview::FileViewPane pane; // the desktop's xdg-open
        pane.navigate(file);
        EXPECT_EQ(pane.location(), file);
        EXPECT_EQ(pane.message(),
                  QStringLiteral("The desktop is opening this file in its own program:\n") + file);
        ASSERT_TRUE(test::waitUntil(
            [&] { return !pane.message().startsWith(QLatin1String("The desktop is opening")); }));
        EXPECT_EQ(pane.message(), QLatin1String(c.then) + file);
        QFile handed(args);
        ASSERT_TRUE(handed.open(QIODevice::ReadOnly));
        EXPECT_EQ(handed.readAll(), QFile::encodeName(file) + '\n');
    }

    // The desktop answers late, when the pane shows another file, or has
    // handed the same one over again: the answer is not told as the later
    // hand-over's; that one's own answer is.
    const QString other = QStringLiteral("/store/0000001A/f3.pdf");
    const QString onItsWay = QStringLiteral("The desktop is opening this file in its own program:\n");
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "opened again" : "another file");
        RecordingViewer late;
        imageview::FileViewPane pane(&late);
        pane.show();
        pane.navigate(file);
        if (again)
            ASSERT_TRUE(test::user::click(pane.findChild<QPushButton*>(QStringLiteral("openAgain"))));
        else
            pane.navigate(other);
        const QString now = again ? file : other;
        ASSERT_EQ(late.answers.size(), 2);
        late.answers[0].first(QStringLiteral("no program is set up for it on this computer"));
        late.answers[0].second();
        EXPECT_EQ(pane.message(), onItsWay + now);
        late.answers[1].second();
        EXPECT_EQ(pane.message(), QStringLiteral("This file is shown in its own program:\n") + now);
    }

    RecordingViewer none;
    none.works = false;
    imageview::FileViewPane pane(&none);
    pane.navigate(QStringLiteral("/store/0000001A/f2.xyz"));
    EXPECT_TRUE(pane.message().startsWith(QLatin1String("No program")));
    pane.navigate(QStringLiteral("about:blank"));
    EXPECT_EQ(none.opened.size(), 1);
    EXPECT_TRUE(pane.message().isEmpty());
}

TEST(PageDecoder, BilevelPagesTurnGrayPixelForPixelAndByAveragingWhenSmaller) {
    QImage mono(10, 4, QImage::Format_Mono);
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    mono.fill(0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            mono.setPixel(x, y, 1); // top left quarter black
    mono.setPixel(9, 3, 1);

    const QImage gray = imageview::monoToGray(mono);
    ASSERT_EQ(gray.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(gray, mono.convertToFormat(QImage::Format_Grayscale8));

    const QImage small = imageview::shrinkMonoToGray(mono, QSize(2, 2));
    ASSERT_EQ(small.size(), QSize(2, 2));
    EXPECT_EQ(qGray(small.pixel(0, 0)), 0);
    EXPECT_EQ(qGray(small.pixel(1, 0)), 255);
    EXPECT_EQ(qGray(small.pixel(0, 1)), 255);
    EXPECT_EQ(qGray(small.pixel(1, 1)), 255 * 9 / 10) << "one black pixel of ten";

    // The other colour table: index 0 black.
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    EXPECT_EQ(qGray(imageview::shrinkMonoToGray(mono, QSize(2, 2)).pixel(0, 0)), 255);
}
