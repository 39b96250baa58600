// Scans with SANE's "test" backend, enabled through a dll.conf of our own.

#include "platform/scanner/Scanner.h"
#include "platform/base/HelperProcess.h"
#include "platform/base/MirlError.h"
#include "platform/scanner/DeviceWire.h"
#include "platform/scanner/SourceSearch.h"
#include "tests/platform/scanner/OwnClock.h"
#include "tests/support/Elf.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProcStatus.h"
#include "tests/support/ScanHost.h"
#include "tests/support/StandInHelper.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Ticker.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <atomic>
#include <optional>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mirl;
using scanner::Scanner;

namespace {

// Small pages so a run of ten takes no time: 50 dpi, 20 x 30 mm.
void smallPages(Scanner& s, const QString& mode, int depth, const QString& source, const QString& picture) {
    s.setSource(QStringLiteral("test:0"));
    s.setOption(QStringLiteral("mode"), mode);
    s.setOption(QStringLiteral("depth"), depth);
    s.setOption(QStringLiteral("source"), source);
    s.setOption(QStringLiteral("test-picture"), picture);
    s.setOption(QStringLiteral("resolution"), 50);
    s.setOption(QStringLiteral("br-x"), 20);
    s.setOption(QStringLiteral("br-y"), 30);
}

struct TiffPage {
    uint32_t width = 0, height = 0;
    uint16_t compression = 0, photometric = 0, bits = 0, samples = 0;
    float xres = 0;
    QByteArray rows; // decoded, packed
};

QList<TiffPage> readTiff(const QString& path) {
    QList<TiffPage> pages;
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!t) return pages;
    do {
        TiffPage p;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.height);
        TIFFGetField(t, TIFFTAG_COMPRESSION, &p.compression);
        TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &p.photometric);
        TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &p.bits);
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
        TIFFGetField(t, TIFFTAG_XRESOLUTION, &p.xres);
        const tmsize_t line = TIFFScanlineSize(t);
        for (uint32_t y = 0; y < p.height; ++y) {
            QByteArray row(line, '\0');
            TIFFReadScanline(t, row.data(), y, 0);
            p.rows += row;
        }
        pages.append(p);
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return pages;
}

// The same scan made by SANE's own front end, as PNM pixel rows.
QByteArray scanimageRows(const QStringList& options) {
    QProcess p;
    p.start(QStringLiteral("scanimage"),
            QStringList{QStringLiteral("-d"), QStringLiteral("test:0"), QStringLiteral("--format=pnm")} +
                options);
    EXPECT_TRUE(p.waitForFinished(test::msLeft()));
    QByteArray pnm = p.readAllStandardOutput();
    // Header: magic, comment lines, size, and for P5/P6 the maximum value.
    int fields = pnm.startsWith("P4") ? 3 : 4;
    int pos = 0;
    while (fields > 0 && pos < pnm.size()) {
        if (pnm[pos] == '#') {
            pos = pnm.indexOf('\n', pos) + 1;
            continue;
        }
        while (pos < pnm.size() && !QChar(pnm[pos]).isSpace())
            ++pos;
        --fields;
        ++pos; // one white-space character ends each field
        while (fields > 0 && pos < pnm.size() && QChar(pnm[pos]).isSpace())
            ++pos;
    }
    return pnm.mid(pos);
}

// Clears the unused bits at the end of each bilevel row, which carry no pixel.
QByteArray clearPadding(QByteArray rows, int width) {
    const int rowBytes = (width + 7) / 8;
    const unsigned char keep = static_cast<unsigned char>(0xFF << (rowBytes * 8 - width));
    for (int i = rowBytes - 1; i < rows.size(); i += rowBytes)
        rows[i] = static_cast<char>(rows[i] & keep);
    return rows;
}

} // namespace

class ScannerTest : public ::testing::Test {
protected:
    void SetUp() override { test::useSaneBackends("test\n"); }
    QString dest = test::freshDir(QStringLiteral("scan")) + QStringLiteral("/i1.tif");
};

TEST_F(ScannerTest, FeederRunBecomesOneBilevelG4FileMatchingTheDevicePixels) {
    Scanner s;
    smallPages(s, QStringLiteral("Gray"), 1, QStringLiteral("Automatic Document Feeder"),
               QStringLiteral("Grid"));
    s.setDestinationFile(dest);
    ASSERT_EQ(s.startScan(), scanner::code::Ok) << s.lastError().toStdString();
    EXPECT_EQ(s.pagesScanned(), 10);

    const QList<TiffPage> pages = readTiff(dest);
    ASSERT_EQ(pages.size(), 10);
    const QByteArray expected = scanimageRows(
        {QStringLiteral("--mode=Gray"), QStringLiteral("--depth=1"), QStringLiteral("--test-picture=Grid"),
         QStringLiteral("--resolution=50"), QStringLiteral("-x"), QStringLiteral("20"), QStringLiteral("-y"),
         QStringLiteral("30")});
    for (const TiffPage& p : pages) {
        EXPECT_EQ(p.compression, COMPRESSION_CCITTFAX4);
        EXPECT_EQ(p.photometric, PHOTOMETRIC_MINISWHITE);
        EXPECT_EQ(p.bits, 1);
        EXPECT_FLOAT_EQ(p.xres, 50);
        EXPECT_EQ(p.width, 39u);
        EXPECT_EQ(p.height, 59u);
        EXPECT_EQ(clearPadding(p.rows, 39), clearPadding(expected, 39)) << "1 bits must stay black";
    }
    EXPECT_EQ(QDir(QFileInfo(dest).absolutePath())
                  .entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden),
              QStringList())
        << "no temporary file is left beside the scan";
}

// A backend reads each page in a thread of its own, which it switches to
// asynchronous cancellation and cancels at the page's end. Cancelled inside
// the allocator, that thread left the helper waiting for it forever at some
// page of a feeder run, the more often the busier the machine. The helper
// exports the request the backends bind to, which makes the cancel deferred
// (the same object as in this program, tried here).
TEST(ScannerHelper, ItsBackendsReadersAreCancelledOnlyAtACancellationPoint) {
    EXPECT_TRUE(test::elfExportedSymbols(HelperProcess::programPath(QStringLiteral("MirlScanDevice")))
                    .contains(QStringLiteral("pthread_setcanceltype")));
    int before = 0;
    ASSERT_EQ(pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &before), 0);
    int asked = 0;
    ASSERT_EQ(pthread_setcanceltype(before, &asked), 0);
    EXPECT_EQ(asked, PTHREAD_CANCEL_DEFERRED);
}

// Pages are packed where they were read: 16-bit samples become their high
// byte, and the bytes a device sends past a row's pixels (its lost pixels)
// are dropped, every row landing where it belongs.
TEST_F(ScannerTest, ColourAndGreyPagesKeepTheirPixels) {
    struct Case {
        QString mode;
        int depth;
        bool threePass;
        int lost; // pixels a row sends past its width
        uint16_t photometric, samples;
    } cases[] = {
        {QStringLiteral("Color"), 8, false, 0, PHOTOMETRIC_RGB, 3},
        {QStringLiteral("Color"), 8, true, 0, PHOTOMETRIC_RGB,
         3}, // red, green and blue come one after another
        {QStringLiteral("Gray"), 8, false, 0, PHOTOMETRIC_MINISBLACK, 1},
        {QStringLiteral("Gray"), 16, false, 0, PHOTOMETRIC_MINISBLACK, 1}, // stored as the high byte
        {QStringLiteral("Gray"), 8, false, 3, PHOTOMETRIC_MINISBLACK, 1},
        {QStringLiteral("Gray"), 16, false, 3, PHOTOMETRIC_MINISBLACK, 1},
    };
    for (const Case& c : cases) {
        const std::string what = c.mode.toStdString() + " " + std::to_string(c.depth) +
                                 (c.threePass ? " 3-pass" : "") + (c.lost ? " lost pixels" : "");
        Scanner s;
        smallPages(s, c.mode, c.depth, QStringLiteral("Flatbed"), QStringLiteral("Color pattern"));
        s.setOption(QStringLiteral("ppl-loss"), c.lost);
        if (c.threePass) {
            s.setOption(QStringLiteral("three-pass"), true);
            s.setOption(QStringLiteral("three-pass-order"), QStringLiteral("GBR"));
            bool on = false;
            for (const auto& o : s.describeOptions())
                if (o.name == QLatin1String("three-pass")) on = o.active && o.value.toBool();
            ASSERT_TRUE(on) << "the source sends three frames";
        }
        s.setDestinationFile(dest);
        ASSERT_EQ(s.startScan(), scanner::code::Ok) << what << ": " << s.lastError().toStdString();
        const QList<TiffPage> pages = readTiff(dest);
        ASSERT_EQ(pages.size(), 1) << what << ": a flatbed gives one page a run";
        EXPECT_EQ(pages[0].photometric, c.photometric) << what;
        EXPECT_EQ(pages[0].samples, c.samples) << what;
        EXPECT_EQ(pages[0].bits, 8) << what;
        EXPECT_EQ(pages[0].compression, COMPRESSION_ADOBE_DEFLATE) << what;
        QByteArray expected = scanimageRows(
            {QStringLiteral("--mode=") + c.mode, QStringLiteral("--depth=") + QString::number(c.depth),
             QStringLiteral("--test-picture=Color pattern"), QStringLiteral("--resolution=50"),
             QStringLiteral("-x"), QStringLiteral("20"), QStringLiteral("-y"), QStringLiteral("30"),
             QStringLiteral("--ppl-loss=%1").arg(c.lost)});
        if (c.depth == 16) { // PNM holds 16-bit samples high byte first
            QByteArray high;
            for (int i = 0; i + 1 < expected.size(); i += 2)
                high.append(expected[i]);
            expected = high;
        }
        if (c.lost) { // its front end writes the lost pixels too
            const qsizetype row = qsizetype(pages[0].width + c.lost) * c.samples;
            QByteArray kept;
            for (qsizetype at = 0; at < expected.size(); at += row)
                kept += expected.mid(at, row - c.lost * c.samples);
            expected = kept;
        }
        EXPECT_EQ(pages[0].width, 39u - c.lost) << what;
        EXPECT_EQ(pages[0].rows, expected) << what;
    }
}

TEST_F(ScannerTest, CancelAndDeviceFailuresGiveCodesAndLeaveTheDestination) {
    QFile reserved(dest); // a reserved empty name, as the unique-name step leaves it
    ASSERT_TRUE(reserved.open(QIODevice::WriteOnly));
    reserved.close();
    struct Case {
        const char* what;
        Scanner::Progress progress;
        QString readReturn;
        long code;
        int pages;
        QString why; // what the user is told, where it does not hang on timing
    } cases[] = {
        {"cancel before the first page", [](int, int) { return false; }, {}, scanner::code::Cancelled, 0, {}},
        {"cancel inside the first page",
         [](int, int pct) { return pct == 0; },
         {},
         scanner::code::Cancelled,
         0,
         {}},
        {"jammed feeder",
         {},
         QStringLiteral("SANE_STATUS_JAMMED"),
         scanner::code::Jammed,
         0,
         QStringLiteral("The scanner \"test:0\" did not scan page 1: Document feeder jammed")},
        // A page that ends before any row is no page, told as such.
        {"a page without rows",
         {},
         QStringLiteral("SANE_STATUS_EOF"),
         scanner::code::IoError,
         0,
         QStringLiteral("The scanner \"test:0\" ended page 1 before any of its rows came.")},
        // The pages before are kept, and the run says it stopped early.
        {"cancel after three pages",
         [](int page, int) { return page <= 3; },
         {},
         scanner::code::PartlyScanned,
         3,
         QStringLiteral("Scanning page 4 was cancelled before the scanner \"test:0\" had finished.")},
    };
    for (const Case& c : cases) {
        Scanner s;
        smallPages(s, QStringLiteral("Gray"), 1, QStringLiteral("Automatic Document Feeder"),
                   QStringLiteral("Solid black"));
        if (!c.readReturn.isEmpty()) s.setOption(QStringLiteral("read-return-value"), c.readReturn);
        s.setProgress(c.progress);
        s.setDestinationFile(dest);
        EXPECT_EQ(s.startScan(), c.code) << c.what;
        EXPECT_EQ(s.pagesScanned(), c.pages) << c.what;
        if (!c.why.isEmpty()) {
            EXPECT_EQ(s.lastError(), c.why) << c.what;
        }
        if (c.pages == 0)
            EXPECT_EQ(QFileInfo(dest).size(), 0) << c.what << ": destination untouched";
        else
            EXPECT_EQ(readTiff(dest).size(), c.pages) << c.what;
    }
}

// The scanner clock of a case, moved by the test, and what the test does
// at each look (each reading of the clock and each progress call): once
// `trigger` holds and the scan tells of page `atPage`, it acts (moves the clock, or cancels); should the call
// then run on for 30 more looks (about a second and a half), it takes the
// other way out (Cancel, or the clock past every bound), so that a check
// taken out of the scanner ends the case at once with the wrong end
// instead of hanging until the helper's own bound.
class ScanDriver {
public:
    enum class Act { None, Silence, OpenBound, Cancel };
    ScanDriver(Act act, std::function<bool()> trigger, int atPage)
        : act_(act), trigger_(std::move(trigger)), atPage_(atPage),
          previous_(scanner::SourceSearch::setClock([this] {
              look();
              return clockMs_;
          })) {}
    ~ScanDriver() { scanner::SourceSearch::setClock(previous_); }
    ScanDriver(const ScanDriver&) = delete;
    ScanDriver& operator=(const ScanDriver&) = delete;

    Scanner::Progress progress() {
        return [this](int page, int) {
            page_ = page;
            look();
            return !cancel_;
        };
    }
    // How far the clock moved from the act to the end.
    qint64 movedSinceAct() const { return actAt_ < 0 ? -1 : clockMs_ - actAt_; }
    bool tookTheOtherWay() const { return looksAfter_ >= kLooks; }

private:
    static constexpr int kLooks = 30;
    void look() {
        if (looksAfter_ < 0) {
            if (act_ == Act::None || page_ < atPage_ || !trigger_()) return;
            actAt_ = clockMs_;
            looksAfter_ = 0;
            if (act_ == Act::OpenBound) clockMs_ += scanner::devicewire::kOpenBoundMs;
            if (act_ == Act::Cancel) cancel_ = true;
        } else if (++looksAfter_ == kLooks) {
            if (act_ == Act::Cancel)
                clockMs_ += 10 * scanner::devicewire::kSilenceBoundMs;
            else
                cancel_ = true;
        }
        // Once the page stalled, ten seconds pass at every look.
        if (act_ == Act::Silence) clockMs_ += 10000;
    }
    Act act_;
    std::function<bool()> trigger_;
    int atPage_;
    int page_ = 0;
    qint64 clockMs_ = 0;
    qint64 actAt_ = -1;
    int looksAfter_ = -1;
    bool cancel_ = false;
    scanner::SourceSearch::Clock previous_;
};

// A network host of the test's own that fails the scan one way (ScanHost.h),
// on the scanner clock: the run keeps the pages that came before and says
// at which page it stopped and why. A device silent once open is given up
// after 60 seconds of silence, one that never answers its opening after
// 30, and Cancel ends either at once; a page ended before its declared
// height is stored as the rows that came, and said to be cut short.
TEST_F(ScannerTest, ARunThatStopsAfterSomePagesKeepsThemAndSaysWhy) {
    using Act = ScanDriver::Act;
    using Fault = test::ScanHost::Fault;
    const struct {
        const char* what;
        Fault fault;
        int before;
        Act act;
        long code;
        const char* why; // after the device's name
        int pages;
    } cases[] = {
        {"jam at page 3", Fault::Jams, 2, Act::None, scanner::code::PartlyScanned,
         "The scanner \"%1\" did not scan page 3: Document feeder jammed", 2},
        {"silent in page 3", Fault::StopsMidPage, 2, Act::Silence, scanner::code::PartlyScanned,
         "The scanner \"%1\" stopped answering while scanning page 3: nothing came for 60 seconds.", 2},
        {"silent in page 1", Fault::StopsMidPage, 0, Act::Silence, scanner::code::NoAnswer,
         "The scanner \"%1\" stopped answering while scanning page 1: nothing came for 60 seconds.", 0},
        {"never opens", Fault::SilentOnOpen, 0, Act::OpenBound, scanner::code::NoAnswer,
         "The scanner \"%1\" did not answer its opening within 30 seconds.", 0},
        {"cancelled in page 3", Fault::StopsMidPage, 2, Act::Cancel, scanner::code::PartlyScanned,
         "Scanning page 3 was cancelled before the scanner \"%1\" had finished.", 2},
        {"cancelled while opening", Fault::SilentOnOpen, 0, Act::Cancel, scanner::code::Cancelled,
         "Scanning page 1 was cancelled: the scanner \"%1\" had not answered its opening.", 0},
        {"more than its page 3", Fault::SendsMore, 2, Act::None, scanner::code::PartlyScanned,
         "The scanner \"%1\" sent more of page 3 than the page holds.", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScanHost host(c.fault, c.before);
        QFile::remove(dest);
        ScanDriver drive(
            c.act, [&] { return host.pageStalled() || (host.openAsked() && c.fault == Fault::SilentOnOpen); },
            c.before + (c.fault == Fault::SilentOnOpen ? 0 : 1));
        Scanner s;
        s.setSource(host.device());
        s.setDestinationFile(dest);
        s.setProgress(drive.progress());
        EXPECT_EQ(s.startScan(), c.code);
        EXPECT_FALSE(drive.tookTheOtherWay()) << "the scanner did not end the call itself";
        if (c.act == Act::Silence) {
            EXPECT_GE(drive.movedSinceAct(), scanner::devicewire::kSilenceBoundMs) << "given up early";
        }
        if (c.act == Act::OpenBound) {
            EXPECT_EQ(drive.movedSinceAct(), scanner::devicewire::kOpenBoundMs);
        }
        EXPECT_EQ(s.pagesScanned(), c.pages);
        EXPECT_EQ(s.lastError(), QString::fromUtf8(c.why).arg(host.device()));
        EXPECT_EQ(readTiff(dest).size(), c.pages);
        EXPECT_TRUE(s.notices().isEmpty()) << s.notices().join('\n').toStdString();
        EXPECT_TRUE(test::waitUntil([&] { return host.connected() == 0; })) << "the device is still held";
    }
}

// A page the device ends before its declared height is stored as the rows
// that came, nothing more, and the run says so; a page of unknown length
// whose rows keep coming, a record at a time with twenty seconds of the
// scanner clock between, is stored whole although its scan takes longer
// than the silence bound. Its percent stands still, so only the helper's
// word that data came tells of the later records: each look without news
// moves the clock two seconds, and a helper that kept quiet would be given
// up within twenty looks.
TEST_F(ScannerTest, APageIsStoredAsTheRowsTheScannerSent) {
    using Fault = test::ScanHost::Fault;
    {
        test::ScanHost host(Fault::EndsEarly);
        Scanner s;
        s.setSource(host.device());
        s.setDestinationFile(dest);
        EXPECT_EQ(s.startScan(), scanner::code::Ok) << s.lastError().toStdString();
        const QList<TiffPage> pages = readTiff(dest);
        ASSERT_EQ(pages.size(), 1);
        EXPECT_EQ(pages[0].width, uint32_t(test::ScanHost::kWidth));
        EXPECT_EQ(pages[0].height, uint32_t(test::ScanHost::kLines / 10))
            << "no row the scanner did not send";
        EXPECT_EQ(pages[0].rows, test::ScanHost::rows(0, test::ScanHost::kLines / 10));
        EXPECT_EQ(s.notices(),
                  QStringList{QStringLiteral("From the scanner \"%1\", page 1 came in cut short: 30 "
                                             "of 300 rows.")
                                  .arg(host.device())});
    }
    {
        test::ScanHost host(Fault::Trickles);
        constexpr int kRecords = 4;
        qint64 clockMs = 0;
        // Every reading moves the clock a little, so that each hearing has a
        // time of its own.
        const auto previous = scanner::SourceSearch::setClock([&] { return ++clockMs; });
        Scanner s;
        s.setSource(host.device());
        s.setDestinationFile(dest);
        qint64 movedAt = -1;
        int released = 0;
        s.setProgress([&](int, int percent) {
            // The first record waits for the page; until its data is told
            // (the percent of a page of unknown length stands at 50), no
            // time passes, however long the helper takes to start.
            if (released == 0) released = host.release();
            if (percent == 0) return true;
            // Each time the scanner has told of more, twenty seconds pass and
            // the next record (after the last, the end) goes out.
            if (s.lastHeardMs() > movedAt) {
                clockMs += 20000;
                movedAt = clockMs;
                if (released < kRecords)
                    released = host.release();
                else
                    host.end();
            } else {
                clockMs += 2000;
            }
            return true;
        });
        EXPECT_EQ(s.startScan(), scanner::code::Ok) << s.lastError().toStdString();
        scanner::SourceSearch::setClock(previous);
        EXPECT_GT(clockMs, scanner::devicewire::kSilenceBoundMs + 20000)
            << "the page took longer than the silence bound";
        const QList<TiffPage> pages = readTiff(dest);
        ASSERT_EQ(pages.size(), 1);
        EXPECT_EQ(pages[0].height, uint32_t(10 * kRecords));
        EXPECT_EQ(pages[0].rows, test::ScanHost::rows(0, 10 * kRecords));
        EXPECT_TRUE(s.notices().isEmpty()) << s.notices().join('\n').toStdString();
    }
}

// Every frame of a run already written when the scan reads them (a helper
// played by a script): Cancel is heard between one frame and the next, so
// the page told after it is not taken.
TEST_F(ScannerTest, CancelIsHeardBetweenFramesAlreadyWritten) {
    namespace dw = scanner::devicewire;
    test::StandInHelper helper(QStringLiteral("MirlScanDevice"));
    dw::RawPage page;
    page.kind = dw::RawPage::Kind::Gray;
    page.width = page.height = 16;
    page.rows = QByteArray(page.rowBytes() * page.height, '\x40');
    QByteArray answer = dw::openedFrame();
    for (int n = 1; n <= 3; ++n)
        answer += dw::progressFrame(n, 0) + dw::pageFrame(page);
    helper.write(answer + dw::endFrame(dw::tag::End, 0, QString()));
    Scanner s;
    s.setSource(QStringLiteral("test:0"));
    s.setDestinationFile(dest);
    s.setProgress([](int n, int) { return n < 2; });
    EXPECT_EQ(s.startScan(), scanner::code::PartlyScanned);
    EXPECT_EQ(s.pagesScanned(), 1);
    EXPECT_EQ(s.lastError(),
              QStringLiteral("Scanning page 2 was cancelled before the scanner \"test:0\" had finished."));
    EXPECT_EQ(readTiff(dest).size(), 1);
}

namespace {

// The device helper played by a script that writes `pages` pages faster
// than one core codes them (speckled line art, which G4 codes slowly).
void pagesFasterThanCoded(test::StandInHelper& helper, int pages) {
    namespace dw = scanner::devicewire;
    dw::RawPage page;
    page.kind = dw::RawPage::Kind::Bilevel;
    page.width = page.height = 4096;
    page.rows = QByteArray(page.rowBytes() * page.height, Qt::Uninitialized);
    QRandomGenerator rng(121);
    rng.fillRange(reinterpret_cast<quint32*>(page.rows.data()), page.rows.size() / 4);
    const QByteArray one = dw::pageFrame(page);
    QByteArray answer = dw::openedFrame();
    answer.reserve(pages * (one.size() + 64));
    for (int n = 1; n <= pages; ++n) {
        answer += dw::progressFrame(n, 0);
        answer += one;
    }
    answer += dw::endFrame(dw::tag::End, 0, QString());
    helper.write(answer);
}

// This thread, and the threads it starts, on one core while this lives.
class OneCore {
public:
    OneCore() {
        EXPECT_EQ(sched_getaffinity(0, sizeof all_, &all_), 0);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &all_)) {
                CPU_SET(cpu, &one);
                break;
            }
        EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    }
    ~OneCore() { sched_setaffinity(0, sizeof all_, &all_); }
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;

private:
    cpu_set_t all_;
};

// The scanner clock, moved by the test alone while this lives.
class TestClock {
public:
    TestClock() : previous_(scanner::SourceSearch::setClock([this] { return ms += stepAtEachRead; })) {}
    ~TestClock() { scanner::SourceSearch::setClock(previous_); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;
    qint64 ms = 0;
    qint64 stepAtEachRead = 0;

private:
    scanner::SourceSearch::Clock previous_;
};

// The helper's own time, moved by the test (OwnClock.h) for the helper as
// the tests build it, which a script put in the helper's place starts.
class OwnTime {
public:
    OwnTime() : folder_(QFile::encodeName(test::freshDir(QStringLiteral("owntime")))) {
        clock_ = test::ownclock::map(folder_, true);
        EXPECT_TRUE(clock_);
        const QByteArray bell = test::ownclock::bellPath(folder_),
                         looked = test::ownclock::lookedPath(folder_);
        EXPECT_EQ(::mkfifo(bell.constData(), 0600), 0);
        EXPECT_EQ(::mkfifo(looked.constData(), 0600), 0);
        bell_ = ::open(bell.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // Open for reading before the helper opens it to write.
        looked_ = ::open(looked.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_TRUE(bell_ >= 0 && looked_ >= 0);
        const QString script = QFile::decodeName(folder_) + QStringLiteral("/MirlScanDevice");
        QFile f(script);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + QByteArray(test::ownclock::kVariable) + "='" + folder_ + "'\nexport " +
                test::ownclock::kVariable + "\nexec '" MIRL_SCAN_DEVICE_ON_TEST_CLOCK "' \"$@\"\n");
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        HelperProcess::setStandIn(QStringLiteral("MirlScanDevice"), script);
    }
    ~OwnTime() {
        HelperProcess::setStandIn(QStringLiteral("MirlScanDevice"), QString());
        for (const int fd : {bell_, looked_})
            if (fd >= 0) ::close(fd);
        if (clock_) ::munmap(clock_, sizeof *clock_);
    }
    OwnTime(const OwnTime&) = delete;
    OwnTime& operator=(const OwnTime&) = delete;

    // Moves the time on and returns once the helper's watch has looked at
    // it (and so ended the helper, were its time up) or the helper is gone;
    // false when neither came within a rescue bound.
    bool advance(qint64 ms) {
        const qint64 to = move(ms);
        // A bell still ringing (a full pipe) is rung enough.
        [[maybe_unused]] const ssize_t rung = ::write(bell_, "", 1);
        QDeadlineTimer rescue(test::msLeft());
        while (std::atomic_ref<qint64>(clock_->seen).load() < to) {
            pollfd p{looked_, POLLIN, 0};
            const int ready = ::poll(&p, 1, int(rescue.remainingTime()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return false;
            char bytes[64];
            // Nothing more to read and nobody to write: the helper ended.
            if (::read(looked_, bytes, sizeof bytes) == 0) return true;
        }
        return true;
    }

    // Moves the time on without a word to the helper's watch: it looks at
    // it once the helper restarts its time, or once advanced.
    qint64 move(qint64 ms) { return std::atomic_ref<qint64>(clock_->now).fetch_add(ms) + ms; }
    // How often the helper has asked the time: at its start, and at each
    // restart of its time.
    qint64 asked() const { return std::atomic_ref<qint64>(clock_->asked).load(); }

private:
    QByteArray folder_;
    test::ownclock::Shared* clock_ = nullptr;
    int bell_ = -1;
    int looked_ = -1;
};

} // namespace

// The helper keeps a time of its own, which only the scanner's data starts
// again: the helper's own code, its time on a clock the test moves, scans a
// page of four records let go one at a time. Once the helper has told that
// a record came (its percent), half its time passes, and once its watch has
// looked at that time the next record goes: twice its time in all. The
// page is stored whole; a helper whose time ran from the page's start would
// end itself at the second record, before the page could end. Nothing here
// waits on the machine: the scanner clock stands still.
TEST_F(ScannerTest, OnlyTheScannersDataStartsTheHelpersOwnTimeAgain) {
    constexpr qint64 kOwnTimeMs = scanner::devicewire::kHelperTimeMs;
    constexpr int kRecords = test::ScanHost::kDeclaredLines / 10;
    OwnTime own;
    TestClock clock;
    test::ScanHost host(test::ScanHost::Fault::TricklesDeclared);
    Scanner s;
    s.setSource(host.device());
    s.setDestinationFile(dest);
    int released = 0;
    qint64 moved = 0;
    s.setProgress([&](int, int percent) {
        // A record is in once its share of the page is told (99 at most).
        if (released > kRecords || (released > 0 && percent < std::min(99, released * 100 / kRecords)))
            return true;
        if (released > 0) {
            EXPECT_TRUE(own.advance(kOwnTimeMs / 2)) << "the helper's watch did not look at its time";
            moved += kOwnTimeMs / 2;
        }
        if (released < kRecords)
            released = host.release();
        else {
            host.end();
            ++released;
        }
        return true;
    });
    const long code = s.startScan();
    EXPECT_EQ(code, scanner::code::Ok) << s.lastError().toStdString();
    EXPECT_EQ(moved, 2 * kOwnTimeMs) << "its time did not pass twice over";
    const QList<TiffPage> pages = readTiff(dest);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages[0].height, uint32_t(test::ScanHost::kDeclaredLines));
    EXPECT_EQ(pages[0].rows, test::ScanHost::rows(0, test::ScanHost::kDeclaredLines));
}

// A read that brings nothing does not start the helper's time again: a
// page's first record comes, then nothing but empty reads. Its whole time
// passes on the helper's clock, unsaid, and once the helper has asked the
// time again (which only a restart does) or ten looks have passed, its
// watch looks: the helper ends itself, told as such. A helper that started
// its time at every read would live on, and Cancel would end the scan after
// thirty more looks. The scanner clock stands still: the program's own
// silence bound plays no part.
TEST_F(ScannerTest, AnEmptyReadDoesNotStartTheHelpersOwnTimeAgain) {
    OwnTime own;
    TestClock clock;
    test::ScanHost host(test::ScanHost::Fault::TricklesDeclared);
    Scanner s;
    s.setSource(host.device());
    s.setDestinationFile(dest);
    bool released = false;
    qint64 mark = -1;   // what the helper had asked when its time passed
    qint64 atLook = -1; // and when its watch was told to look
    int looks = 0, rungAt = 0;
    s.setProgress([&](int, int percent) {
        if (!released) released = host.release() > 0; // its first record
        if (percent == 0) return true;                // not told yet
        if (mark < 0) {
            mark = own.asked();
            own.move(scanner::devicewire::kHelperTimeMs);
        }
        ++looks;
        if (rungAt == 0 && (looks >= 10 || own.asked() >= mark + 2)) {
            atLook = own.asked();
            rungAt = looks;
            EXPECT_TRUE(own.advance(0)) << "the helper's watch did not look at its time";
        }
        return rungAt == 0 || looks < rungAt + 30;
    });
    const long code = s.startScan();
    EXPECT_EQ(atLook, mark) << "an empty read started the helper's time again";
    EXPECT_EQ(code, scanner::code::IoError);
    EXPECT_EQ(s.lastError(),
              QStringLiteral("The program that drives the scanner \"%1\" failed while scanning page 1: "
                             "it ended itself when its own time ran out.")
                  .arg(host.device()));
    EXPECT_EQ(s.pagesScanned(), 0);
}

// Once the page the coder holds is not done, the scan waits for it with
// Cancel heard (a look at percent 100). The wait is no silence of the
// device: the scanner clock moved past the silence bound at the first wait,
// the scan goes on. Cancel at the next wait ends the scan within a second,
// keeping the pages stored by then and telling of any left out: from the
// Cancel on, the scanner clock passes the coder's grace at every look.
TEST_F(ScannerTest, CancelEndsAScanWhoseCoderIsFull) {
    test::StandInHelper helper(QStringLiteral("MirlScanDevice"));
    pagesFasterThanCoded(helper, 5);
    std::optional<OneCore> core(std::in_place);
    TestClock clock;
    Scanner s;
    s.setSource(QStringLiteral("test:0"));
    s.setDestinationFile(dest);
    QElapsedTimer sinceCancel;
    int firstWait = 0, waitedAt = 0;
    s.setProgress([&](int n, int percent) {
        if (percent == 100 && firstWait == 0) {
            firstWait = n;
            clock.ms += 2 * scanner::devicewire::kSilenceBoundMs;
        } else if (percent == 100 && n > firstWait && !sinceCancel.isValid()) {
            waitedAt = n;
            sinceCancel.start();
            clock.stepAtEachRead = scanner::devicewire::kSilenceBoundMs;
        }
        return !sinceCancel.isValid();
    });
    const long code = s.startScan();
    const qint64 took = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
    core.reset();
    ASSERT_GE(firstWait, 2) << "the coder was never full";
    ASSERT_GT(waitedAt, firstWait) << "no second wait: " << s.lastError().toStdString();
    // Cancel grants the coder a moment; a rescue bound only, far above it.
    EXPECT_LT(took, 3000) << "Cancel waited for the coder";
    EXPECT_LT(s.pagesScanned(), waitedAt);
    EXPECT_EQ(code, s.pagesScanned() > 0 ? scanner::code::PartlyScanned : scanner::code::Cancelled);
    const QString cancelled =
        QStringLiteral("Scanning page %1 was cancelled before the scanner \"test:0\" had finished.")
            .arg(waitedAt);
    const int leftOut = waitedAt - s.pagesScanned();
    EXPECT_EQ(s.lastError(),
              cancelled + (leftOut == 1
                               ? QStringLiteral(" Page %1 had come in but was not yet stored, and was left "
                                                "out.")
                                     .arg(waitedAt)
                               : QStringLiteral(" Pages %1 to %2 had come in but were not yet stored, and "
                                                "were left out.")
                                     .arg(s.pagesScanned() + 1)
                                     .arg(waitedAt)));
    EXPECT_EQ(readTiff(dest).size(), s.pagesScanned());
}

// A scan holds at most three of its pages at once, whatever they hold and
// however many cores could code them: the page being read and the one
// being coded, whose coded strips go to the file as they come. The helper
// (played by a script) has written every page before the scan reads them:
// pages of paper that take longer to code than to read, and one of noise,
// which codes to more than its own size. The process's resident memory at
// its highest during the scan (the kernel's high-water mark) stays within
// three pages above where it stood, on one core and on all; a coded page
// held whole beside the two comes to more. Each page's memory is given back
// once it is stored, for the next page to be read into.
TEST_F(ScannerTest, AScanHoldsAtMostThreeOfItsPagesAtOnce) {
    namespace dw = scanner::devicewire;
    constexpr int kPages = 6;
    constexpr int kNoise = 3; // with pages after it
    dw::RawPage page;
    page.kind = dw::RawPage::Kind::Gray;
    page.width = 4096;
    page.height = 2048;
    const qint64 pageBytes = page.rowBytes() * page.height;
    QByteArray answer = dw::openedFrame();
    QByteArray noiseRows(pageBytes, Qt::Uninitialized);
    QRandomGenerator(135).fillRange(reinterpret_cast<quint32*>(noiseRows.data()), noiseRows.size() / 4);
    {
        page.rows = noiseRows;
        const QByteArray noise = dw::pageFrame(page);
        // Paper: four greys at random, which Deflate takes a while over.
        for (char& c : page.rows)
            c = char(236 + (uchar(c) & 3));
        const QByteArray paper = dw::pageFrame(page);
        page.rows.clear();
        for (int n = 1; n <= kPages; ++n)
            answer += dw::progressFrame(n, 0) + (n == kNoise ? noise : paper);
        answer += dw::endFrame(dw::tag::End, 0, QString());
    }
    test::StandInHelper helper(QStringLiteral("MirlScanDevice"));
    helper.write(answer);
    answer.clear();
    for (const bool oneCore : {true, false}) {
        SCOPED_TRACE(oneCore ? "one core" : "every core");
        std::optional<OneCore> core;
        if (oneCore) core.emplace();
        Scanner s;
        s.setSource(QStringLiteral("test:0"));
        s.setDestinationFile(dest);
        auto stash = std::make_shared<helperwire::FrameStash>();
        s.setFrameStash(stash);
        // Memory freed before is handed back, so that the scan's own shows.
        ::malloc_trim(0);
        long code = 0;
        const qint64 peak = test::peakGrowthDuring([&] { code = s.startScan(); });
        core.reset();
        EXPECT_EQ(code, scanner::code::Ok) << s.lastError().toStdString();
        EXPECT_EQ(s.pagesScanned(), kPages);
        ASSERT_GE(peak, 0) << "the kernel does not tell the high-water mark";
        if (test::kMemoryMeasured) {
            EXPECT_LE(peak, 3 * pageBytes)
                << "the scan held " << double(peak) / double(pageBytes) << " pages";
        }
        EXPECT_FALSE(stash->held().empty()) << "no page's memory was given back";
    }
    const QList<TiffPage> pages = readTiff(dest);
    ASSERT_EQ(pages.size(), kPages);
    EXPECT_TRUE(pages[kNoise - 1].rows == noiseRows) << "the page of noise is not the one sent";
}

TEST_F(ScannerTest, OptionsDescribeTheSourceWithOurValues) {
    Scanner s;
    s.setSource(QStringLiteral("test:0"));
    s.setOption(QStringLiteral("mode"), QStringLiteral("Color"));
    s.setOption(QStringLiteral("resolution"), 150);
    const QList<scanner::ScanOption> options = s.describeOptions();
    auto find = [&](const QString& name) {
        for (const auto& o : options)
            if (o.name == name) return o;
        return scanner::ScanOption{};
    };
    const scanner::ScanOption mode = find(QStringLiteral("mode"));
    EXPECT_EQ(mode.value.toString(), QStringLiteral("Color"));
    EXPECT_EQ(mode.stringChoices, (QStringList{QStringLiteral("Gray"), QStringLiteral("Color")}));
    const scanner::ScanOption res = find(QStringLiteral("resolution"));
    EXPECT_DOUBLE_EQ(res.value.toDouble(), 150);
    EXPECT_TRUE(res.hasRange);
    EXPECT_EQ(res.unit, QStringLiteral("dpi"));

    // Kept values the scanner does not take (an option it has not, or no
    // longer; a value it refuses) are left out, each told, and the others
    // still apply: the settings can be read and a scan goes ahead.
    s.setOption(QStringLiteral("no-such-option"), 1);
    s.setOption(QStringLiteral("mode"), QStringLiteral("Red"));
    s.setOption(QStringLiteral("br-x"), 20);
    s.setOption(QStringLiteral("br-y"), 30);
    s.setOption(QStringLiteral("resolution"), 50);
    const QStringList told{
        QStringLiteral("The scanner \"test:0\" refused \"Red\" for mode: Invalid argument. The setting was "
                       "left out."),
        QStringLiteral("The scanner \"test:0\" has no option \"no-such-option\". The setting was left out.")};
    const QList<scanner::ScanOption> again = s.describeOptions();
    EXPECT_EQ(s.notices(), told);
    ASSERT_EQ(s.leftOut().size(), 2);
    EXPECT_EQ(s.leftOut()[1].option, QStringLiteral("no-such-option"));
    for (const auto& o : again) {
        if (o.name == QLatin1String("resolution")) {
            EXPECT_DOUBLE_EQ(o.value.toDouble(), 50);
        }
    }
    s.setDestinationFile(dest);
    EXPECT_EQ(s.startScan(), scanner::code::Ok) << s.lastError().toStdString();
    EXPECT_EQ(s.notices(), told);
    EXPECT_EQ(readTiff(dest).size(), 1);
}

// A helper that ends at once by its own bound is told as what it was, not
// as a scanner that did not answer its opening.
TEST_F(ScannerTest, AHelperEndingByItsOwnBoundIsToldAsSuch) {
    const QString dir = test::freshDir(QStringLiteral("ends"));
    const struct {
        const char* script;
        const char* said;
    } cases[] = {
        {"exit 6", "it ended itself when its own time ran out"},
        {"kill -XCPU $$", "it was stopped when its processor time ran out (SIGXCPU)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const QString path = dir + QStringLiteral("/MirlScanDevice");
        QFile::remove(path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("#!/bin/sh\n") + c.script + "\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        HelperProcess::setStandIn(QStringLiteral("MirlScanDevice"), path);
        Scanner s;
        s.setSource(QStringLiteral("test:0"));
        try {
            s.describeOptions();
            ADD_FAILURE() << "no failure";
        } catch (const MirlError& e) {
            EXPECT_EQ(e.number(), scanner::code::IoError);
            EXPECT_EQ(e.description(),
                      QStringLiteral("The program that drives the scanner \"test:0\" failed while "
                                     "reading the scanner's settings: %1.")
                          .arg(QString::fromUtf8(c.said)));
        }
        HelperProcess::setStandIn(QStringLiteral("MirlScanDevice"), QString());
    }
}

// A page read back lies where its frame's bytes came (the rows the coder
// is handed), not in a copy of them.
TEST(DeviceWire, APageReadBackLiesWhereItsFrameCame) {
    namespace dw = scanner::devicewire;
    dw::RawPage page;
    page.kind = dw::RawPage::Kind::Rgb;
    page.width = 7;
    page.height = 3;
    page.declaredHeight = 5;
    page.xres = page.yres = 300;
    for (int i = 0; i < 63; ++i)
        page.rows += char(i);
    QByteArray bytes = dw::pageFrame(page);
    ASSERT_EQ(bytes.size(), dw::kPageHead + 63);
    const char* came = bytes.constData();
    helperwire::Frame f(dw::kWire, std::move(bytes));
    const dw::RawPage got = dw::readPage(f);
    EXPECT_EQ(got.kind, page.kind);
    EXPECT_EQ(got.width, 7);
    EXPECT_EQ(got.height, 3);
    EXPECT_EQ(got.declaredHeight, 5);
    EXPECT_EQ(got.rows, page.rows);
    EXPECT_EQ(got.rows.constData(), came + dw::kPageHead) << "the rows were copied";
}

TEST_F(ScannerTest, NoScannerAndMissingSourceAreReported) {
    Scanner s;
    s.setDestinationFile(dest);
    EXPECT_EQ(s.startScan(), scanner::code::NoScanner) << "no source chosen";
    EXPECT_FALSE(QFile::exists(dest));
    EXPECT_THROW(s.describeOptions(), MirlError);

    s.setSource(QStringLiteral("test:9"));
    EXPECT_EQ(s.startScan(), scanner::code::NoScanner);
    Scanner noDest;
    EXPECT_EQ(noDest.startScan(), scanner::code::WriteFailed);
}
