// A second account of the site's group races the stations. This account
// shows, turns and commits the documents of a batch whose folder is the
// other's (group-writable, as its own scan left it), or scans and imports
// into such a batch; meanwhile a process of the other account swaps each
// document's file with a link to this account's private file, and the batch
// folder itself with a link to a private folder of this account, in a loop
// (renameat2 RENAME_EXCHANGE), on the real file system. However the two
// interleave, no page shown, stored, scanned or imported is or becomes the
// private pages, nothing lands outside the batch folder, and every refusal
// says why.

#include "IndexFixture.h"
#include "TestScanner.h"

#include "batch/frmBatchScan.h"
#include "platform/db/FieldTypes.h"
#include "platform/imageview/PageView.h"
#include "tests/support/BatchFolders.h"
#include "tests/support/OtherAccount.h"
#include "tests/support/User.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

using namespace mirl;

namespace {

// The documents of the batch: one round of the station each.
constexpr int kDocs = 150;
// The private pages, told by their width.
constexpr int kPrivateWidth = 999;

QByteArray docName(int d) {
    return "doc" + QByteArray::number(d) + ".tif";
}

// The other account's part: plants the links, then swaps until the test is
// done (a stop file), or for a bounded number of rounds.
TEST(BatchRaceChild, DISABLED_Swap) {
    const QByteArray folder = qgetenv("MIRL_RACE_FOLDER");
    const QByteArray hex = QFileInfo(QString::fromLocal8Bit(folder)).fileName().toLocal8Bit();
    const int docs = qEnvironmentVariableIntValue("MIRL_RACE_DOCS");
    const QByteArray stop = qgetenv("MIRL_RACE_STOP");
    // Held open: the folder swapped away is still swapped in.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0) << folder.constData();
    const int images = ::openat(dir, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(images, 0);
    for (int d = 1; d <= docs; ++d)
        ASSERT_EQ(::symlinkat(qgetenv("MIRL_RACE_SECRET").constData(), dir, ("bait-" + docName(d)).constData()), 0);
    ASSERT_EQ(::symlinkat(qgetenv("MIRL_RACE_PRIVATE").constData(), images, "bait"), 0);
    std::cout << "ready" << std::endl;
    long swaps = 0;
    for (long round = 0; round < 2000000 && ::access(stop.constData(), F_OK) != 0; ++round) {
        for (int d = 1; d <= docs; ++d)
            if (::renameat2(dir, docName(d).constData(), dir, ("bait-" + docName(d)).constData(),
                            RENAME_EXCHANGE) == 0)
                ++swaps;
        if (::renameat2(images, hex.constData(), images, "bait", RENAME_EXCHANGE) == 0) ++swaps;
        ::sched_yield();
    }
    std::cout << "swapped " << swaps << " times" << std::endl;
}

class BatchRaceTest : public test::IndexTest {
protected:
    void SetUp() override {
        IndexTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        MIRL_NEED_OTHER_ACCOUNT(other);
        test::nameBatchFolders({jobs});
        s.rights.PermIndex = true;
    }
    // Gives `path` to the other account (the folders its scan made, the
    // files it wrote), writable by the site's group.
    void giveAway(const QString& path, mode_t mode) {
        const QByteArray p = QFile::encodeName(path);
        ASSERT_EQ(::chown(p.constData(), other.uid(), other.siteGroup()), 0);
        ASSERT_EQ(::chmod(p.constData(), mode), 0);
    }
    // A one-page file whose page is `width` pixels wide.
    static void writePage(const QString& path, int width) {
        QImage img(width, 60, QImage::Format_Mono);
        img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        img.fill(0);
        img.setPixel(1, 1, 1);
        imaging::TiffFile f;
        f.appendImage(img);
        f.saveAs(path);
    }
    // The other account's swapping process (BatchRaceChild), running until
    // the file `stop` names is made.
    std::unique_ptr<test::RunningChild> startRacer(const QString& folder, int docs, const QString& secret,
                                                   const QString& priv, QString& stop) {
        stop = test::freshDir(QStringLiteral("race")) + QStringLiteral("/stop");
        other.openPathTo(QFileInfo(stop).path());
        QProcessEnvironment env;
        env.insert(QStringLiteral("MIRL_RACE_FOLDER"), folder);
        env.insert(QStringLiteral("MIRL_RACE_DOCS"), QString::number(docs));
        env.insert(QStringLiteral("MIRL_RACE_SECRET"), secret);
        env.insert(QStringLiteral("MIRL_RACE_PRIVATE"), priv);
        env.insert(QStringLiteral("MIRL_RACE_STOP"), stop);
        return other.start(QStringLiteral("BatchRaceChild.DISABLED_Swap"), env, 002);
    }
    // Whether the window's viewer shows a private page, turned or not.
    template <class Window> static bool showsPrivate(const Window& w) {
        const imageview::PageView& v = *w.ImgEdit1;
        return w.pageDocument().isOpen() &&
               (v.imageWidth() == kPrivateWidth || v.imageHeight() == kPrivateWidth);
    }
    // Who owns each entry of `folder`, its mode and its bytes: what another
    // account must not change.
    static QStringList stateOf(const QString& folder) {
        QStringList out;
        for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                           QDir::NoDotAndDotDot, QDir::Name)) {
            struct stat st {};
            ::lstat(QFile::encodeName(f.filePath()).constData(), &st);
            QFile file(f.filePath());
            const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            out << QStringLiteral("%1 %2 %3:%4 %5")
                       .arg(f.fileName(), QString::number(st.st_mode, 8))
                       .arg(st.st_uid)
                       .arg(st.st_gid)
                       .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()));
        }
        return out;
    }
    // Why `file` holds the private pages; "" when it does not.
    static QString privatePages(const QString& file, const QByteArray& secret) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly) && f.readAll() == secret) return QStringLiteral("the private file's bytes");
        if (!imaging::TiffFile::isTiff(file)) return {};
        try {
            const imaging::TiffFile t(file);
            for (int p = 1; p <= t.pageCount(); ++p) {
                const imaging::PageInfo info = t.pageInfo(p);
                if (info.width == kPrivateWidth || info.height == kPrivateWidth)
                    return QStringLiteral("a private page");
            }
        } catch (const MirlError&) {
        }
        return {};
    }

    test::OtherAccount other;
};

TEST_P(BatchRaceTest, NothingOfThePrivateFileIsShownTurnedOrCommittedWhateverIsSwapped) {
    addDocField(QStringLiteral("TITLE"), db::type::VarWChar, 50);
    const qint32 id = readyBatch(QStringLiteral("Race"), QList<int>(kDocs, 1));
    const QString folder = folderOf(id);
    // The other account's scan made the batch folder and its files.
    for (const QString& f : {jobs + QStringLiteral("/job"), jobs + QStringLiteral("/job/Images"), folder})
        giveAway(f, 02775);
    for (int d = 1; d <= kDocs; ++d)
        giveAway(folder + QLatin1Char('/') + QString::fromLatin1(docName(d)), 0664);
    other.openPathTo(folder);
    // This account's private file, and a private folder holding files of the
    // documents' names.
    const QString priv = test::freshDir(QStringLiteral("private"));
    ASSERT_EQ(::chmod(QFile::encodeName(priv).constData(), 0700), 0);
    const QString secretFile = priv + QStringLiteral("/secret.tif");
    writePage(secretFile, kPrivateWidth);
    QFile readSecret(secretFile);
    ASSERT_TRUE(readSecret.open(QIODevice::ReadOnly));
    const QByteArray secret = readSecret.readAll();
    for (int d = 1; d <= kDocs; ++d)
        ASSERT_TRUE(QFile::copy(secretFile, priv + QLatin1Char('/') + QString::fromLatin1(docName(d))));
    for (const QString& f : QDir(priv).entryList(QDir::Files))
        ASSERT_EQ(::chmod(QFile::encodeName(priv + QLatin1Char('/') + f).constData(), 0600), 0);

    // The batch is taken before the race starts; from then on the station
    // uses the folder it walked.
    batch::frmIndex& w = openA();
    choose(w, QStringLiteral("Race"));
    ASSERT_EQ(w.claimedBatch(), id);

    QString stop;
    std::unique_ptr<test::RunningChild> racer = startRacer(folder, kDocs, secretFile, priv, stop);
    ASSERT_TRUE(racer);
    ASSERT_TRUE(racer->waitForLine("ready")) << racer->finish().output.toStdString();

    // Boxes come as the race goes; each is read afterwards.
    prompt->answerUnqueued(ui::vbOK);
    int rounds = 0;
    int privateShown = 0;
    for (; rounds < 2 * kDocs && w.claimedBatch() != 0; ++rounds) {
        const qint32 doc = w.currentDoc() ? w.currentDoc()->batchDocID : 0;
        privateShown += showsPrivate(w) ? 1 : 0;
        if (w.pageDocument().isOpen())
            test::user::chooseInPopup([&] { test::user::rightClick(w.ImgEdit1->viewport()); },
                                      {QStringLiteral("Rotate Right")});
        privateShown += showsPrivate(w) ? 1 : 0;
        test::user::type(w.Text1(3), QStringLiteral("round %1").arg(rounds));
        test::user::pressEnter(w.Text1(3));
        // Refused: the user sets the document aside.
        if (w.claimedBatch() != 0 && w.currentDoc() && w.currentDoc()->batchDocID == doc)
            test::user::click(w.cmdDelete);
    }
    QFile(stop).open(QIODevice::WriteOnly);
    const test::ChildRun raced = racer->finish();
    EXPECT_EQ(raced.exitCode, 0) << raced.output.toStdString();
    std::cout << "[ race     ] " << rounds << " rounds, " << count(QStringLiteral("tblDocuments"))
              << " documents committed; the other account " << raced.output.mid(raced.output.indexOf("swapped")).trimmed().constData()
              << std::endl;
    EXPECT_EQ(privateShown, 0) << "times the viewer showed a private page";
    EXPECT_EQ(w.claimedBatch(), 0) << "every document was committed or set aside";
    EXPECT_GT(count(QStringLiteral("tblDocuments")), 0);

    // Every refusal said why.
    const QStringList said = {QStringLiteral("is a symbolic link, which is not followed"),
                              QStringLiteral("in another window or at another station")};
    for (const test::RecordedBox& box : prompt->boxes()) {
        bool worded = false;
        for (const QString& why : said)
            worded = worded || box.text.contains(why);
        EXPECT_TRUE(worded) << box.text.toStdString();
    }
    // Nothing private in the store, nor in the batch folder (under whichever
    // name the race left it).
    for (QDirIterator it(s.link.ImageStoragePath, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString f = it.next();
        EXPECT_FALSE(QFileInfo(f).isSymLink()) << f.toStdString();
        EXPECT_EQ(privatePages(f, secret), QString()) << f.toStdString();
    }
    for (const QString& name : {QFileInfo(folder).fileName(), QStringLiteral("bait")}) {
        const QString at = QFileInfo(folder).path() + QLatin1Char('/') + name;
        if (QFileInfo(at).isSymLink() || !QFileInfo(at).isDir()) continue;
        for (const QFileInfo& f : QDir(at).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (f.isSymLink()) continue;
            EXPECT_EQ(privatePages(f.filePath(), secret), QString()) << f.filePath().toStdString();
        }
    }
    QFile after(secretFile);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), secret);
}

TEST_P(BatchRaceTest, NoScannedOrImportedPageLandsOutsideTheBatchFolderWhateverIsSwapped) {
    // A batch of the other account's, open in this account's scanning
    // station, which holds its folder from then on.
    const qint32 id = addBatch(job, QStringLiteral("Scan"), batch::status::ScanInProgress);
    const QString folder = folderOf(id);
    QDir().mkpath(folder);
    for (const QString& f : {jobs + QStringLiteral("/job"), jobs + QStringLiteral("/job/Images"), folder})
        giveAway(f, 02775);
    other.openPathTo(folder);
    s.handover.CurrentBatchID = id;
    s.handover.CurrentBatchName = QStringLiteral("Scan");
    s.handover.BatchFolderPath = folder;
    s.handover.BatchThreshold = 0;
    s.handover.BatchDocSep = 0;
    batch::frmBatchScan w(s, [] {});
    w.show();

    // This account's private folder, holding private pages under the names
    // the batch's page files get.
    const QString priv = test::freshDir(QStringLiteral("private"));
    ASSERT_EQ(::chmod(QFile::encodeName(priv).constData(), 0700), 0);
    writePage(priv + QStringLiteral("/secret.tif"), kPrivateWidth);
    constexpr int kRounds = 400;
    for (int n = 0; n < 2 * kRounds; ++n)
        ASSERT_TRUE(QFile::copy(priv + QStringLiteral("/secret.tif"),
                                priv + QLatin1Char('/') + batch::pageName(n) + QStringLiteral(".tif")));
    for (const QString& f : QDir(priv).entryList(QDir::Files))
        ASSERT_EQ(::chmod(QFile::encodeName(priv + QLatin1Char('/') + f).constData(), 0600), 0);
    const QStringList privateBefore = stateOf(priv);
    QFile readSecret(priv + QStringLiteral("/secret.tif"));
    ASSERT_TRUE(readSecret.open(QIODevice::ReadOnly));
    const QByteArray secret = readSecret.readAll();

    // What is scanned (SANE's test scanner, one page a scan) and imported
    // (two pages of this account's own).
    test::useTestScanner(QStringLiteral("Flatbed"));
    const QString picked = test::freshDir(QStringLiteral("picked")) + QStringLiteral("/picked.tif");
    {
        imaging::TiffFile f;
        for (int width : {200, 201}) {
            QImage img(width, 60, QImage::Format_Mono);
            img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
            img.fill(0);
            img.setPixel(3, 3, 1);
            f.appendImage(img);
        }
        f.saveAs(picked);
    }

    QString stop;
    std::unique_ptr<test::RunningChild> racer = startRacer(folder, 0, priv + QStringLiteral("/secret.tif"), priv, stop);
    ASSERT_TRUE(racer);
    ASSERT_TRUE(racer->waitForLine("ready")) << racer->finish().output.toStdString();

    prompt->answerUnqueued(ui::vbOK);
    int privateShown = 0, silent = 0, refused = 0, pagesIn = 0;
    const auto boxesShown = [&] {
        int n = 0;
        for (const test::RecordedBox& box : prompt->boxes())
            n += box.kind == QLatin1String("msgbox") ? 1 : 0;
        return n;
    };
    const auto pagesInTree = [&] {
        int n = 0;
        for (const batch::BatchTree::Document& d : w.station().tree().documents())
            n += int(d.pages.size());
        return n;
    };
    for (int round = 0; round < kRounds; ++round) {
        const int pagesBefore = pagesInTree();
        const int boxesBefore = boxesShown();
        if (round % 2 == 0) {
            ASSERT_TRUE(test::user::click(w.cmdScan));
        } else {
            prompt->answerOpen({picked});
            ASSERT_TRUE(test::user::click(w.cmdImport));
        }
        const int added = pagesInTree() - pagesBefore;
        pagesIn += added;
        refused += boxesShown() > boxesBefore ? 1 : 0;
        if (added == 0 && boxesShown() == boxesBefore) ++silent;
        privateShown += showsPrivate(w) ? 1 : 0;
    }
    QFile(stop).open(QIODevice::WriteOnly);
    const test::ChildRun raced = racer->finish();
    EXPECT_EQ(raced.exitCode, 0) << raced.output.toStdString();
    std::cout << "[ race     ] " << kRounds << " scans and imports: " << pagesIn << " pages in, " << refused
              << " refused; the other account "
              << raced.output.mid(raced.output.indexOf("swapped")).trimmed().constData() << std::endl;

    EXPECT_EQ(privateShown, 0) << "times the viewer showed a private page";
    EXPECT_EQ(silent, 0) << "rounds that brought no page and said nothing";
    EXPECT_GT(pagesIn, 0);
    for (const test::RecordedBox& box : prompt->boxes()) {
        if (box.kind != QLatin1String("msgbox")) continue;
        EXPECT_TRUE(box.text.contains(QStringLiteral("was moved or replaced after this station opened it")))
            << box.text.toStdString();
    }
    // Nothing of the private folder changed, and nothing came into it.
    const QStringList privateAfter = stateOf(priv);
    QStringList changed;
    for (const QString& entry : privateAfter)
        if (!privateBefore.contains(entry)) changed << entry;
    for (const QString& entry : privateBefore)
        if (!privateAfter.contains(entry)) changed << QStringLiteral("gone: ") + entry;
    EXPECT_EQ(changed, QStringList());
    // Every page of the tree is a file of the batch folder, under whichever
    // name the race left it, and nothing else is there.
    QString real;
    for (const QString& name : {QFileInfo(folder).fileName(), QStringLiteral("bait")}) {
        const QString at = QFileInfo(folder).path() + QLatin1Char('/') + name;
        if (!QFileInfo(at).isSymLink() && QFileInfo(at).isDir()) real = at;
    }
    ASSERT_FALSE(real.isEmpty());
    QStringList pages;
    for (const batch::BatchTree::Document& d : w.station().tree().documents())
        for (const QString& p : d.pages)
            pages << p + QStringLiteral(".tif");
    pages.sort();
    EXPECT_EQ(filesIn(real), pages);
    for (const QString& f : filesIn(real))
        EXPECT_EQ(privatePages(real + QLatin1Char('/') + f, secret), QString()) << f.toStdString();
}

// The file system is what races here, not the database.
INSTANTIATE_TEST_SUITE_P(Db, BatchRaceTest, ::testing::Values(test::DbKind::SQLite), test::dbKindName);

} // namespace
