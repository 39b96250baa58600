// A page turned in a viewer window is saved under the file's lock. A lock
// this account can never take is said to be what it is, once; a lock held
// elsewhere is waited for with the busy pointer while the window keeps
// drawing itself.

#include "platform/base/FileLock.h"
#include "platform/imageview/PageView.h"
#include "platform/imaging/PageDocument.h"
#include "platform/imaging/TiffFile.h"
#include "platform/ui/Prompt.h"
#include "tests/support/OtherAccount.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"
#include "tests/support/User.h"
#include "workspace/PageViewerPane.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirl::test {
namespace {

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writePages(const QString& path, int pages) {
    imaging::TiffFile f;
    for (int p = 1; p <= pages; ++p) {
        QImage img(100 + 10 * p, 60, QImage::Format_Mono);
        img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        img.fill(0);
        f.appendImage(img);
    }
    f.saveAs(path);
}

// A viewer window's pane on page 1 of `file`.
std::unique_ptr<workspace::PageViewerPane> viewerOn(const QString& file) {
    auto* document = new imaging::PageDocument;
    auto pane = std::make_unique<workspace::PageViewerPane>(
        *document, workspace::PageViewerPane::Setup{QStringLiteral("Document Viewer"), {}, false}, nullptr);
    document->setParent(pane.get()); // as its window holds it
    pane->layOut(QRect(0, 0, 500, 400));
    pane->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    document->setImage(file);
    document->setPage(1);
    document->open();
    return pane;
}

bool turnRight(workspace::PageViewerPane& pane) {
    return user::click(pane.Toolbar1->widgetForAction(pane.button(QStringLiteral("RotateRight"))));
}

// The other account turns page 1 of each file MIRL_PAGES names (";"
// between them), each in a folder whose lock it may not take.
TEST(PageSaveChild, DISABLED_Turn) {
    for (const QString& file : qEnvironmentVariable("MIRL_PAGES").split(QLatin1Char(';'))) {
        SCOPED_TRACE(file.toStdString());
        const QString folder = QFileInfo(file).absolutePath();
        const QByteArray before = fileBytes(file);
        auto pane = viewerOn(file);
        ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, QStringLiteral("Document Viewer: FileLock - 70 - No permission to save in ") +
                                    folder +
                                    QStringLiteral(": this account may not use the folder's lock file ") +
                                    folder + QStringLiteral("/.mirl-lock (Permission denied)."));
        ASSERT_TRUE(turnRight(*pane));
        ASSERT_EQ(prompt.boxes().size(), 1) << "told once, with nothing to retry";
        EXPECT_EQ(prompt.boxes()[0].style, ui::vbOKOnly);
        EXPECT_EQ(fileBytes(file), before);
    }
}

TEST(PageSave, ALockThisAccountMayNotTakeIsToldAsSuchOnce) {
    OtherAccount other;
    if (!other.available()) {
        if (runningUnderCi()) FAIL() << other.why().toStdString();
        GTEST_SKIP() << other.why().toStdString();
    }
    // Readable by the other account, but not to be locked by it: a folder it
    // may not write in, and a group's folder whose lock file an account made
    // for itself alone.
    struct Case {
        const char* name;
        mode_t folder;
        bool lockFile;
    };
    const Case cases[] = {{"a folder it may only read", 0755, false},
                          {"a lock file it may only read", 02775, true}};
    QStringList files;
    for (const Case& c : cases) {
        const QString folder = freshDir(QStringLiteral("pages"));
        const QByteArray f = QFile::encodeName(folder);
        ASSERT_EQ(::chown(f.constData(), uid_t(-1), other.siteGroup()), 0);
        ASSERT_EQ(::chmod(f.constData(), c.folder), 0) << c.name;
        files << folder + QStringLiteral("/0000001A.tif");
        writePages(files.last(), 2);
        ASSERT_EQ(::chmod(QFile::encodeName(files.last()).constData(), 0644), 0);
        const QByteArray lockFile = QFile::encodeName(folder + QStringLiteral("/.mirl-lock"));
        if (c.lockFile)
            ASSERT_EQ(::chmod(lockFile.constData(), 0644), 0);
        else
            ::unlink(lockFile.constData());
        ASSERT_EQ(::access(lockFile.constData(), F_OK) == 0, c.lockFile) << c.name;
        other.openPathTo(folder);
    }
    QProcessEnvironment env;
    env.insert(QStringLiteral("MIRL_PAGES"), files.join(QLatin1Char(';')));
    const ChildRun r = other.run(QStringLiteral("PageSaveChild.DISABLED_Turn"), env, 022);
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
}

// Turns page 1 of the file MIRL_PAGES names, in a folder on a read-only
// file system.
TEST(PageSaveChild, DISABLED_TurnOnAReadOnlyFileSystem) {
    const QString file = qEnvironmentVariable("MIRL_PAGES");
    const QString folder = QFileInfo(file).absolutePath();
    const QByteArray before = fileBytes(file);
    auto pane = viewerOn(file);
    ScriptedPrompt prompt;
    prompt.answer(ui::vbOK, QStringLiteral("Document Viewer: FileLock - 70 - ") + folder +
                                QStringLiteral(" is on a read-only file system: nothing can be saved there."));
    ASSERT_TRUE(turnRight(*pane));
    ASSERT_EQ(prompt.boxes().size(), 1) << "told once, with nothing to retry";
    EXPECT_EQ(prompt.boxes()[0].style, ui::vbOKOnly);
    EXPECT_EQ(fileBytes(file), before);
}

// A folder on a read-only file system is said to be one, once. The child
// runs in a mount namespace of its own where the folder is bound read-only
// (which only root may make: CI runs as root).
TEST(PageSave, AFolderOnAReadOnlyFileSystemIsToldAsSuch) {
    if (::geteuid() != 0) {
        if (runningUnderCi()) FAIL() << "a read-only mount needs a run as root";
        GTEST_SKIP() << "a read-only mount needs a run as root";
    }
    const QString folder = freshDir(QStringLiteral("pages"));
    const QString file = folder + QStringLiteral("/0000001A.tif");
    writePages(file, 2);
    const QByteArray f = QFile::encodeName(folder);
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MIRL_PAGES"), file);
    child.setProcessEnvironment(env);
    child.setChildProcessModifier([f] {
        // Only system calls here, between fork and exec.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(f.constData(), f.constData(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, f.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            ::_exit(97);
    });
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=PageSaveChild.DISABLED_TurnOnAReadOnlyFileSystem")});
    ASSERT_TRUE(child.waitForFinished(test::msLeft())) << child.errorString().toStdString();
    const QByteArray output = child.readAll();
    ASSERT_NE(child.exitCode(), 97) << "no read-only mount could be made";
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
}

// Another station (a real process) saves the file for longer than the wait;
// the wait passes on a clock of the test's. While it lasts the pointer is
// the hourglass and the window is drawn; then the box offers to try again.
TEST(PageSave, AWaitForALockShowsTheBusyPointerAndKeepsTheWindowDrawn) {
    const QString file = freshDir(QStringLiteral("pages")) + QStringLiteral("/0000001A.tif");
    writePages(file, 2);
    auto pane = viewerOn(file);
    QProcess station;
    station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    station.start(QStringLiteral(MIRL_PAGE_SAVER), {QStringLiteral("hold"), file});
    ASSERT_TRUE(station.waitForReadyRead(test::msLeft()));
    ASSERT_EQ(station.readLine().trimmed(), "held");

    int paints = 0;
    struct CountPaints : QObject {
        int& n;
        explicit CountPaints(int& count) : n(count) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++n;
            return false;
        }
    } counter(paints);
    pane->installEventFilter(&counter);
    struct Moment {
        int paints;
        Qt::CursorShape pointer;
    };
    QList<Moment> seen;
    qint64 now = 0;
    int paintsBefore = -1; // when the save began to wait
    FileLock::setClock({[&] {
                            if (paintsBefore < 0) paintsBefore = paints;
                            return now;
                        },
                        [&](int ms) {
                            const QCursor* c = QGuiApplication::overrideCursor();
                            seen << Moment{paints, c ? c->shape() : Qt::ArrowCursor};
                            now += ms;
                        }});
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbCancel, QStringLiteral("is being saved elsewhere"));
        turnRight(*pane);
        EXPECT_EQ(prompt.boxes().value(0).style, ui::vbRetryCancel | ui::vbExclamation);
    }
    FileLock::setClock({});
    pane->removeEventFilter(&counter);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_GT(seen.first().paints, paintsBefore) << "drawn before the first pause";
    for (const Moment& m : seen)
        EXPECT_EQ(m.pointer, Qt::WaitCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the pointer is back once the box is answered";
    station.write("done\n");
    EXPECT_TRUE(station.waitForFinished(test::msLeft()));
}

} // namespace
} // namespace mirl::test
