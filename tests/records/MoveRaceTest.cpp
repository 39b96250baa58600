// A second account of the site's group races the Select window's move: a
// process of that account swaps the moved document's stored name, and its
// store folder, with a symbolic link to this account's private page file
// (or a private folder holding it under the document's name), over and over
// (renameat2 RENAME_EXCHANGE), on the real file system, while this account
// drags the document from folder to folder. However the two interleave, no
// file in the store holds the private pages, and every refusal names the
// file or folder and says why.

#include "core/store/ImageStore.h"
#include "platform/imaging/TiffFile.h"
#include "records/RegisterWindows.h"
#include "records/frmSelect.h"
#include "tests/platform/imageview/TestPages.h"
#include "tests/support/OtherAccount.h"
#include "tests/support/RaceEntries.h"
#include "tests/support/TestEnv.h"
#include "tests/support/User.h"
#include "tests/workspace/WorkspaceFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <memory>

namespace mirl::test {
namespace {

const QChar kSep(0x1e);

TEST(MoveRaceChild, DISABLED_Swap) {
    swapEntriesUntilStopped(kSep);
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class MoveRaceTest : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        MIRL_NEED_OTHER_ACCOUNT(other);
        records::registerWindows(registry);
        addFolderField(QStringLiteral("CLIENT"));
        addDocField(QStringLiteral("TITLE"));
        // This account's private pages, and a private folder holding them
        // under the document's name.
        const QString priv = freshDir(QStringLiteral("private"));
        ASSERT_NO_FATAL_FAILURE(writePrivatePages(priv, secret));
        secretBytes = bytesOf(secret);
        ASSERT_NO_FATAL_FAILURE(writePrivateFolder(secret, {QStringLiteral("race.tif")}, closed));
        // The store, shared with the group as the README sets it up.
        ASSERT_TRUE(other.share(store));
        for (qint32* f : {&from, &to}) {
            *f = addFolder({{"CLIENT", f == &from ? "From" : "To"}});
            ASSERT_TRUE(other.share(store + core::GetDocFolder(s().link, *f)));
        }
        doc = addDocument(from, {{"TITLE", "race"}});
        addFileRow(doc, storeTiff(from, QStringLiteral("race.tif"), 3));
        prompt->answerUnqueued(ui::vbYes);
    }
    void TearDown() override {
        if (!IsSkipped()) main().UnloadWindow(QStringLiteral("frmSelect"));
        WorkspaceTest::TearDown();
    }
    records::frmSelect& tree() {
        if (!main().loadedWindow(QStringLiteral("frmSelect"))) main().SelectDocs();
        return *qobject_cast<records::frmSelect*>(main().loadedWindow(QStringLiteral("frmSelect")));
    }
    static QString key(char kind, qint32 n) { return QLatin1Char(kind) + QString::number(n); }
    qint32 folderOf(qint32 d) {
        return conn().scalar(QStringLiteral("SELECT MainID FROM tblDocuments WHERE DocID = ?"), {d}).toInt();
    }
    // Whether the plain file `path` of the store holds the private bytes or
    // pages: read as one file, reached from the store's root without
    // following a link (what a link leads to is no file of the store), so
    // what is judged is what was read, however the names change meanwhile.
    bool holdsPrivate(const QString& path) {
        QStringList steps = path.mid(store.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        int fd = ::open(QFile::encodeName(store).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; fd >= 0 && i < steps.size(); ++i) {
            const bool last = i + 1 == steps.size();
            const int next = ::openat(fd, QFile::encodeName(steps[i]).constData(),
                                      O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY));
            ::close(fd);
            fd = next;
        }
        if (fd < 0) return false;
        QFile read;
        QByteArray bytes;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && read.open(fd, QIODevice::ReadOnly))
            bytes = read.readAll();
        read.close();
        ::close(fd);
        if (bytes == secretBytes) return true;
        const QString copy = scratch + QStringLiteral("/read.tif");
        QFile out(copy);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        out.write(bytes);
        out.close();
        if (!imaging::TiffFile::isTiff(copy)) return false;
        for (int id : pageIds(copy))
            if (id >= 7 && id <= 9) return true;
        return false;
    }
    // A refusal names the document's file or a store folder and says why.
    bool worded(const QString& text) {
        const bool named = text.contains(QStringLiteral("race.tif")) ||
                           text.contains(store + core::storeFolderName(from)) ||
                           text.contains(store + core::storeFolderName(to));
        const bool why = text.contains(QStringLiteral("symbolic link")) ||
                         text.contains(QStringLiteral("replaced")) ||
                         text.contains(QStringLiteral("not a folder")) ||
                         text.contains(QStringLiteral("other names besides this one"));
        return named && why;
    }

    OtherAccount other;
    QString secret, closed;
    QString scratch = freshDir(QStringLiteral("scratch"));
    QByteArray secretBytes;
    qint32 from = 0, to = 0, doc = 0;
};

// The user drags the document to the other folder, round after round, while
// the other account swaps its name and both folders for links.
TEST_P(MoveRaceTest, AMovedDocumentNeverTakesThePrivatePageIntoTheStore) {
    records::frmSelect& t = tree();
    user::doubleClick(t.TreeView1, t.node(key('F', from)));
    user::doubleClick(t.TreeView1, t.node(key('F', to)));
    ASSERT_TRUE(t.node(key('D', doc)));

    const QString stop = freshDir(QStringLiteral("race")) + QStringLiteral("/stop");
    other.openPathTo(QFileInfo(stop).path());
    QProcessEnvironment env;
    const QString a = store + core::storeFolderName(from), b = store + core::storeFolderName(to);
    env.insert(
        QStringLiteral("MIRL_RACE_ENTRIES"),
        QStringList{a + QStringLiteral("/race.tif"), b + QStringLiteral("/race.tif"), a, b}.join(kSep));
    env.insert(QStringLiteral("MIRL_RACE_TARGET"), QStringList{secret, secret, closed, closed}.join(kSep));
    env.insert(QStringLiteral("MIRL_RACE_STOP"), stop);
    // The files' links lead to the page, the folders' to the private folder.
    std::unique_ptr<RunningChild> files =
        other.start(QStringLiteral("MoveRaceChild.DISABLED_Swap"), env, 002);
    // However the test ends, the other account stops.
    const std::shared_ptr<void> stopped(nullptr, [&stop](void*) { QFile(stop).open(QIODevice::WriteOnly); });
    ASSERT_TRUE(files && files->waitForLine("ready"));

    constexpr int kRounds = 200;
    int moved = 0;
    for (int round = 0; round < kRounds; ++round) {
        const qint32 here = folderOf(doc);
        const qint32 there = here == from ? to : from;
        main().mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(t.parentWidget()));
        // A folder listed empty is not listed again after a failed move:
        // the user opens it to see the document.
        if (!t.node(key('D', doc))) user::doubleClick(t.TreeView1, t.node(key('F', here)));
        QTreeWidgetItem* node = t.node(key('D', doc));
        ASSERT_TRUE(node)
            << "round " << round << " in " << here << ": "
            << prompt->texts().mid(prompt->texts().size() - 3).join(QStringLiteral(" | ")).toStdString();
        user::drag(t.TreeView1, node, t.TreeView1, t.node(key('F', there)));
        QCoreApplication::processEvents();
        if (folderOf(doc) == there) ++moved;
        const QString stored =
            conn()
                .scalar(QStringLiteral("SELECT ImagePath FROM tblDocPath WHERE DocID = ?"), {doc})
                .toString();
        ASSERT_FALSE(holdsPrivate(store + stored))
            << "round " << round << ": the document holds the private page";
    }
    QFile(stop).open(QIODevice::WriteOnly);
    const ChildRun raced = files->finish();
    EXPECT_EQ(raced.exitCode, 0) << raced.output.toStdString();

    // No file of the store holds the private pages; the private file is as it was.
    QDirIterator it(store, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        EXPECT_FALSE(holdsPrivate(f)) << f.toStdString();
    }
    EXPECT_EQ(bytesOf(secret), secretBytes);
    // Every box but the question names what it refused and why.
    int refusals = 0;
    for (const RecordedBox& box : prompt->boxes()) {
        if (box.text.startsWith(QStringLiteral("Do you want to move"))) continue;
        ++refusals;
        EXPECT_TRUE(worded(box.text)) << box.text.toStdString();
    }
    std::cout << "[ race     ] " << kRounds << " drags, " << moved << " moved, " << refusals
              << " refused; the other account "
              << raced.output.mid(raced.output.indexOf("swapped")).trimmed().constData() << std::endl;
    EXPECT_GT(moved, 0);
}

MIRL_DB_TEST_SUITE(MoveRaceTest);

} // namespace
} // namespace mirl::test
