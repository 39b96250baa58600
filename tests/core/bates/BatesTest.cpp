/*
 * Tests Bates stamping in two layers: the pure text, box-width, placement and scale functions
 * first, then StampBates against a database and TIFF files that blackPages writes. Each stamped
 * page is checked by stampOn, which finds the stamp's white box and the ink inside it. BatesTest
 * gives StampBates its own connection in session.link, while settings() and counter() use the
 * fixture's conn(). Every database test therefore calls settings() before stamping and reads
 * tblBates afterwards to see which numbers were taken. The later tests also check what a failed or
 * refused stamp leaves behind, both in the file and in the counter.
 */
#include "core/Session.h"
#include "core/store/Bates.h"
#include "platform/base/FileLock.h"
#include "platform/base/FileModes.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/imaging/TiffFile.h"
#include "platform/ui/Prompt.h"
#include "tests/support/DbFixture.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "windowhost/Outcomes.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace mirl;

namespace {

// Default page size; the expected white boxes in LocationsDateAndLongNumbers follow from it, e.g.
// 242 = 300 - 58 and 175 = 200 - 25.
const QSize kPage(300, 200);

// Bilevel pages filled black, so the white box shows. At 96 dpi the stamp
// has its unscaled sizes.
QString blackPages(int count, double dpi = 96, QSize size = kPage) {
    const QString path = test::freshDir(QStringLiteral("bates")) + QStringLiteral("/i1.tif");
    QImage page(size, QImage::Format_Mono);
    // Index 0 is white and index 1 is black, so fill(1) makes every pixel black; any bright pixel
    // found later can only come from the stamp.
    page.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    page.fill(1);
    imaging::TiffFile t;
    imaging::EncodeOptions opt;
    // The resolution is written into the file so the stamp is scaled by it; 96 gives scale 1 and
    // the unscaled box sizes.
    opt.xDpi = opt.yDpi = dpi;
    for (int i = 0; i < count; ++i)
        t.appendImage(page, opt);
    t.saveAs(path);
    return path;
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The rectangle holding every white pixel, the black pixels inside it and
// the rectangle they fill (the printed text).
struct Stamp {
    QRect white;
    int blackInside = 0;
    QRect ink;
    QImage gray;
};
// Two passes: the first unites every pixel brighter than 127 into one bounding rectangle, the
// second counts the dark pixels inside that rectangle and bounds them. With no white pixel the
// second loop does not run, so blackInside stays 0 and ink stays null.
Stamp stampOn(const QImage& page) {
    Stamp s;
    s.gray = page.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < s.gray.height(); ++y)
        for (int x = 0; x < s.gray.width(); ++x)
            if (s.gray.constScanLine(y)[x] > 127) s.white |= QRect(x, y, 1, 1);
    for (int y = s.white.top(); y <= s.white.bottom() && !s.white.isEmpty(); ++y)
        for (int x = s.white.left(); x <= s.white.right(); ++x)
            if (s.gray.constScanLine(y)[x] <= 127) {
                ++s.blackInside;
                s.ink |= QRect(x, y, 1, 1);
            }
    return s;
}

} // namespace

TEST(BatesText, TextWidthAndPlacement) {
    // Prefix plus the counter zero-padded to the digit count, e.g. "AB", 42, 5 gives "AB00042"; a
    // longer counter is kept whole, and a date is added after one space.
    EXPECT_EQ(core::batesText(QStringLiteral("AB"), 42, 5, {}), QStringLiteral("AB00042"));
    EXPECT_EQ(core::batesText({}, 1, 9, {}), QStringLiteral("000000001"));
    EXPECT_EQ(core::batesText(QStringLiteral("AB"), 100000, 5, {}), QStringLiteral("AB100000"))
        << "never cut";
    EXPECT_EQ(core::batesText(QStringLiteral("ABC"), 42, 5, QStringLiteral("3/5/04 2:07:09 PM")),
              QStringLiteral("ABC00042 3/5/04 2:07:09 PM"));
    EXPECT_EQ(core::batesText({}, 7, 0, {}), QStringLiteral("7"));

    // The expected widths fit 8 pixels per character plus 2: "AB" with 5 digits is 7 characters,
    // so 58; with the date the width grows by 178.
    EXPECT_EQ(core::batesBoxWidth(2, 5, false), 58);
    EXPECT_EQ(core::batesBoxWidth(3, 5, false), 66);
    EXPECT_EQ(core::batesBoxWidth(3, 5, true), 244);
    EXPECT_EQ(core::batesBoxWidth(0, 9, false), 74);

    const QSize page(1000, 800);
    struct Case {
        int location;
        QRect box;
    } cases[] = {{1, {10, 10, 66, 25}},
                 {2, {10, 775, 66, 25}},
                 {3, {934, 10, 66, 25}},
                 {4, {934, 775, 200, 25}},
                 {0, {}},
                 {5, {}}};
    for (const Case& c : cases) {
        const core::BatesPlacement p = core::batesPlacement(c.location, 66, page);
        EXPECT_EQ(p.drawn, !c.box.isNull()) << c.location;
        EXPECT_EQ(p.box, c.box) << c.location;
        if (p.drawn) {
            EXPECT_EQ(p.text, c.box.topLeft()) << c.location;
        }
    }
}

TEST(BatesText, SizesFollowThePagesResolution) {
    // The vertical resolution sets the scale when it is given, the horizontal one when it is zero,
    // and 1.0 when both are zero.
    EXPECT_DOUBLE_EQ(core::batesScale(0, 0), 1.0) << "no resolution counts as 96 dpi";
    EXPECT_DOUBLE_EQ(core::batesScale(300, 300), 300.0 / 96);
    EXPECT_DOUBLE_EQ(core::batesScale(204, 98), 98.0 / 96) << "the text's height follows the vertical one";
    EXPECT_DOUBLE_EQ(core::batesScale(200, 0), 200.0 / 96);
    // Box sizes scale, the margins from the top and left edges stay.
    const QSize page(3000, 2000);
    // At 3.125 the width 58 becomes 181.25, rounded to 181, and the height 25 becomes 78.125,
    // rounded to 78; the 10-pixel margin is not scaled.
    EXPECT_EQ(core::batesPlacement(1, 58, page, 3.125).box, QRect(10, 10, 181, 78));
    EXPECT_EQ(core::batesPlacement(4, 58, page, 3.125).box, QRect(3000 - 181, 2000 - 78, 625, 78));
}

class BatesTest : public test::DbTest {
protected:
    void SetUp() override {
        test::DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        buildSchema();
        // A connection of its own, separate from conn(), so the stamp's reads and writes of
        // tblBates are seen from another connection.
        session.link.SharedConn = std::make_shared<db::Connection>();
        session.link.SharedConn->open(connectionString());
    }
    void TearDown() override {
        // Closed before the fixture's teardown, and only if SetUp got far enough to create it.
        if (session.link.SharedConn) session.link.SharedConn->close();
        test::DbTest::TearDown();
    }
    void settings(const QVariant& enable, const QVariant& counter, const QVariant& digits, int withDate,
                  int location, const QVariant& prefix) {
        // No WHERE, so every row of tblBates takes the six values; QVariant arguments let a test
        // pass an empty string or a null.
        conn().exec(
            QStringLiteral("UPDATE tblBates SET BatesEnable = ?, batesnumber = ?, numberofdigits = ?, "
                           "includedatetime = ?, location = ?, assignfield = ?"),
            {enable, counter, digits, withDate, location, prefix});
    }
    QString counter() { return conn().scalar(QStringLiteral("SELECT batesnumber FROM tblBates")).toString(); }

    core::Session session;
};

TEST_P(BatesTest, ThreePagesGetConsecutiveNumbersOnAWhiteBoxTopLeft) {
    // Counter 41, so the three pages take 42 to 44 and 44 is stored. The result "AB00042" shows
    // the spaces around " AB " are dropped.
    settings(QStringLiteral("1"), QStringLiteral("41"), 5, 0, 1, QStringLiteral(" AB "));
    const QString file = blackPages(3);
    EXPECT_EQ(windowhost::settle(core::StampBates(session.link, file)), QStringLiteral("AB00042"));
    EXPECT_EQ(counter(), QStringLiteral("44"));

    const imaging::TiffFile t(file);
    ASSERT_EQ(t.pageCount(), 3);
    QImage boxes[3];
    for (int p = 1; p <= 3; ++p) {
        // The stamped pages keep CCITT G4 compression.
        EXPECT_EQ(t.pageInfo(p).compression, imaging::compression::CcittG4) << "page " << p;
        const Stamp s = stampOn(t.readPage(p));
        // 58 x 25 is batesBoxWidth(2, 5, false) by the box height, at the 10-pixel margin.
        EXPECT_EQ(s.white, QRect(10, 10, 58, 25)) << "page " << p << ": box and nothing else is white";
        EXPECT_GT(s.blackInside, 40) << "page " << p << ": the number is printed in the box";
        boxes[p - 1] = s.gray.copy(s.white);
    }
    // The boxes of neighbouring pages differ, so each page printed its own number.
    EXPECT_NE(boxes[0], boxes[1]);
    EXPECT_NE(boxes[1], boxes[2]);
}

TEST_P(BatesTest, TheTextIsEightPointsHighAtThePagesOwnResolution) {
    for (const double dpi : {200.0, 300.0, 600.0}) {
        SCOPED_TRACE(dpi);
        settings(QStringLiteral("1"), QStringLiteral("41"), 5, 0, 1, QStringLiteral("AB"));
        const QString file = blackPages(1, dpi, QSize(900, 300));
        ASSERT_EQ(windowhost::settle(core::StampBates(session.link, file)), QStringLiteral("AB00042"));
        const Stamp s = stampOn(imaging::TiffFile(file).readPage(1));
        const double k = dpi / 96;
        // At 200 dpi k is 2.083, so the box is qRound(120.8) = 121 by qRound(52.1) = 52.
        EXPECT_EQ(s.white, QRect(10, 10, qRound(58 * k), qRound(25 * k)));
        // Capitals and digits stand about 0.72 of the font's size: 8 points
        // are 8 / 72 inch at the page's resolution.
        const double em = 8 * dpi / 72;
        EXPECT_GT(s.ink.height(), 0.6 * em) << s.ink.height() << " pixels";
        EXPECT_LT(s.ink.height(), 0.85 * em) << s.ink.height() << " pixels";
        // The text starts at the box's own corner, so a glyph may touch its
        // left or top edge; a text cut off by the box would reach its other two.
        EXPECT_TRUE(s.white.adjusted(0, 0, -1, -1).contains(s.ink)) << "the text stays on its box";
    }
}

TEST_P(BatesTest, LocationsDateAndLongNumbers) {
    struct Case {
        const char* what;
        QVariant digits;
        int withDate;
        int location;
        QString counter;
        // Counter 7 in every case but one, so the stamp prints 8 and stores 8. Bottom right keeps
        // 58 white pixels because the page ends at 242 + 58 = 300. With the date the box is 58 +
        // 178 = 236. Past the digits the box stays 58 wide although the text has one more digit.
        // With no corner nothing is drawn, yet the number is still taken. With the digit count
        // unset the box is 3 * 8 + 2 = 26.
        QRect white; // expected white area on a 300 x 200 page
        QString resultStart;
        QString counterAfter;
    } cases[] = {
        {"bottom left",
         5,
         0,
         2,
         QStringLiteral("7"),
         {10, 175, 58, 25},
         QStringLiteral("AB00008"),
         QStringLiteral("8")},
        {"top right",
         5,
         0,
         3,
         QStringLiteral("7"),
         {242, 10, 58, 25},
         QStringLiteral("AB00008"),
         QStringLiteral("8")},
        // 200 wide from W - w: cut by the page's right side.
        {"bottom right",
         5,
         0,
         4,
         QStringLiteral("7"),
         {242, 175, 58, 25},
         QStringLiteral("AB00008"),
         QStringLiteral("8")},
        {"with date",
         5,
         1,
         1,
         QStringLiteral("7"),
         {10, 10, 236, 25},
         QStringLiteral("AB00008 "),
         QStringLiteral("8")},
        {"past the digits",
         5,
         0,
         1,
         QStringLiteral("99999"),
         {10, 10, 58, 25},
         QStringLiteral("AB100000"),
         QStringLiteral("100000")},
        {"no corner", 5, 0, 0, QStringLiteral("7"), {}, QStringLiteral("AB00008"), QStringLiteral("8")},
        {"digit count unset",
         QVariant(),
         0,
         1,
         QStringLiteral("7"),
         {10, 10, 26, 25},
         QStringLiteral("AB8"),
         QStringLiteral("8")},
    };
    for (const Case& c : cases) {
        settings(QStringLiteral("1"), c.counter, c.digits, c.withDate, c.location, QStringLiteral("AB"));
        const QString file = blackPages(1);
        const QString result = windowhost::settle(core::StampBates(session.link, file));
        EXPECT_TRUE(result.startsWith(c.resultStart)) << c.what << ": " << result.toStdString();
        // With the date the result runs past "AB00008 " by more than 8 characters.
        if (c.withDate) {
            EXPECT_GT(result.size(), c.resultStart.size() + 8) << c.what;
        }
        EXPECT_EQ(counter(), c.counterAfter) << c.what;
        EXPECT_EQ(stampOn(imaging::TiffFile(file).readPage(1)).white, c.white) << c.what;
    }
}

TEST_P(BatesTest, OffEmptyTableAndBadCounterLeaveTheFileAlone) {
    const QString file = blackPages(2);
    const QByteArray before = bytesOf(file);

    settings(QStringLiteral("0"), QStringLiteral("41"), 5, 0, 1, QStringLiteral("AB"));
    // With stamping off the result is "OFF" and no number is taken.
    EXPECT_EQ(windowhost::settle(core::StampBates(session.link, file)), QStringLiteral("OFF"));
    EXPECT_EQ(counter(), QStringLiteral("41"));

    conn().exec(QStringLiteral("DELETE FROM tblBates"));
    // With an empty table the stamp answers "OFF" and leaves exactly one row, with BatesEnable
    // "0".
    EXPECT_EQ(windowhost::settle(core::StampBates(session.link, file)), QStringLiteral("OFF"));
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT count(*) FROM tblBates")).toInt(), 1);
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT BatesEnable FROM tblBates")).toString(),
              QStringLiteral("0"));

    {
        test::ScriptedPrompt prompt;
        // An empty counter string gives the type-mismatch box, answered OK; the prompt is scoped
        // so its scripted answer covers only this call.
        prompt.answer(ui::vbOK,
                      QStringLiteral("Failed to connect/create Bates Stamp DB.Type mismatchCode: 13"));
        settings(QStringLiteral("1"), QStringLiteral(""), 5, 0, 1, QStringLiteral("AB"));
        EXPECT_EQ(windowhost::settle(core::StampBates(session.link, file)), QStringLiteral("FAILED"));
    }
    EXPECT_EQ(counter(), QString());
    // The file has not changed after any of the three calls above.
    EXPECT_EQ(bytesOf(file), before);

    settings(QStringLiteral("1"), QStringLiteral("41"), 5, 0, 1, QStringLiteral("AB"));
    // A missing file has no pages, gives an empty result and takes no number.
    EXPECT_EQ(windowhost::settle(core::StampBates(session.link, file + QStringLiteral(".missing"))), QString())
        << "no pages";
    EXPECT_EQ(counter(), QStringLiteral("41"));
}

TEST_P(BatesTest, AFailedWriteReportsFailedAndKeepsTheFile) {
    settings(QStringLiteral("1"), QStringLiteral("41"), 5, 0, 1, QStringLiteral("AB"));
    const QString file = blackPages(3);
    const QByteArray before = bytesOf(file);
    // Throwing just before the rename means the stamped copy never replaces the file. The hook is
    // cleared afterwards so later tests write normally.
    imaging::TiffFile::setBeforeRenameHook([](const QString&) {
        throw MirlError(err::PathFileAccess, QStringLiteral("test"), QStringLiteral("Disk full"));
    });
    test::ScriptedPrompt prompt;
    prompt.answer(ui::vbOK, QStringLiteral("Failed to connect/create Bates Stamp DB.Disk fullCode: 75"));
    EXPECT_EQ(windowhost::settle(core::StampBates(session.link, file)), QStringLiteral("FAILED"))
        << "the caller must not record a number";
    imaging::TiffFile::setBeforeRenameHook({});
    EXPECT_EQ(bytesOf(file), before);
    // The three numbers were reserved before the write failed, so the counter is 44 and not 41.
    EXPECT_EQ(counter(), QStringLiteral("44")) << "reserved numbers stay used";
}

// A stored file is stamped through its store folder as reached from the
// store's root: a folder there that another account swapped for a link to
// this account's own folder is refused in words, and the file the link
// leads to keeps its bytes and mode.
TEST_P(BatesTest, AStoreFolderThatIsALinkIsNotStampedThrough) {
    settings(QStringLiteral("1"), QStringLiteral("41"), 5, 0, 1, QStringLiteral("AB"));
    const QString own = blackPages(2);
    // Mode 0600 is set so the test can check that refusing the stamp leaves the mode unchanged.
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0600), 0);
    const QByteArray before = bytesOf(own);
    const QString store = test::freshDir(QStringLiteral("store"));
    // store/00000001 becomes a symbolic link to the folder holding own's file.
    ASSERT_EQ(::symlink(QFile::encodeName(QFileInfo(own).path()).constData(),
                        QFile::encodeName(store + QStringLiteral("/00000001")).constData()),
              0);
    // Marks store as a shared root, so files under it are reached from that root and the link
    // inside it is met.
    filemodes::setSharedTrees(store, {});
    test::ScriptedPrompt prompt;
    prompt.answer(ui::vbOK, QStringLiteral("symbolic link, which is not followed"));
    EXPECT_EQ(windowhost::settle(core::StampBates(session.link, store + QStringLiteral("/00000001/i1.tif"))),
              QStringLiteral("FAILED"));
    // Cleared so later tests do not stamp under this root.
    filemodes::setSharedTrees(QString(), {});
    EXPECT_EQ(bytesOf(own), before);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(own).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(counter(), QStringLiteral("41")) << "no number is taken for a file that is not stamped";
}

// The file is read, stamped and replaced in the folder its lock was taken
// in: a store folder swapped for a link to this account's own folder while
// the stamp waits for the file's lock (held at another station) leaves the
// file the link leads to as it was, and the stamp goes to the file locked.
TEST_P(BatesTest, AStoreFolderSwappedForALinkAfterItsLockWasWalkedIsNotStampedThrough) {
    settings(QStringLiteral("1"), QStringLiteral("41"), 5, 0, 1, QStringLiteral("AB"));
    const QString own = blackPages(2);
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0600), 0);
    const QByteArray before = bytesOf(own);
    const QString store = test::freshDir(QStringLiteral("store"));
    const QString folder = store + QStringLiteral("/00000001");
    ASSERT_TRUE(QDir().rename(QFileInfo(blackPages(3)).path(), folder));
    const QString file = folder + QStringLiteral("/i1.tif");
    filemodes::setSharedTrees(store, {});

    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    // The station thread holds the file's lock until release is set, so the stamp has to wait for
    // it. The main thread goes on only once held is true.
    std::thread station([&] {
        FileLock lock{FileAt(file)};
        std::unique_lock<std::mutex> l(m);
        held = true;
        cv.notify_all();
        cv.wait(l, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return held; });
    }
    bool swapped = false;
    // When the stamp begins waiting, the real folder is moved aside and a link to own's folder is
    // put in its place. Only then is the station released and joined, so the lock is freed after
    // the swap.
    FileLock::setWaitHook([&](FileLock::Wait w) {
        if (w != FileLock::Wait::Begins) return;
        swapped = ::rename(QFile::encodeName(folder).constData(), QFile::encodeName(folder + ".aside").constData()) == 0 &&
                  ::symlink(QFile::encodeName(QFileInfo(own).path()).constData(), QFile::encodeName(folder).constData()) == 0;
        {
            std::lock_guard<std::mutex> l(m);
            release = true;
        }
        cv.notify_all();
        station.join();
    });
    test::ScriptedPrompt prompt;
    const QString stamped = windowhost::settle(core::StampBates(session.link, file));
    FileLock::setWaitHook({});
    // Only still joinable if the hook never ran. The thread is released and joined here so it does
    // not block forever and is not destroyed while joinable, which would call std::terminate.
    if (station.joinable()) {
        {
            std::lock_guard<std::mutex> l(m);
            release = true;
        }
        cv.notify_all();
        station.join();
    }
    filemodes::setSharedTrees(QString(), {});
    EXPECT_TRUE(swapped);
    // The stamp went to the locked file, now in folder.aside, which keeps its 3 pages; numbers 42
    // to 44 were taken. On failure the prompt texts show why.
    EXPECT_EQ(stamped, QStringLiteral("AB00042")) << prompt.texts().join('\n').toStdString();
    EXPECT_EQ(imaging::TiffFile(folder + QStringLiteral(".aside/i1.tif")).pageCount(), 3);
    EXPECT_EQ(counter(), QStringLiteral("44"));
    EXPECT_EQ(bytesOf(own), before);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(own).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_P(BatesTest, ConcurrentStationsNeverShareANumber) {
    // Counter 0, so the first number handed out is 1.
    settings(QStringLiteral("1"), QStringLiteral("0"), 5, 0, 1, QStringLiteral("AB"));
    constexpr int kRuns = 40;
    struct Range {
        qint64 first, last;
    };
    std::vector<Range> ranges[2];
    const std::string failed = onTwoStations([&](db::Connection& c, int id) {
        for (int i = 0; i < kRuns; ++i) {
            // Counts rotate through 1 to 3, offset by the station's id, so the two stations ask
            // for different sizes at the same time; e.g. at i = 0 station 0 asks for 1 and station
            // 1 asks for 2.
            const core::BatesReservation r = core::reserveBatesNumbers(c, 1 + (i + id) % 3);
            ranges[id].push_back({r.first, r.last});
        }
    });
    // An empty string from onTwoStations means both stations finished without a failure.
    ASSERT_EQ(failed, "");
    std::vector<Range> all = ranges[0];
    all.insert(all.end(), ranges[1].begin(), ranges[1].end());
    // Sorted by first number, the ranges must follow each other from 1 with no gap or overlap, and
    // the stored counter must be the last number handed out.
    std::sort(all.begin(), all.end(), [](const Range& x, const Range& y) { return x.first < y.first; });
    qint64 next = 1;
    for (const Range& r : all) {
        EXPECT_EQ(r.first, next) << "numbers skipped or shared";
        next = r.last + 1;
    }
    EXPECT_EQ(counter(), QString::number(next - 1));
}

MIRL_DB_TEST_SUITE(BatesTest);
