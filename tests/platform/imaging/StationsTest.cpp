// Stations meeting on one page file, each a real process (the page saver
// helper): the file's lock makes one writer wait for the other, so every
// save keeps the other's edit or is refused and told; a writer killed
// halfway leaves a temporary file that the next start (or the next save in
// that folder) removes, while one being written is never touched.

#include "ImagingTestUtil.h"

#include "platform/base/FileLock.h"
#include "platform/base/FileModes.h"
#include "platform/base/HeldFolder.h"
#include "platform/base/MirlError.h"
#include "platform/imaging/OutputFile.h"
#include "platform/imaging/TiffFile.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mirl;
using namespace mirl::imaging;
using namespace mirl::imaging::test;

namespace {

// A station: the helper program, spoken to a line at a time.
class Station {
public:
    explicit Station(const QStringList& args, const QString& waitMs = {}) {
        if (!waitMs.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("MIRL_LOCK_WAIT_MS"), waitMs);
            p_.setProcessEnvironment(env);
        }
        p_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p_.start(QStringLiteral(MIRL_PAGE_SAVER), args);
    }
    ~Station() {
        p_.closeWriteChannel();
        if (!p_.waitForFinished(mirl::test::msLeft())) p_.kill();
    }
    QByteArray line() {
        while (!p_.canReadLine())
            if (!p_.waitForReadyRead(mirl::test::msLeft())) return "(no answer)";
        return p_.readLine().trimmed();
    }
    void go() { p_.write("go\n"); }
    QProcess& process() { return p_; }

private:
    QProcess p_;
};

// How many quarter turns each page is from the page it was made from.
QList<int> turnsOf(const QString& path, const QList<int>& seeds) {
    const TiffFile f(path);
    QList<int> out;
    for (int p = 1; p <= f.pageCount(); ++p) {
        const QImage img = pixels(f.readPage(p));
        int turns = -1;
        for (int k = 0; k < 4 && turns < 0 && p <= seeds.size(); ++k)
            if (img == pixels(bilevelPage(seeds[p - 1])).transformed(QTransform().rotate(90 * k))) turns = k;
        out << turns;
    }
    return out;
}

QStringList temporaries(const QString& dir) {
    return QDir(dir).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden);
}

HeldFolderPtr heldFolder(const QString& dir) {
    return HeldFolder::adopt(::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), dir);
}

// A clock that lets the wait for a lock pass at once.
struct FakeClock {
    qint64 now = 0;
    int pauses = 0;
    FakeClock() {
        FileLock::setClock({[this] { return now; }, [this](int ms) {
                                now += ms;
                                ++pauses;
                            }});
    }
    ~FakeClock() { FileLock::setClock({}); }
};

TEST(Stations, TwoStationsSavingOnePageFileAtOnceLoseNoEdit) {
    const QString dir = mirl::test::freshDir();
    const QString file = dir + "/doc.tif";
    const QList<int> seeds{1, 2, 3, 4};
    writeBilevelFile(file, seeds);
    constexpr int kRounds = 24;
    // Each reads the file and turns its page; then both save at one moment.
    // A save waits a tenth of a second for the other's lock.
    Station a({"turn", file, "1", QString::number(kRounds)}, "100");
    Station b({"turn", file, "3", QString::number(kRounds)}, "100");
    int savedA = 0, savedB = 0;
    for (int round = 1; round <= kRounds; ++round) {
        ASSERT_EQ(a.line(), "ready");
        ASSERT_EQ(b.line(), "ready");
        QByteArray ra, rb;
        if (round % 2) {
            a.go();
            b.go();
            ra = a.line();
            rb = b.line();
        } else {
            // One stops between its check of the file and its rename; the
            // other saves meanwhile: it must wait, not write over or under.
            Station& first = round % 4 ? a : b;
            Station& second = round % 4 ? b : a;
            first.process().write("stop\n");
            ASSERT_EQ(first.line(), "writing");
            second.go();
            const QByteArray other = second.line();
            EXPECT_EQ(other, "refused 70") << "round " << round << ": saved while another save was under way";
            first.go();
            (round % 4 ? ra : rb) = first.line();
            (round % 4 ? rb : ra) = other;
        }
        for (const QByteArray& r : {ra, rb})
            ASSERT_TRUE(r == "saved" || r.startsWith("refused ")) << r.toStdString();
        savedA += ra == "saved";
        savedB += rb == "saved";
        // Every save that said so is in the file, and no other.
        ASSERT_EQ(turnsOf(file, seeds), (QList<int>{savedA % 4, 0, savedB % 4, 0})) << "round " << round;
    }
    EXPECT_GE(savedA, kRounds / 2);
    EXPECT_GE(savedB, kRounds / 2);
    EXPECT_EQ(temporaries(dir), QStringList());
}

// Two stations read one file; each edits it and saves, one after the other,
// in both orders: the second save keeps the first's edits and puts its own
// added pages beside the pages it put them beside.
TEST(Stations, PagesAddedAtOneStationGoBesidePagesChangedAtAnother) {
    const QString dir = mirl::test::freshDir();
    const QString file = dir + "/doc.tif";
    writeBilevelFile(dir + "/nine.tif", {9});
    const QString nine = ":" + dir + "/nine.tif";
    const struct {
        const char* what;
        QString x, y; // each station's edits (see PageSaver)
        QList<Page> result;
    } cases[] = {
        {"a page inserted before a page turned elsewhere", "t3", "i3" + nine, {{1}, {2}, {9}, {3, true}, {4}}},
        {"the same at the first page", "t1", "i1" + nine, {{9}, {1, true}, {2}, {3}, {4}}},
        {"turns, a deletion and an insert", "t3,d1", "t4,i3" + nine, {{2}, {9}, {3, true}, {4, true}}},
        {"an insert before a page deleted elsewhere", "d3", "i3" + nine, {{1}, {2}, {9}, {4}}},
    };
    for (const auto& c : cases) {
        for (const bool xFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (xFirst ? ", x first" : ", y first"));
            writeBilevelFile(file, {1, 2, 3, 4});
            Station x({"edit", file, c.x});
            Station y({"edit", file, c.y});
            ASSERT_EQ(x.line(), "ready");
            ASSERT_EQ(y.line(), "ready");
            Station& first = xFirst ? x : y;
            Station& second = xFirst ? y : x;
            first.go();
            ASSERT_EQ(first.line(), "saved");
            second.go();
            ASSERT_EQ(second.line(), "saved");
            EXPECT_EQ(pagesOf(file), c.result);
        }
    }
}

TEST(Stations, ATakerWaitsForTheHolderThenRefusesAndTheHoldersEndFreesTheFile) {
    const QString file = mirl::test::freshDir() + "/doc.tif";
    Station holder({"hold", file});
    ASSERT_EQ(holder.line(), "held");
    FakeClock clock;
    const int limit = FileLock::waitLimit();
    FileLock::setWaitLimit(2000);
    try {
        const FileLock lock(file);
        ADD_FAILURE() << "taken while held elsewhere";
    } catch (const MirlError& e) {
        EXPECT_TRUE(FileLock::isBusy(e)) << e.description().toStdString();
        EXPECT_TRUE(e.description().contains("is being saved elsewhere")) << e.description().toStdString();
    }
    EXPECT_GE(clock.now, 2000) << "it waited the limit";
    EXPECT_GT(clock.pauses, 3) << "and tried again meanwhile";
    EXPECT_FALSE(FileLock::tryLock(file).isHeld());

    // The holder killed: its lock dies with it.
    holder.process().kill();
    ASSERT_TRUE(holder.process().waitForFinished(mirl::test::msLeft()));
    const int pauses = clock.pauses;
    {
        FileLock lock(file);
        EXPECT_EQ(clock.pauses, pauses) << "taken at once";
        // Nested on its own thread; another thread of the process waits.
        const FileLock again(file);
        bool refused = false;
        std::thread other([&] { refused = mirl::test::errorOf([&] { FileLock l(file); }) == mirl::err::PermissionDenied; });
        other.join();
        EXPECT_TRUE(refused);
        EXPECT_FALSE(FileLock::tryLock(file).isHeld()) << "a sweeper never takes it, even here";
    }
    std::thread free([&] { EXPECT_TRUE(FileLock(file).isHeld()); });
    free.join();
    FileLock::setWaitLimit(limit);
}

TEST(Stations, AWriterKilledMidSaveLeavesOnlyWhatTheNextStartOrSaveRemoves) {
    const QString dir = mirl::test::freshDir();
    const QString file = dir + "/doc.tif";
    writeBilevelFile(file, {1, 2});
    const QByteArray before = fileBytes(file);
    const auto killedMidSave = [&] {
        Station killed({"kill", file});
        EXPECT_TRUE(killed.process().waitForFinished(mirl::test::msLeft()));
        EXPECT_EQ(killed.process().exitStatus(), QProcess::CrashExit);
    };

    killedMidSave();
    EXPECT_EQ(temporaries(dir).size(), 1);
    EXPECT_EQ(fileBytes(file), before);
    // The next start.
    EXPECT_EQ(OutputFile::removeAbandonedOfEndedRuns(), 1);
    EXPECT_EQ(temporaries(dir), QStringList());

    // Killed again, then another station saves in the folder: its save
    // clears what the dead one left, and the start leaves the living one's.
    killedMidSave();
    Station writing({"stall", file});
    ASSERT_EQ(writing.line(), "writing");
    const QStringList live = temporaries(dir);
    EXPECT_EQ(live.size(), 1);
    EXPECT_EQ(OutputFile::removeAbandonedOfEndedRuns(), 0);
    EXPECT_EQ(OutputFile::removeAbandoned(heldFolder(dir)), 0);
    EXPECT_EQ(temporaries(dir), live) << "never one being written";
    writing.go();
    ASSERT_EQ(writing.line(), "saved");
    EXPECT_EQ(temporaries(dir), QStringList());
    EXPECT_EQ(turnsOf(file, {1, 2}), (QList<int>{1, 0}));

    // A station already running clears them too, at every save there.
    for (int save = 1; save <= 2; ++save) {
        killedMidSave();
        EXPECT_EQ(temporaries(dir).size(), 1);
        TiffFile doc(file);
        doc.rotatePage(2, 90);
        doc.save();
        EXPECT_EQ(temporaries(dir), QStringList()) << "save " << save << " of this station";
    }
}

// The next start sweeps a dead run's folder only while its name still
// leads to that very folder: one put in its place (here a link to another
// folder) keeps what lies in it.
TEST(Stations, TheNextStartSweepsOnlyTheFolderADeadRunWroteIn) {
    const QString dir = mirl::test::freshDir();
    const QString file = dir + "/doc.tif";
    writeBilevelFile(file, {1});
    Station killed({"kill", file});
    ASSERT_TRUE(killed.process().waitForFinished(mirl::test::msLeft()));
    ASSERT_EQ(temporaries(dir).size(), 1);

    const QString aside = dir + ".aside";
    ASSERT_TRUE(QDir().rename(dir, aside));
    const QString other = mirl::test::freshDir();
    QFile left(other + "/.doc.tif.mirl-abcdef.tmp");
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();
    ASSERT_TRUE(QFile::link(other, dir));
    EXPECT_EQ(OutputFile::removeAbandonedOfEndedRuns(), 0);
    EXPECT_EQ(temporaries(other).size(), 1) << "the folder the name leads to now is not swept";
    EXPECT_EQ(temporaries(aside).size(), 1);
}

// A save's temporary file is always a new one: a name planted where it is
// to go, once what dead writers left was swept (a link to a private file,
// or a second name of it), is passed over, never written through.
TEST(Stations, ASaveNeverWritesThroughANamePlantedForItsTemporaryFile) {
    const QString dir = mirl::test::freshDir();
    const QString file = dir + "/doc.tif";
    writeBilevelFile(file, {1, 2});
    const QString secret = mirl::test::freshDir() + "/secret.txt";
    {
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("private");
    }
    const QString linked = dir + "/.doc.tif.mirl-planta.tmp";
    const QString second = dir + "/.doc.tif.mirl-plantb.tmp";
    int names = 0;
    OutputFile::setNamePartHook([&] {
        // Planted right before each of the first two names is tried.
        switch (++names) {
        case 1:
            EXPECT_TRUE(QFile::link(secret, linked));
            return QString("planta");
        case 2:
            EXPECT_EQ(::link(QFile::encodeName(secret).constData(), QFile::encodeName(second).constData()), 0);
            return QString("plantb");
        default:
            return QString("fresh%1").arg(names);
        }
    });
    {
        TiffFile doc(file);
        doc.rotatePage(2, 90);
        EXPECT_EQ(mirl::test::errorOf([&] { doc.save(); }), 0);
    }
    OutputFile::setNamePartHook({});
    EXPECT_EQ(fileBytes(secret), QByteArray("private"));
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
    EXPECT_EQ(fileBytes(second), QByteArray("private"));
    EXPECT_EQ(turnsOf(file, {1, 2}), (QList<int>{0, 1}));
}

// A save by name into a shared tree (the viewer's save of a stored file)
// walks the tree from its root: a folder swapped for a link to a private
// folder is refused, and nothing is written or re-moded there.
TEST(Stations, ASaveByNameInASharedTreeNeverFollowsAFolderSwappedForALink) {
    const QString store = mirl::test::freshDir();
    const QString priv = mirl::test::freshDir();
    writeBilevelFile(priv + "/doc.tif", {1});
    ASSERT_TRUE(QFile::setPermissions(priv + "/doc.tif", QFile::ReadOwner | QFile::WriteOwner));
    const QByteArray before = fileBytes(priv + "/doc.tif");
    ASSERT_TRUE(QFile::link(priv, store + "/0000002A"));
    filemodes::setSharedTrees(store, {});
    const long failed = mirl::test::errorOf([&] {
        OutputFile out(store + "/0000002A/doc.tif");
        out.write(QByteArray("forged"));
        out.commit();
    });
    filemodes::setSharedTrees(QString(), {});
    EXPECT_NE(failed, 0);
    EXPECT_EQ(fileBytes(priv + "/doc.tif"), before);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(priv + "/doc.tif").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(QDir(priv).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"doc.tif"});
}

// A file takes its target's place only while the target is still the file
// its writer read: whatever is put under the name between the writer's last
// look and its rename (a link to a private file, another file) stays there,
// and the writer's own file goes; the file read is left as it is.
TEST(Stations, AWriteReplacesOnlyTheFileItRead) {
    const QString secret = mirl::test::freshDir() + "/secret.txt";
    {
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("private");
    }
    const struct {
        const char* what;
        std::function<void(const QString& file)> meanwhile;
        bool replaced;
    } cases[] = {
        {"nothing", [](const QString&) {}, true},
        {"a link put in its place", [&](const QString& file) { ASSERT_TRUE(QFile::link(secret, file)); },
         false},
        {"another file put in its place",
         [](const QString& file) {
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("another");
         },
         false},
        {"the file gone", [](const QString&) {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString dir = mirl::test::freshDir();
        const QString file = dir + "/doc.tif";
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("read");
        }
        struct stat read {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &read), 0);
        const bool gone = QLatin1String(c.what) == QLatin1String("the file gone");
        OutputFile::setBeforeRenameHook([&](const QString&) {
            // Right after the writer's last look: the file read moves aside.
            if (c.replaced) return;
            ASSERT_TRUE(QFile::rename(file, dir + "/aside.tif"));
            if (!gone) c.meanwhile(file);
        });
        OutputFile out(FileAt(heldFolder(dir), "doc.tif"));
        out.write(QByteArray("written"));
        const bool committed = out.commitReplacing(read.st_dev, read.st_ino, {});
        OutputFile::setBeforeRenameHook({});
        EXPECT_EQ(committed, c.replaced);
        EXPECT_TRUE(temporaries(dir).isEmpty());
        if (c.replaced) {
            EXPECT_EQ(fileBytes(file), QByteArray("written"));
            EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.tif"});
            continue;
        }
        EXPECT_EQ(fileBytes(dir + "/aside.tif"), QByteArray("read"));
        EXPECT_EQ(fileBytes(secret), QByteArray("private"));
        if (gone)
            EXPECT_FALSE(QFileInfo::exists(file));
        else if (QFileInfo(file).isSymLink())
            EXPECT_EQ(QFileInfo(file).symLinkTarget(), secret);
        else
            EXPECT_EQ(fileBytes(file), QByteArray("another"));
    }
}

} // namespace
