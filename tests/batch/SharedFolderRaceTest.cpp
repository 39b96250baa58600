// A second account of the site's group races what this account makes in a
// folder the group may write: the next batch folder a start through Batch
// Information makes (its name is the next batch number's), and the next
// name a commit at the indexing station stores a document under. A process
// of the other account swaps that name, over and over, with a symbolic link
// to a private file or a private folder of this account (renameat2
// RENAME_EXCHANGE), on the real file system. However the two interleave,
// the private file and folder keep their mode, owner and content, what a
// start holds is the folder it made, and every refusal says why.

#include "IndexFixture.h"

#include "batch/frmBatchInfo.h"
#include "core/Outcome.h"
#include "core/records/FolderCascade.h"
#include "core/store/SiteTrees.h"
#include "platform/base/FileModes.h"
#include "platform/db/FieldTypes.h"
#include "tests/support/BatchFolders.h"
#include "tests/support/OtherAccount.h"
#include "tests/support/User.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <thread>

using namespace mirl;

namespace {

const QChar kRaceSep(0x1e);

// The other account's part: a link beside each name (to the targets in
// turn), then the names one after the other, each swapped with its link by
// two threads at once until the program has gone on (the next name is
// there, or with MIRL_RACE_TURNS, the test has made the file of the next
// turn in that folder), until all are done or the test says stop.
TEST(SharedFolderRaceChild, DISABLED_Swap) {
    const QByteArray folder = qgetenv("MIRL_RACE_FOLDER");
    const QStringList names = qEnvironmentVariable("MIRL_RACE_NAMES").split(kRaceSep, Qt::SkipEmptyParts);
    const QStringList targets = qEnvironmentVariable("MIRL_RACE_TARGETS").split(kRaceSep, Qt::SkipEmptyParts);
    const QByteArray stop = qgetenv("MIRL_RACE_STOP");
    const QByteArray turnsFolder = qgetenv("MIRL_RACE_TURNS");
    ASSERT_FALSE(names.isEmpty());
    ASSERT_FALSE(targets.isEmpty());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0) << folder.constData();
    const int turns =
        turnsFolder.isEmpty() ? dir : ::open(turnsFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(turns, 0) << turnsFolder.constData();
    QList<QByteArray> name, link, next;
    for (int i = 0; i < names.size(); ++i) {
        name << QFile::encodeName(names[i]);
        link << QFile::encodeName(QStringLiteral("bait-") + names[i]);
        next << (turnsFolder.isEmpty() ? name.last() : QByteArray::number(i));
        ASSERT_EQ(::symlinkat(QFile::encodeName(targets[i % targets.size()]).constData(), dir,
                              link.last().constData()),
                  0);
    }
    std::cout << "ready" << std::endl;
    std::atomic<long> swaps{0};
    std::atomic<int> at{0};
    std::atomic<bool> stopped{false};
    const auto swap = [&] {
        for (long round = 0; round < 100000000 && !stopped; ++round) {
            if ((round & 0xfff) == 0 && ::access(stop.constData(), F_OK) == 0) stopped = true;
            const int i = at;
            if (::renameat2(dir, name[i].constData(), dir, link[i].constData(), RENAME_EXCHANGE) == 0)
                ++swaps;
            struct stat st {};
            if (i + 1 < name.size() &&
                ::fstatat(turns, next[i + 1].constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                int expected = i;
                at.compare_exchange_strong(expected, i + 1);
            }
        }
    };
    std::thread other(swap);
    swap();
    other.join();
    std::cout << "swapped " << swaps << " times" << std::endl;
}

// A file or folder as it was, to compare with as it is.
struct Kept {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    QByteArray content; // a file's bytes, a folder's names
};

Kept keptOf(const QString& path) {
    Kept k;
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    k.mode = st.st_mode & 07777;
    k.owner = st.st_uid;
    k.group = st.st_gid;
    if (S_ISDIR(st.st_mode)) {
        k.content =
            QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join('/').toUtf8();
    } else {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        k.content = f.readAll();
    }
    return k;
}

bool operator==(const Kept& a, const Kept& b) {
    return a.mode == b.mode && a.owner == b.owner && a.group == b.group && a.content == b.content;
}

// The private file and folder of this account, watched through a race: each
// round that changed either is counted, and the mode and owner are put back
// so the next round counts afresh.
class Watched {
public:
    void add(const QString& path) { kept_.append({path, keptOf(path)}); }
    void check() {
        bool changed = false;
        for (const auto& [path, was] : kept_) {
            const Kept now = keptOf(path);
            if (now == was) continue;
            changed = true;
            std::cout << "[ changed  ] " << path.toStdString() << " mode "
                      << QString::number(now.mode, 8).toStdString() << " owner " << now.owner << ":"
                      << now.group << std::endl;
            (void)::chown(QFile::encodeName(path).constData(), was.owner, was.group);
            (void)::chmod(QFile::encodeName(path).constData(), was.mode);
        }
        changes_ += changed ? 1 : 0;
    }
    int changes() const { return changes_; }
    // What the race left, against what was there before it.
    void expectKept() const {
        for (const auto& [path, was] : kept_)
            EXPECT_EQ(keptOf(path).content, was.content) << path.toStdString();
    }

private:
    QList<QPair<QString, Kept>> kept_;
    int changes_ = 0;
};

class SharedFolderRaceTest : public test::IndexTest {
protected:
    void SetUp() override {
        IndexTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        MIRL_NEED_OTHER_ACCOUNT(other);
        test::nameBatchFolders({jobs});
        s.rights.PermAdmin = s.rights.PermScan = s.rights.PermIndex = true;
        // This account's private file and private folder.
        const QString priv = test::freshDir(QStringLiteral("private"));
        ASSERT_EQ(::chmod(QFile::encodeName(priv).constData(), 0700), 0);
        secret = priv + QStringLiteral("/secret.txt");
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this account's own");
        f.close();
        ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
        closed = priv + QStringLiteral("/closed");
        ASSERT_TRUE(QDir().mkdir(closed));
        ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0700), 0);
        QFile inside(closed + QStringLiteral("/letter.txt"));
        ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
        inside.write("private letter");
    }
    // A folder the site's group shares (group-writable).
    void share(const QString& folder, mode_t mode = 02775) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), uid_t(-1), other.siteGroup()), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode), 0);
        other.openPathTo(folder);
    }
    // The other account swaps `names` in `folder`, in turn, with links to
    // the private file and folder; with `turns`, it goes on to a name once
    // the test has made that turn's file there.
    std::unique_ptr<test::RunningChild> race(const QString& folder, const QStringList& names,
                                             const QString& turns = {}) {
        stop = test::freshDir(QStringLiteral("race")) + QStringLiteral("/stop");
        other.openPathTo(QFileInfo(stop).path());
        QProcessEnvironment env;
        env.insert(QStringLiteral("MIRL_RACE_FOLDER"), folder);
        env.insert(QStringLiteral("MIRL_RACE_NAMES"), names.join(kRaceSep));
        env.insert(QStringLiteral("MIRL_RACE_TARGETS"), QStringList{secret, closed}.join(kRaceSep));
        env.insert(QStringLiteral("MIRL_RACE_STOP"), stop);
        if (!turns.isEmpty()) {
            other.openPathTo(turns);
            env.insert(QStringLiteral("MIRL_RACE_TURNS"), turns);
        }
        std::unique_ptr<test::RunningChild> racer =
            other.start(QStringLiteral("SharedFolderRaceChild.DISABLED_Swap"), env, 002);
        if (!racer || !racer->waitForLine("ready")) {
            ADD_FAILURE() << (racer ? racer->finish().output.toStdString() : std::string("no racer"));
            return {};
        }
        return racer;
    }
    QByteArray finish(test::RunningChild& racer) {
        QFile(stop).open(QIODevice::WriteOnly);
        const test::ChildRun raced = racer.finish();
        EXPECT_EQ(raced.exitCode, 0) << raced.output.toStdString();
        return raced.output.mid(raced.output.indexOf("swapped")).trimmed();
    }
    // Every box the race brought says what happened.
    void expectWorded(const QStringList& said) {
        for (const test::RecordedBox& box : prompt->boxes()) {
            bool worded = false;
            for (const QString& why : said)
                worded = worded || box.text.contains(why);
            EXPECT_TRUE(worded) << box.text.toStdString();
        }
    }

    test::OtherAccount other;
    QString secret, closed, stop;
};

TEST_P(SharedFolderRaceTest, ABatchStartFitsOnlyTheFolderItMadeWhateverTakesItsName) {
    // Shared without setgid: the program gives each folder it makes there
    // the group.
    share(jobs + QStringLiteral("/job"), 0775);
    prompt->answerUnqueued(ui::vbOK);
    // Batch Information's OK, as the user presses it; true when the batch
    // started (the station would open).
    const auto start = [&](const QString& name) {
        bool started = false;
        batch::frmBatchInfo info(s, [&] { started = true; });
        info.show();
        EXPECT_TRUE(test::pick(info.cboJobs, QStringLiteral("Index")));
        EXPECT_TRUE(test::pickRow(info.cboFolders, 0));
        test::user::type(info.txtBatchName, name);
        EXPECT_TRUE(test::user::click(info.cmdOK));
        return started;
    };
    // The first start makes the job's Images folder, shared as the job's.
    ASSERT_TRUE(start(QStringLiteral("First")));
    const qint32 first = s.handover.CurrentBatchID;
    const QString images = QFileInfo(s.handover.BatchFolderPath).path();

    constexpr int kStarts = 300;
    QStringList names;
    for (int i = 1; i <= kStarts; ++i)
        names << core::storeFolderName(first + i);
    Watched watched;
    watched.add(secret);
    watched.add(closed);
    struct stat closedSt {};
    ASSERT_EQ(::stat(QFile::encodeName(closed).constData(), &closedSt), 0);
    std::unique_ptr<test::RunningChild> racer = race(images, names);
    ASSERT_TRUE(racer);

    int started = 0;
    for (int i = 1; i <= kStarts; ++i) {
        const bool ok = start(QStringLiteral("Race %1").arg(i));
        watched.check();
        if (!ok) continue;
        ++started;
        // What the start goes on with is the folder it made, fitted as the
        // job's folder says, never what the name led to.
        ASSERT_EQ(s.handover.CurrentBatchID, first + i);
        ASSERT_TRUE(s.handover.BatchFolderHeld);
        struct stat st {};
        ASSERT_EQ(::fstat(s.handover.BatchFolderHeld->fd(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_NE(st.st_ino, closedSt.st_ino);
        EXPECT_EQ(QString::number(st.st_mode & 07777, 8), QStringLiteral("775"));
        EXPECT_EQ(st.st_gid, other.siteGroup());
    }
    const QByteArray swapped = finish(*racer);
    std::cout << "[ race     ] " << kStarts << " batch starts: " << started << " started, "
              << prompt->boxes().size() << " refused, " << watched.changes()
              << " changed a private file or folder; the other account " << swapped.constData() << std::endl;

    EXPECT_EQ(watched.changes(), 0) << "starts that changed this account's private file or folder";
    watched.expectKept();
    expectWorded({QStringLiteral("is a symbolic link, which is not followed"),
                  QStringLiteral("passes through a symbolic link, which is not followed"),
                  QStringLiteral("was replaced by another one as it was made")});
    EXPECT_EQ(started + prompt->boxes().size(), kStarts) << "each start either started or said why not";
}

TEST_P(SharedFolderRaceTest, ACommitFitsOnlyTheFileItStoresWhateverTakesItsName) {
    addDocField(QStringLiteral("TITLE"), db::type::VarWChar, 50);
    constexpr int kDocs = 300;
    const qint32 id = readyBatch(QStringLiteral("Race"), QList<int>(kDocs, 1));
    // The store and the folder's own store folder, shared with the group
    // (without setgid: the program gives what it makes there the group), as
    // the log-in shares the store's modes.
    share(s.link.ImageStoragePath, 0775);
    const QString stored = s.link.ImageStoragePath + core::storeFolderName(folder);
    share(stored, 0775);
    filemodes::setSharedTrees(s.link.ImageStoragePath, {});
    QStringList names;
    for (const batch::BatchDocRow& d : batch::batchDocs(conn(), id))
        names << QFileInfo(d.docPath).fileName();
    ASSERT_EQ(names.size(), kDocs);
    Watched watched;
    watched.add(secret);
    watched.add(closed);

    batch::frmIndex& w = openA();
    choose(w, QStringLiteral("Race"));
    ASSERT_EQ(w.claimedBatch(), id);
    std::unique_ptr<test::RunningChild> racer = race(stored, names);
    ASSERT_TRUE(racer);

    prompt->answerUnqueued(ui::vbOK);
    int rounds = 0;
    for (; rounds < 2 * kDocs && w.claimedBatch() != 0; ++rounds) {
        const qint32 doc = w.currentDoc() ? w.currentDoc()->batchDocID : 0;
        test::user::type(w.Text1(3), QStringLiteral("round %1").arg(rounds));
        test::user::pressEnter(w.Text1(3));
        watched.check();
        // Refused: the user sets the document aside.
        if (w.claimedBatch() != 0 && w.currentDoc() && w.currentDoc()->batchDocID == doc)
            test::user::click(w.cmdDelete);
    }
    const QByteArray swapped = finish(*racer);
    const int committed = count(QStringLiteral("tblDocuments"));
    std::cout << "[ race     ] " << rounds << " rounds, " << committed << " documents committed, "
              << prompt->boxes().size() << " refused, " << watched.changes()
              << " changed a private file or folder; the other account " << swapped.constData() << std::endl;
    EXPECT_EQ(w.claimedBatch(), 0) << "every document was committed or set aside";
    EXPECT_GT(committed, 0);

    filemodes::setSharedTrees(QString(), {});
    EXPECT_EQ(watched.changes(), 0) << "commits that changed this account's private file or folder";
    watched.expectKept();
    expectWorded(
        {QStringLiteral("symbolic link"), QStringLiteral("in another window or at another station")});
}

// A second account swaps the store folder of each folder this account
// deletes with a link to this account's private file or folder: Delete
// Folder makes no file (no lock file either) where the link leads; each
// deletion goes, or is refused before any row goes with a box that names
// the folder, and a store file one leaves behind is named in its box.
TEST_P(SharedFolderRaceTest, DeleteFolderMakesNothingOutsideTheStoreWhateverTakesItsStoreFoldersName) {
    const QString store = s.link.ImageStoragePath;
    share(store, 0775);
    filemodes::setSharedTrees(store, {});
    constexpr int kFolders = 150;
    QList<qint32> ids;
    QStringList names;
    for (int i = 0; i < kFolders; ++i) {
        const qint32 id = addFolder();
        const QString name = core::storeFolderName(id);
        ASSERT_TRUE(filemodes::makePath(store + name));
        touch(store + name + QStringLiteral("/00000001.tif"));
        const QVariant doc = conn().insertReturningId(QStringLiteral("INSERT INTO tblDocuments (MainID) VALUES (?)"),
                                                      {id}, QStringLiteral("DocID"));
        conn().exec(QStringLiteral("INSERT INTO tblDocPath (DocID, ImagePath, MainID) VALUES (?, ?, ?)"),
                    {doc, name + QStringLiteral("/00000001.tif"), id});
        ids << id;
        names << name;
    }
    Watched watched;
    watched.add(secret);
    watched.add(closed);
    const QString turns = test::freshDir(QStringLiteral("turns"));
    std::unique_ptr<test::RunningChild> racer = race(store, names, turns);
    ASSERT_TRUE(racer);

    QStringList told; // every box and refusal
    int refused = 0;
    for (int i = 0; i < kFolders; ++i) {
        touch(turns + QLatin1Char('/') + QString::number(i));
        try {
            const core::Outcome deleted = core::deleteFolder(s, ids[i]);
            for (const core::Outcome::Report& r : deleted.reports())
                told << r.box.text;
        } catch (const MirlError& e) {
            ++refused;
            told << e.description();
            // Refused before any row went.
            EXPECT_EQ(count(QStringLiteral("tblDocPath"), QStringLiteral("MainID = ?"), {ids[i]}), 1);
        }
        watched.check();
    }
    const QByteArray swapped = finish(*racer);
    filemodes::setSharedTrees(QString(), {});
    std::cout << "[ race     ] " << kFolders << " deletions: " << refused << " refused, " << told.size() - refused
              << " boxes, " << watched.changes() << " changed a private file or folder; the other account "
              << swapped.constData() << std::endl;

    EXPECT_EQ(watched.changes(), 0) << "deletions that made or changed something outside the store";
    watched.expectKept();
    for (const QString& text : told)
        EXPECT_TRUE(text.contains(QStringLiteral("symbolic link, which is not followed")) ||
                    text.contains(QStringLiteral("was replaced by another one as it was opened")) ||
                    text.contains(QStringLiteral("could not be deleted")))
            << text.toStdString();
    // A store file whose row went is gone, or a box named it.
    const QString all = told.join(QLatin1Char('\n'));
    for (int i = 0; i < kFolders; ++i) {
        if (count(QStringLiteral("tblMain"), QStringLiteral("MainID = ?"), {ids[i]}) != 0) continue;
        const QString file = QDir::cleanPath(store + names[i] + QStringLiteral("/00000001.tif"));
        const bool left = QFileInfo::exists(file) || QFileInfo::exists(QDir::cleanPath(
                              store + QStringLiteral("bait-") + names[i] + QStringLiteral("/00000001.tif")));
        if (left) {
            EXPECT_TRUE(all.contains(file)) << file.toStdString();
        }
    }
}

// The file system is what races here, not the database.
INSTANTIATE_TEST_SUITE_P(Db, SharedFolderRaceTest, ::testing::Values(test::DbKind::SQLite), test::dbKindName);

} // namespace
