// The streaming page writer and the page pipeline that feeds it.

#include "platform/base/FileLock.h"
#include "platform/imaging/PagePipeline.h"
#include "platform/imaging/TiffFile.h"
#include "tests/platform/imaging/ImagingTestUtil.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QRandomGenerator>

#include <atomic>
#include <stdexcept>

using namespace mirl::imaging;
using namespace mirl::imaging::test;

namespace {

// Holds the two fields of a page's TIFF page-number tag. The value -1 in both means the file did
// not open, the page was not reached, or the tag was absent.
struct PageNumber {
    int index = -1;
    int total = -1;
};

// Page numbers here are 1-based. The libtiff directory is page - 1, so page 1 reads directory 0.
PageNumber pageNumber(const QString& path, int page) {
    PageNumber n;
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!t) return n;
    uint16_t index = 0, total = 0;
    // The && stops early, so a page past the last directory never has its tag read, and the result
    // stays at -1, -1.
    if (TIFFSetDirectory(t, tdir_t(page - 1)) && TIFFGetField(t, TIFFTAG_PAGENUMBER, &index, &total)) {
        n.index = index;
        n.total = total;
    }
    TIFFClose(t);
    return n;
}

// A tiled, big-endian page written by libtiff: a layout and byte order our
// writer never makes.
void writeTiledBigEndian(const QString& path, const QImage& gray) {
    // "wb" writes big-endian, so this page differs from the writer's own output in byte order as
    // well as in its tiled layout.
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "wb");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, gray.width());
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, gray.height());
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // With a 40 by 35 image, 16-pixel tiles give 3 columns and 3 rows. The right and bottom tiles
    // are only partly covered by the image.
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    // A resolution that is not a whole number, checked later through xDpi with a small tolerance.
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 150.5f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 75.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<uint8_t> tile(16 * 16);
    for (int ty = 0; ty < gray.height(); ty += 16)
        for (int tx = 0; tx < gray.width(); tx += 16) {
            // The tile is cleared before each fill, so the part of an edge tile past the image is
            // zero, not pixels left from the previous tile. For a width of 40, the third column
            // holds x 32 to 39 and the rest is zero.
            std::fill(tile.begin(), tile.end(), 0);
            for (int y = 0; y < 16 && ty + y < gray.height(); ++y)
                for (int x = 0; x < 16 && tx + x < gray.width(); ++x)
                    tile[size_t(y * 16 + x)] = gray.constScanLine(ty + y)[tx + x];
            // A failed ASSERT here returns only from this helper; the test that called it goes on.
            ASSERT_GT(TIFFWriteTile(t, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0), 0);
        }
    TIFFWriteDirectory(t);
    TIFFClose(t);
}

} // namespace

// Four pages from three sources go into a writer that was not told how many pages there would be.
// After commit, each page's number tag must still give index p - 1 and a total of 4.
TEST(TiffWriter, StreamsPagesAsStoredAndFillsInTheTotal) {
    const QString dir = mirl::test::freshDir();
    writeBilevelFile(dir + "/a.tif", {1, 2});
    const QImage gray = colourPage(3, 40, 35).convertToFormat(QImage::Format_Grayscale8);
    writeTiledBigEndian(dir + "/tiled.tif", gray);
    const TiffFile a(dir + "/a.tif");
    const TiffFile tiled(dir + "/tiled.tif");
    PageAnnotations marks;
    marks.groups.append({QStringLiteral("g"), {}});

    {
        TiffWriter out(dir + "/out.tif"); // total not known in advance
        out.addPage(a, 2);
        out.addPage(tiled, 1);
        // One group named "g" with no marks, so the page read back has exactly one annotation
        // group.
        out.addPage(encodePage(bilevelPage(9)), marks);
        out.addPage(a, 1);
        // Commit happens inside the scope, before the destructor runs. The abandoned writer below
        // shows what happens when the destructor runs without it.
        out.commit();
    }
    const TiffFile out(dir + "/out.tif");
    ASSERT_EQ(out.pageCount(), 4);
    // A page taken from a TiffFile keeps its stored strips unchanged, not decoded and coded again.
    EXPECT_EQ(strips(out, 1), strips(a, 2)) << "copied byte for byte";
    EXPECT_EQ(strips(out, 4), strips(a, 1));
    EXPECT_EQ(pageName(dir + "/out.tif", 1), QStringLiteral("2"));
    // The libtiff page keeps its tiles and its non-whole resolution through the copy, and it still
    // reads back as the same pixels.
    EXPECT_TRUE(out.pageInfo(2).tiled);
    EXPECT_EQ(strips(out, 2), strips(tiled, 1));
    EXPECT_EQ(pixels(out.readPage(2)), pixels(gray));
    EXPECT_NEAR(out.pageInfo(2).xDpi, 150.5, 0.01);
    EXPECT_EQ(pixels(out.readPage(3)), pixels(bilevelPage(9)));
    EXPECT_EQ(out.annotations(3).groups.size(), 1);
    // The total of 4 could only be written once all pages were in, since the constructor was given
    // none.
    for (int p = 1; p <= 4; ++p) {
        const PageNumber n = pageNumber(dir + "/out.tif", p);
        EXPECT_EQ(n.index, p - 1);
        EXPECT_EQ(n.total, 4);
    }

    // A writer given up before commit leaves the target and no trace.
    const QByteArray before = fileBytes(dir + "/out.tif");
    {
        // Told to expect one page and given one, but destroyed without commit.
        TiffWriter abandoned(dir + "/out.tif", 1);
        abandoned.addPage(a, 1);
    }
    EXPECT_EQ(fileBytes(dir + "/out.tif"), before);
    QStringList left = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    left.removeOne(mirl::FileLock::lockFileName());
    // Besides the lock file, only a.tif, tiled.tif and out.tif remain, so no temporary file is
    // left behind.
    EXPECT_EQ(left.size(), 3);
}

namespace {

// Noise, which no coder makes smaller: bilevel, grey or colour.
QImage noisePage(QImage::Format format, int w, int h) {
    QImage img(w, h, format);
    // Index 0 is white and index 1 is black, so the random bits show as both colours.
    if (format == QImage::Format_Mono) img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    // A fixed seed makes the noise the same on every run.
    QRandomGenerator rng(2);
    for (int y = 0; y < h; ++y)
        for (qsizetype i = 0; i < img.bytesPerLine(); ++i)
            img.scanLine(y)[i] = uchar(rng.generate());
    return img;
}

} // namespace

// A page coded straight into the file is, byte for byte, the page coded
// whole first: each colour and compression, and pages whose coded bytes
// outgrow what libtiff or the file hold at once (noise). A page stopped
// halfway, or whose coding throws, leaves nothing of itself: the file is
// that of the other pages.
TEST(TiffWriter, APageCodedIntoTheFileIsThePageCodedWholeFirst) {
    const QString dir = mirl::test::freshDir();
    using Colour = EncodeOptions::Colour;
    const auto with = [](Colour colour, int compression) {
        EncodeOptions o;
        o.colour = colour;
        o.compression = compression;
        o.xDpi = o.yDpi = 300;
        return o;
    };
    const struct {
        const char* what;
        QImage image;
        EncodeOptions options;
    } cases[] = {
        {"line art, G4", bilevelPage(4, 400, 300), with(Colour::Bilevel, compression::CcittG4)},
        {"line art noise, G4", noisePage(QImage::Format_Mono, 2400, 1200),
         with(Colour::Bilevel, compression::CcittG4)},
        {"grey noise, Deflate", noisePage(QImage::Format_Grayscale8, 2000, 1500),
         with(Colour::Gray, compression::AdobeDeflate)},
        {"colour, Deflate", colourPage(5, 300, 200), with(Colour::Rgb, compression::AdobeDeflate)},
        {"colour, LZW", colourPage(6, 300, 200), with(Colour::Rgb, compression::Lzw)},
        {"colour, JPEG", colourPage(7, 300, 200), with(Colour::Rgb, compression::Jpeg)},
        {"palette, PackBits", colourPage(8, 90, 60).convertToFormat(QImage::Format_Indexed8),
         with(Colour::Palette, compression::PackBits)},
    };
    // A fixed first page puts the page under test second, after a page already in the file.
    const QImage first = colourPage(9, 50, 40);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            TiffWriter whole(dir + "/whole.tif");
            whole.addPage(encodePage(first));
            whole.addPage(encodePage(c.image, c.options));
            whole.commit();
        }
        // Counts how many times the coded run asks whether to go on. That count sets where the
        // stopped runs below give up.
        int looks = 0; // before each strip or row
        {
            TiffWriter coded(dir + "/coded.tif");
            coded.addPage(encodePage(first));
            // The callback always returns true, since looks starts at 0. It is there only to
            // count.
            EXPECT_TRUE(coded.addImage(QImage(c.image).copy(), c.options, [&] { return ++looks > 0; }));
            coded.commit();
        }
        // The streamed page and the page coded whole must give identical files.
        EXPECT_TRUE(fileBytes(dir + "/coded.tif") == fileBytes(dir + "/whole.tif"));

        {
            // The reference for the stopped runs: the file must read as if only the two plain
            // pages had been added.
            TiffWriter two(dir + "/two.tif");
            two.addPage(encodePage(first));
            two.addPage(encodePage(first));
            two.commit();
        }
        // Stopped halfway (past what the file holds at once, for the
        // noise), by a no or by a throw; the writer goes on.
        for (const bool throws : {false, true}) {
            SCOPED_TRACE(throws ? "thrown" : "said no");
            int asked = 0;
            // Says yes for the first looks / 2 questions, then stops. With looks = 10, five calls
            // return true and the sixth says no or throws, so asked ends at 6.
            const auto going = [&] {
                if (++asked <= looks / 2) return true;
                if (throws) throw std::runtime_error("stopped");
                return false;
            };
            {
                TiffWriter stopped(dir + "/stopped.tif");
                stopped.addPage(encodePage(first));
                if (throws)
                    EXPECT_THROW(stopped.addImage(QImage(c.image).copy(), c.options, going),
                                 std::runtime_error);
                else
                    EXPECT_FALSE(stopped.addImage(QImage(c.image).copy(), c.options, going));
                // The writer must still accept pages after a stopped one.
                stopped.addPage(encodePage(first));
                stopped.commit();
            }
            EXPECT_EQ(asked, looks / 2 + 1);
            EXPECT_TRUE(fileBytes(dir + "/stopped.tif") == fileBytes(dir + "/two.tif"));
        }
    }
}

// A byte window holds jobs to their bytes, not to the workers: with eight
// workers and room for 100 bytes, jobs of 30 run three at a time at most,
// and a job larger than the window runs alone once all before it are taken.
TEST(PagePipeline, AByteWindowHoldsJobsToTheirBytesWhateverTheWorkers) {
    // Job 40 weighs 150 bytes, more than the whole 100-byte window. Every other job weighs 30, so
    // three fit (90) and a fourth (120) does not.
    constexpr int kJobs = 60, kBig = 40;
    // aliveBesideBig starts at -1, so the check fails if the big job never ran.
    std::atomic<int> alive{0}, mostAlive{0}, aliveBesideBig{-1};
    QList<int> order;
    {
        // Eight workers, more than the window allows, so only the byte window limits how many jobs
        // run at once.
        PagePipeline<int> pipe([&](int index, int&) { order.append(index); }, PagePipeline<int>::ByteWindow{100},
                               8);
        for (int i = 0; i < kJobs; ++i) {
            pipe.submit(
                [i, &alive, &mostAlive, &aliveBesideBig] {
                    const int now = ++alive;
                    int seen = mostAlive.load();
                    // Raises mostAlive to now unless it is already higher. On failure,
                    // compare_exchange_weak reloads seen, so the loop ends once mostAlive is at
                    // least now.
                    while (now > seen && !mostAlive.compare_exchange_weak(seen, now)) {
                    }
                    // now - 1 is how many other jobs were running when the big job started.
                    if (i == kBig) aliveBesideBig = now - 1;
                    volatile unsigned spin = 0;
                    // The spin length is (60 - i) % 7 * 30000, between 0 and 180000 steps, so jobs
                    // take uneven times. volatile keeps the loop from being dropped.
                    for (int k = 0; k < (kJobs - i) % 7 * 30000; ++k)
                        spin = spin + unsigned(k);
                    --alive;
                    return i;
                },
                i == kBig ? 150 : 30);
        }
        // Waits until every job has run and been delivered through the result callback.
        pipe.finish();
    }
    EXPECT_EQ(order.size(), kJobs);
    EXPECT_LE(mostAlive.load(), 3) << "never more than the window's bytes in flight";
    EXPECT_EQ(aliveBesideBig.load(), 0) << "a job past the window runs alone";
}

TEST(PagePipeline, ResultsComeInOrderWithABoundedWindowAndErrorsInTheirTurn) {
    constexpr int kJobs = 200, kWindow = 6;
    std::atomic<int> alive{0}, mostAlive{0};
    QList<int> order, failed;
    {
        // Takes a result callback, an error callback, 4 workers and a window of 6 jobs.
        PagePipeline<int> pipe(
            [&](int index, int& value) {
                order.append(index);
                EXPECT_EQ(value, index * index);
                // Entries given with submitDone (7, 57, 107, 157) never raised alive, so only real
                // jobs lower it here.
                if (index % 50 != 7) --alive; // jobs only
            },
            [&](int index, std::exception_ptr) {
                // Job 33 arrives here in its own turn, between 32 and 34, instead of reaching the
                // result callback.
                failed.append(index);
                --alive;
            },
            4, kWindow);
        for (int i = 0; i < kJobs; ++i) {
            if (i % 50 == 7) {
                // A ready value with no job to run. It takes its place in order, and i * i passes
                // the value check in the result callback.
                pipe.submitDone(i * i); // needs no work, still in its turn
                continue;
            }
            pipe.submit([i, &alive, &mostAlive] {
                const int now = ++alive;
                int seen = mostAlive.load();
                while (now > seen && !mostAlive.compare_exchange_weak(seen, now)) {
                }
                // Uneven work, so jobs finish out of order.
                volatile unsigned spin = 0;
                for (int k = 0; k < (kJobs - i) % 13 * 20000; ++k)
                    spin = spin + unsigned(k);
                if (i == 33) throw std::runtime_error("page 33 is damaged");
                return i * i;
            });
        }
        pipe.finish();
    }
    QList<int> expected;
    for (int i = 0; i < kJobs; ++i)
        if (i != 33) expected.append(i);
    // The expected order includes the submitDone entries and leaves out only the failed job 33.
    EXPECT_EQ(order, expected);
    EXPECT_EQ(failed, QList<int>{33});
    // alive drops only when a result or error is delivered, so this bounds jobs started but not
    // yet handed out, not just jobs running.
    EXPECT_LE(mostAlive.load(), kWindow) << "never more than the window in flight";
}
