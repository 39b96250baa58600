// The scanning station's split, scan and import on real page files and a
// real database of both kinds.

#include "BatchFixture.h"

#include "batch/ScanStation.h"
#include "core/store/Counters.h"
#include "platform/base/FileModes.h"
#include "platform/imageview/SaneScanControl.h"
#include "platform/imaging/ImageControls.h"
#include "platform/imaging/TiffFile.h"
#include "platform/scanner/ScanSetup.h"
#include "platform/scanner/Scanner.h"
#include "tests/support/QtPrinters.h"
#include "windowhost/Outcomes.h"

#include <QImage>
#include <QRandomGenerator>
#include <QSet>

#include <mutex>

using namespace mirl;
using batch::ScanStation;
using imaging::TiffFile;

namespace {

// Every pixel is index 0, which the colour table makes white, so the page codes to the smallest
// file a split writes; its size serves as the blank threshold.
QImage blankPage() {
    QImage img(200, 260, QImage::Format_Mono);
    img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    img.fill(0);
    return img;
}

// Speckled, so it codes far larger than a blank page; `width` tells pages apart.
QImage contentPage(int seed, int width = 200) {
    QImage img(width, 260, QImage::Format_Mono);
    img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    img.fill(0);
    // The generator is seeded from `seed`, so the same seed always gives the same pixels and a
    // test can rebuild an expected page to compare with one read back, as the check of 0000001B
    // below does with contentPage(2).
    QRandomGenerator rng(quint32(seed) + 1);
    for (int i = 0; i < 2000; ++i)
        img.setPixel(rng.bounded(img.width()), rng.bounded(img.height()), 1);
    return img;
}

// A multi-page G4 file of content (true) and blank (false) pages.
void writeInput(const QString& path, const QList<bool>& content) {
    // Only content pages advance `seed`, so {true, true, false, true} gives seeds 1, 2 and 3; the
    // second content page is always contentPage(2), whatever blanks come before it.
    TiffFile f;
    int seed = 0;
    for (bool c : content)
        f.appendImage(c ? contentPage(++seed) : blankPage());
    f.saveAs(path);
}

// The size of a blank page's file as a split writes it.
qint64 blankPageFileSize(const QString& scratch) {
    // The page is measured by the writer the split itself uses, so with the threshold set to this
    // size a blank page lands exactly on the threshold, which the split counts as blank, while the
    // speckled pages code larger and count as content.
    writeInput(scratch + QStringLiteral("/blank.tif"), {false});
    return TiffFile(scratch + QStringLiteral("/blank.tif"))
        .writePageFile(1, scratch + QStringLiteral("/page.tif"));
}

// A document with no pages shows as "Doc1{}", so documents emptied or made before a run stay
// visible in the comparisons.
QString treeText(const batch::BatchTree& tree) {
    QStringList docs;
    for (const auto& d : tree.documents())
        docs << QStringLiteral("Doc%1{%2}").arg(d.number).arg(d.pages.join(','));
    return docs.join(' ');
}

// Small bilevel pages from the test scanner's feeder, so a run takes no time.
const QList<QPair<QString, QVariant>> kQuickFeeder = {
    {QStringLiteral("mode"), QStringLiteral("Gray")},
    {QStringLiteral("depth"), 1},
    {QStringLiteral("source"), QStringLiteral("Automatic Document Feeder")},
    {QStringLiteral("test-picture"), QStringLiteral("Grid")},
    {QStringLiteral("resolution"), 50},
    {QStringLiteral("br-x"), 20},
    {QStringLiteral("br-y"), 30},
};

} // namespace

class ScanStationTest : public test::BatchTest {
protected:
    void SetUp() override {
        BatchTest::SetUp();
        // When the base fixture skipped the database kind or failed, the batch rows below cannot
        // be made, so setup stops here.
        if (IsSkipped() || HasFatalFailure()) return;
        // The station's batch, whose folder it holds once it is made.
        const qint32 id = addBatch(addJob(QStringLiteral("Scan"), jobs + QStringLiteral("/job")),
                                   QStringLiteral("Scan"), batch::status::ScanInProgress);
        // The station takes its batch from these hand-over values. DocSep 1 asks for a new
        // document after each blank, and threshold 0 makes every page with bytes content unless a
        // test raises it.
        s.handover.CurrentBatchID = id;
        s.handover.CurrentBatchName = QStringLiteral("Scan");
        s.handover.BatchFolderPath = batch::readBatch(conn(), id)->folder();
        s.handover.BatchDocSep = 1;
        s.handover.BatchThreshold = 0;
        scratch = test::freshDir(QStringLiteral("scratch"));
    }
    // The counter table is expected to hold one row; the update sets every row, and nextNum reads
    // the first one returned.
    void setNextNum(qint64 n) { conn().exec(QStringLiteral("UPDATE tblSeq SET NextNum = ?"), {n}); }
    qint64 nextNum() { return conn().scalar(QStringLiteral("SELECT NextNum FROM tblSeq")).toLongLong(); }

    QString scratch;
};

TEST_P(ScanStationTest, WorkedExampleSplitsIntoNamedPageFilesAndDocuments) {
    // The tree is filled by hand, so NextDocNum must be set by hand too; the split numbers its new
    // documents from it. Here they are 3 and 4, and 5 is left.
    s.handover.BatchThreshold = qint32(blankPageFileSize(scratch));
    // Page numbers are eight hex digits: 26 is 0000001A, so the five input pages become 1A to 1E
    // and the counter moves to 31, blank pages included.
    setNextNum(26);
    ScanStation station(s);
    windowhost::settle(station.GetNextNum());
    EXPECT_EQ(station.PageCounter, 26);
    // Two documents made before.
    station.tree().addDocument(1);
    station.tree().addDocument(2);
    station.tree().addPage(2, QStringLiteral("00000019"));
    station.NextDocNum = 3;

    const QString input = scratch + QStringLiteral("/Tempabcd.tmp");
    writeInput(input, {true, true, false, true, false});
    // Sizes C, C, B, C, B give Doc3{1A,1B}; the blank 1C ends that document, 1D starts Doc4, and
    // the trailing blank 1E opens no third one.
    const batch::SplitOutcome out = windowhost::settle(station.SplitImage(input));

    EXPECT_TRUE(out.ran);
    EXPECT_TRUE(out.complete);
    EXPECT_EQ(treeText(station.tree()),
              QStringLiteral("Doc1{} Doc2{00000019} Doc3{0000001A,0000001B} Doc4{0000001D}"));
    EXPECT_EQ(station.NextDocNum, 5);
    EXPECT_EQ(nextNum(), 31);
    EXPECT_EQ(station.PageCounter, 31);
    EXPECT_EQ(out.addedPages, QStringList({"0000001A", "0000001B", "0000001D"}));
    EXPECT_EQ(out.blankPages, QStringList({"0000001C", "0000001E"}));
    EXPECT_EQ(out.shownPage, s.handover.BatchFolderPath + QStringLiteral("/0000001D.tif"));
    // Page nodes in the tree are keyed by "F" before the page name; the last added one is the last
    // content page, 1D, which is also the page shown.
    EXPECT_EQ(station.tree().lastAddedKey(), QStringLiteral("F0000001D"));
    // Blank pages keep their files, without a node; the input is gone.
    EXPECT_EQ(filesIn(s.handover.BatchFolderPath),
              QStringList({"0000001A.tif", "0000001B.tif", "0000001C.tif", "0000001D.tif", "0000001E.tif"}));
    EXPECT_FALSE(QFileInfo::exists(input));
    // Each page file holds one page, the input's page 2, unchanged by the split.
    const TiffFile page(s.handover.BatchFolderPath + QStringLiteral("/0000001B.tif"));
    EXPECT_EQ(page.pageCount(), 1);
    EXPECT_EQ(page.readPage(1), contentPage(2));

    // An empty counter table leaves the station's counter alone.
    conn().exec(QStringLiteral("DELETE FROM tblSeq"));
    // With no counter row to read, the station keeps the value it had (31) instead of taking a
    // zero or failing.
    windowhost::settle(station.GetNextNum());
    EXPECT_EQ(station.PageCounter, 31);
    EXPECT_TRUE(prompt->boxes().isEmpty()) << prompt->texts().join('\n').toStdString();
}

TEST_P(ScanStationTest, WithoutSeparationRunsFillTheLastDocumentOrStartOneWhenItIsGone) {
    // Without separation blank pages are dropped and content goes to the tree's last document. The
    // first run's pages 1 to 3 give Doc1{1,3}, and the second run's page 4 joins Doc1.
    s.handover.BatchDocSep = 0;
    s.handover.BatchThreshold = qint32(blankPageFileSize(scratch));
    setNextNum(1);
    ScanStation station(s);
    const auto run = [&](const QList<bool>& pages) {
        writeInput(scratch + QStringLiteral("/in.tif"), pages);
        return windowhost::settle(station.SplitImage(scratch + QStringLiteral("/in.tif")));
    };
    run({true, false, true});
    run({true});
    EXPECT_EQ(treeText(station.tree()), QStringLiteral("Doc1{00000001,00000003,00000004}"));
    EXPECT_EQ(station.NextDocNum, 2);
    // The operator deleted the document: the next pages get a new one.
    station.tree().removeDocument(1);
    run({false, true});
    EXPECT_EQ(treeText(station.tree()), QStringLiteral("Doc2{00000006}"));
    EXPECT_EQ(station.NextDocNum, 3);
    EXPECT_TRUE(prompt->boxes().isEmpty()) << prompt->texts().join('\n').toStdString();
}

TEST_P(ScanStationTest, AnExistingPageFileIsNeverOverwritten) {
    setNextNum(26);
    // A file already sits under the name page 27 (0000001B) would get, with content the split must
    // keep byte for byte.
    QDir().mkpath(s.handover.BatchFolderPath);
    const QString taken = s.handover.BatchFolderPath + QStringLiteral("/0000001B.tif");
    {
        QFile f(taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("an earlier page");
    }
    ScanStation station(s);
    writeInput(scratch + QStringLiteral("/in.tif"), {true, true, true});
    const batch::SplitOutcome out = windowhost::settle(station.SplitImage(scratch + QStringLiteral("/in.tif")));

    EXPECT_TRUE(out.complete);
    // Page 2 steps over the taken name to a number reserved afresh.
    EXPECT_EQ(treeText(station.tree()), QStringLiteral("Doc1{0000001A,0000001D,0000001C}"));
    EXPECT_EQ(TiffFile(s.handover.BatchFolderPath + QStringLiteral("/0000001D.tif")).readPage(1), contentPage(2));
    QFile f(taken);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("an earlier page"));
    EXPECT_EQ(nextNum(), 30);
}

TEST_P(ScanStationTest, TwoStationsSplittingAtOnceNeverShareAPageNumber) {
    setNextNum(100);
    writeInput(scratch + QStringLiteral("/in.tif"), {true, true, true});
    const QString folders[2] = {test::freshDir(QStringLiteral("a")), test::freshDir(QStringLiteral("b"))};
    constexpr int kRuns = 10;
    std::mutex lock;
    QList<qint64> numbers;
    // Both stations reserve from the one counter at the same time; the mutex guards only the
    // shared list of numbers, not the work it checks.
    const std::string failed = onTwoStations([&](db::Connection& c, int station) {
        const TiffFile input(scratch + QStringLiteral("/in.tif"));
        for (int run = 0; run < kRuns; ++run) {
            QList<batch::SplitPage> written;
            batch::writePageFiles(c, input, folders[station], written);
            const std::lock_guard<std::mutex> g(lock);
            for (const auto& p : written)
                numbers << p.number;
        }
    });
    ASSERT_EQ(failed, "");
    // Ten runs of three pages on each of two stations give 60 numbers. All must differ and the
    // counter must move by exactly 60, to 160, so no number is handed out twice or lost.
    ASSERT_EQ(numbers.size(), 2 * kRuns * 3);
    EXPECT_EQ(QSet<qint64>(numbers.begin(), numbers.end()).size(), numbers.size());
    EXPECT_EQ(nextNum(), 100 + 2 * kRuns * 3);
    QStringList names = filesIn(folders[0]) + filesIn(folders[1]);
    // Names must also be unique across both folders, since each is made from its page number.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 2 * kRuns * 3);
}

TEST_P(ScanStationTest, ImportJoinsTiffFilesInOrderAndSplitsThem) {
    const QString dir = test::freshDir(QStringLiteral("picked"));
    {
        TiffFile a;
        // Width doubles as the seed, and each page's width (201 to 205) shows its place after the
        // join.
        for (int w : {201, 202, 203})
            a.appendImage(contentPage(w, w));
        a.saveAs(dir + QStringLiteral("/a.tif"));
        TiffFile b;
        for (int w : {204, 205})
            b.appendImage(contentPage(w, w));
        b.saveAs(dir + QStringLiteral("/b.TIFF"));
        ASSERT_TRUE(contentPage(1).save(dir + QStringLiteral("/c.jpg"), "JPG"));
    }
    setNextNum(1);
    ScanStation station(s);
    const QString joined = windowhost::settle(station.CombineFiles(
        {dir + QStringLiteral("/a.tif"), dir + QStringLiteral("/c.jpg"), dir + QStringLiteral("/b.TIFF")}));
    ASSERT_FALSE(joined.isEmpty());
    EXPECT_EQ(QFileInfo(joined).path(), s.handover.BatchFolderPath);
    EXPECT_TRUE(QFileInfo(joined).fileName().startsWith(QStringLiteral("Temp")));
    EXPECT_TRUE(joined.endsWith(QStringLiteral(".tmp")));
    const TiffFile combined(joined);
    ASSERT_EQ(combined.pageCount(), 5);
    for (int p = 1; p <= 5; ++p)
        EXPECT_EQ(combined.pageInfo(p).width, 200 + p) << "page " << p;

    // Threshold 0 makes every joined page content, so all five go to one document; the temporary
    // joined file is gone afterwards, leaving five page files.
    windowhost::settle(station.SplitImage(joined));
    EXPECT_EQ(treeText(station.tree()), QStringLiteral("Doc1{00000001,00000002,00000003,00000004,00000005}"));
    EXPECT_EQ(filesIn(s.handover.BatchFolderPath).size(), 5);
    EXPECT_TRUE(prompt->boxes().isEmpty()) << prompt->texts().join('\n').toStdString();

    // Of several, none a TIFF name: nothing joined, nothing said.
    EXPECT_EQ(windowhost::settle(
                  station.CombineFiles({dir + QStringLiteral("/c.jpg"), dir + QStringLiteral("/c.jpg")})),
              QString());
    EXPECT_TRUE(prompt->boxes().isEmpty());
    // One file is taken whatever its name; one that is no TIFF is reported.
    prompt->answer(ui::vbOK, QStringLiteral("CombineFiles: Imaging - 321 - "));
    // A single file is opened whatever its extension; a JPEG then fails as an imaging error, and
    // no partial joined file is left behind.
    EXPECT_EQ(windowhost::settle(station.CombineFiles({dir + QStringLiteral("/c.jpg")})), QString());
    EXPECT_EQ(filesIn(s.handover.BatchFolderPath).size(), 5) << "no partial file is left";
}

TEST_P(ScanStationTest, AnUnreadableInputIsReportedAndKeptAndChangesNothing) {
    setNextNum(7);
    const QString input = scratch + QStringLiteral("/note.tmp");
    {
        QFile f(input);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a page");
    }
    ScanStation station(s);
    prompt->answer(ui::vbOK, QStringLiteral("Imaging - 321 - "));
    // The split ran but did not complete. No page number was reserved, since the counter stays at
    // 7, and the input is kept, so the scan can be split again.
    const batch::SplitOutcome out = windowhost::settle(station.SplitImage(input));
    EXPECT_TRUE(out.ran);
    EXPECT_FALSE(out.complete);
    EXPECT_TRUE(station.tree().isEmpty());
    EXPECT_EQ(station.NextDocNum, 1);
    EXPECT_TRUE(QFileInfo::exists(input));
    EXPECT_EQ(nextNum(), 7);
    EXPECT_EQ(prompt->boxes().value(0).title, ui::programTitle());

    // A reserved name that never got pages is an input of none.
    const QString empty = scratch + QStringLiteral("/Tempempty.tmp");
    // A zero-byte file counts as an input of no pages: the run completes, the file is removed, and
    // no number is reserved.
    QFile(empty).open(QIODevice::WriteOnly);
    EXPECT_TRUE(windowhost::settle(station.SplitImage(empty)).complete);
    EXPECT_TRUE(station.tree().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(empty));
    EXPECT_EQ(nextNum(), 7);
}

// The batch folder a start made is the station's only while its name still
// leads to that very folder: renamed aside, with a new folder made under
// its name, neither takes a page, and the box says why.
TEST_P(ScanStationTest, AFolderPutInPlaceOfTheOneTheStartMadeTakesNoPage) {
    const QString folder = s.handover.BatchFolderPath;
    // The folder is held from the start, as a batch start does, and the held handle is handed to
    // the station through BatchFolderHeld.
    const filemodes::HeldPath made = filemodes::heldFolder(folder, true);
    ASSERT_TRUE(made.ok()) << made.refusal.toStdString();
    s.handover.BatchFolderHeld = made.folder;
    ScanStation station(s);
    const QString aside = folder + QStringLiteral(".aside");
    // The held folder moves aside and a new one takes its name, so the path still resolves but to
    // a different folder; neither may receive a page.
    ASSERT_TRUE(QDir().rename(folder, aside));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString input = scratch + QStringLiteral("/Tempabcd.tmp");
    writeInput(input, {true, true});
    prompt->answer(ui::vbOK, QStringLiteral("Its folder %1 is no longer the folder its start made").arg(folder));
    EXPECT_FALSE(windowhost::settle(station.SplitImage(input)).complete);
    EXPECT_FALSE(prompt->pending());
    EXPECT_EQ(filesIn(folder), QStringList());
    EXPECT_EQ(filesIn(aside), QStringList());
    EXPECT_TRUE(QFileInfo::exists(input));
}

MIRL_DB_TEST_SUITE(ScanStationTest);

// Scanning touches the database only for the page counter: one kind is enough.
class StationScanTest : public ScanStationTest {};

TEST_P(StationScanTest, TheTestFeedersTenPagesAreSplit) {
    test::useSaneBackends("test\n");
    // A real SANE test backend with small pages from its feeder; the test device gives ten pages,
    // all content under threshold 0.
    scanner::ScanSetup{QStringLiteral("test:0"), kQuickFeeder}.save();
    setNextNum(1);
    ScanStation station(s);
    imageview::SaneScanControl scan;
    const batch::SplitOutcome out = windowhost::settle(station.Scan(scan));
    EXPECT_TRUE(out.complete);
    ASSERT_EQ(station.tree().documents().size(), 1);
    EXPECT_EQ(station.tree().documents()[0].pages.size(), 10);
    QStringList expected;
    for (int n = 1; n <= 10; ++n)
        expected << core::pageFileName(n);
    EXPECT_EQ(filesIn(s.handover.BatchFolderPath), expected) << "no temporary file is left";
    EXPECT_EQ(nextNum(), 11);
    // Page files are stored as single-strip G4, checked on one of them.
    EXPECT_TRUE(TiffFile(s.handover.BatchFolderPath + QStringLiteral("/00000004.tif")).pageInfo(1).isSingleStripG4());
    EXPECT_TRUE(prompt->boxes().isEmpty()) << prompt->texts().join('\n').toStdString();
}

// A scan control that writes the given pages and ends with the given code,
// for outcomes the test scanner cannot be made to give on demand.
class ScriptedScan : public imaging::ScanControl {
public:
    // The script stands in for a scanner: it writes the given pages to the destination the station
    // sets and returns the given end code.
    ScriptedScan(QList<bool> pages, long code) : pages_(std::move(pages)), code_(code) {}
    bool scannerAvailable() override { return true; }
    void selectScanner() override {}
    void scanPreferences() override {}
    FileAt destination() const override { return file_; }
    void setDestination(const FileAt& file) override { file_ = file; }
    long startScan() override {
        // An empty list writes no file, as a scan cancelled before any page was complete.
        if (!pages_.isEmpty()) writeInput(file_.path(), pages_);
        return code_;
    }
    int pagesScanned() const override { return int(pages_.size()); }

private:
    QList<bool> pages_;
    long code_;
    FileAt file_;
};

TEST_P(StationScanTest, OnlyAScanThatEndedWellIsSplit) {
    setNextNum(1);
    ScanStation station(s);
    // Cancelled before a page was complete: nothing split, no file left, no word.
    ScriptedScan cancelled({}, scanner::code::Cancelled);
    EXPECT_FALSE(windowhost::settle(station.Scan(cancelled)).ran);
    EXPECT_TRUE(station.tree().isEmpty());
    EXPECT_EQ(station.NextDocNum, 1);
    EXPECT_EQ(filesIn(s.handover.BatchFolderPath), QStringList());
    EXPECT_EQ(nextNum(), 1);
    EXPECT_TRUE(prompt->boxes().isEmpty()) << "the user's own Cancel needs no message";

    // 9254 counts as a good end like 0, and says the run stopped early.
    ScriptedScan good({true, true}, 9254);
    prompt->answer(ui::vbOK, QStringLiteral("The scan stopped at page 3: the 2 pages before it came in."));
    EXPECT_TRUE(windowhost::settle(station.Scan(good)).complete);
    EXPECT_FALSE(prompt->pending());
    EXPECT_EQ(treeText(station.tree()), QStringLiteral("Doc1{00000001,00000002}"));
    EXPECT_EQ(filesIn(s.handover.BatchFolderPath), QStringList({"00000001.tif", "00000002.tif"}));

    // A source that cannot be reached is reported.
    test::useSaneBackends("test\n");
    // The test backend has no device test:9, so opening the source fails with code 92; no split
    // runs and the two earlier page files are all that remain.
    scanner::ScanSetup{QStringLiteral("test:9"), {}}.save();
    imageview::SaneScanControl scan;
    prompt->answer(ui::vbOK, QStringLiteral("Scanner Error Return #: 92"));
    EXPECT_FALSE(windowhost::settle(station.Scan(scan)).ran);
    EXPECT_EQ(filesIn(s.handover.BatchFolderPath).size(), 2);
}

// This suite runs on SQLite only, since scanning reaches the database only through the page
// counter.
INSTANTIATE_TEST_SUITE_P(Db, StationScanTest, ::testing::Values(test::DbKind::SQLite), test::dbKindName);
