/*
 * Checks the folders functions on the real file system: the per-user private temporary folder
 * (mode 0700, refused when a link or file sits at its name), the runtime folder chosen from
 * XDG_RUNTIME_DIR, the session name taken from WAYLAND_DISPLAY or DISPLAY, the program and special
 * folders, and the removal of work folders left by killed runs. Tests point TMPDIR,
 * XDG_RUNTIME_DIR, HOME and the display variables at fresh folders or sample values, then set them
 * back at their end. The stale-folder test reruns this same binary as a child, running only the
 * disabled WorkFolderChild test, which prints its work folder and kills itself.
 */
#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mirl;

TEST(Folders, PrivateTempIsOwnedAndClosed) {
    const QString t = folders::privateTemp();
    // This form holds only while sessionName() is empty; with DISPLAY :3.0 the session test below
    // expects mirl-<uid>@:3.
    EXPECT_TRUE(t.endsWith(QStringLiteral("/mirl-%1").arg(::geteuid())));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(t).constData(), &st), 0);
    // The 0777 mask drops the file-type bits of st_mode, so only the permission bits are compared.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A loose mode left by someone is tightened again.
    ::chmod(QFile::encodeName(t).constData(), 0755);
    // Called again for its effect: the call sets the loosened mode back to 0700.
    folders::privateTemp();
    ::lstat(QFile::encodeName(t).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(QFileInfo(folders::privateTempSub(QStringLiteral("MirlTemp"))).isDir());
}

TEST(Folders, PlantedLinkOrFileIsRefused) {
    const QString base = test::freshDir(QStringLiteral("tmpbase"));
    const QByteArray old = qgetenv("TMPDIR");
    // With TMPDIR at a fresh base, the planted entry sits exactly at the name privateTemp()
    // builds.
    qputenv("TMPDIR", QFile::encodeName(base));
    const QString target = test::freshDir(QStringLiteral("elsewhere"));
    const QString name = base + QStringLiteral("/mirl-%1").arg(::geteuid());
    ASSERT_TRUE(QFile::link(target, name));
    EXPECT_THROW(folders::privateTemp(), MirlError);
    QFile::remove(name);
    // A plain file at that name is refused just as the link was.
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_THROW(folders::privateTemp(), MirlError);
    qputenv("TMPDIR", old);
}

// Programs meet in the session's runtime folder when it is the user's own and
// closed; any other runtime folder falls back to the private temporary one.
TEST(Folders, RuntimeFolderIsTheSessionsOwnElseThePrivateTemp) {
    const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
    const QString runtime = test::freshDir(QStringLiteral("runtime"));
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    // A fresh runtime folder at 0700 is accepted, and the program's folder inside it is made 0700
    // too.
    EXPECT_EQ(folders::runtimeFolder(), runtime + QStringLiteral("/mirl"));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(runtime + QStringLiteral("/mirl")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ::chmod(QFile::encodeName(runtime).constData(), 0755);
    // At 0755 the runtime folder is open to others, so the private temporary folder is used
    // instead.
    EXPECT_EQ(folders::runtimeFolder(), folders::privateTemp()) << "open to others";
    // An empty value and a relative path fall back the same way.
    for (const char* value : {"", "relative/run"}) {
        qputenv("XDG_RUNTIME_DIR", value);
        EXPECT_EQ(folders::runtimeFolder(), folders::privateTemp()) << value;
    }
    qputenv("XDG_RUNTIME_DIR", old);
}

TEST(Folders, SessionNameIsTheDisplayWithoutItsScreenAndNamesTheTemporaryFolder) {
    const QByteArray oldWayland = qgetenv("WAYLAND_DISPLAY"), oldDisplay = qgetenv("DISPLAY");
    const struct {
        const char* wayland;
        const char* display;
        const char* name;
    } cases[] = {
        {"", ":0", ":0"},
        {"", ":0.1", ":0"},
        {"", "unix:0", ":0"},
        {"", "localhost:10.0", "localhost:10"},
        {"wayland-1", ":0", "wayland-1"},
        {"/run/user/7/wayland-0", "", "_run_user_7_wayland-0"},
        {"", "", ""},
    };
    // Traced by the table: localhost:10.0 loses its screen .0 to give localhost:10, unix:0 becomes
    // :0, slashes in a Wayland path become underscores, and WAYLAND_DISPLAY wins whenever it is
    // set.
    for (const auto& c : cases) {
        qputenv("WAYLAND_DISPLAY", c.wayland);
        qputenv("DISPLAY", c.display);
        EXPECT_EQ(folders::sessionName(), QLatin1String(c.name)) << c.wayland << " " << c.display;
    }
    // Each session has its own temporary folder, so a start in one never
    // empties another's work folder.
    qputenv("DISPLAY", ":3.0");
    // WAYLAND_DISPLAY is still empty from the last case, so DISPLAY :3.0 gives the session :3,
    // added after @.
    EXPECT_TRUE(folders::privateTemp().endsWith(QStringLiteral("/mirl-%1@:3").arg(::geteuid())));
    qputenv("WAYLAND_DISPLAY", oldWayland);
    qputenv("DISPLAY", oldDisplay);
}

TEST(Folders, ProgramFolderFollowsMirlHome) {
    EXPECT_EQ(folders::programFolder(), QDir(test::homeDir()).absolutePath());
    EXPECT_FALSE(folders::documentsFolder().isEmpty());
}

TEST(Folders, SpecialFoldersByShellNumber) {
    const QString home = test::freshDir(QStringLiteral("home"));
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));

    // No documents folder yet: the first file dialog still starts somewhere sensible.
    EXPECT_EQ(folders::specialFolder(5), home);
    ASSERT_TRUE(QDir(home).mkdir(QStringLiteral("Documents")));
    EXPECT_EQ(folders::specialFolder(5), home + QStringLiteral("/Documents"));
    // The 0x8000 bit is the creation flag; the resolved folder stays the same.
    EXPECT_EQ(folders::specialFolder(5 | 0x8000), home + QStringLiteral("/Documents")) << "the creation flag";
    EXPECT_EQ(folders::specialFolder(0x28), home);
    EXPECT_EQ(folders::specialFolder(0x27), QString()) << "a missing folder";
    EXPECT_EQ(folders::specialFolder(0x24), QString()) << "no counterpart here";

    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
    // Putting back an empty value would leave XDG_CONFIG_HOME set but empty, so it is removed
    // instead.
    if (oldConfig.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
}

// The child: makes its working folder, fills it, tells where it is and is
// killed before it can remove it. Runs only when asked for by name.
TEST(WorkFolderChild, DISABLED_Run) {
    // The parent hands its base over in MIRL_WORK_TMPDIR, so the child's private temporary folder
    // is the parent's root.
    qputenv("TMPDIR", qgetenv("MIRL_WORK_TMPDIR"));
    QTemporaryDir work(folders::workFolderTemplate());
    ASSERT_TRUE(work.isValid());
    QFile copy(work.filePath(QStringLiteral("working-copy.tif")));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(QByteArray(4096, 'x'));
    copy.close();
    // Printed and flushed before the kill, since SIGKILL ends the process without flushing stdio
    // and without the QTemporaryDir destructor, which would remove the folder.
    std::printf("WORK=%s\n", QFile::encodeName(work.path()).constData());
    std::fflush(stdout);
    ::raise(SIGKILL);
}

// The next start removes what a killed run left, and only that: this run's
// own folder, other names, links and other users' entries stay.
TEST(Folders, TheWorkingFoldersOfKilledRunsGoAtTheNextStart) {
    const QString base = test::freshDir(QStringLiteral("tmpwork"));
    const QByteArray old = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(base));
    const QString root = folders::privateTemp();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MIRL_WORK_TMPDIR"), base);
    child.setProcessEnvironment(env);
    // The same binary, limited by the filter to the disabled child test.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=WorkFolderChild.DISABLED_Run")});
    ASSERT_TRUE(child.waitForFinished(test::msLeft()));
    // CrashExit shows the child died by its signal, with its folder left behind.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    // The text after WORK= up to the end of that line.
    const QString left = out.section(QStringLiteral("WORK="), 1).section(QLatin1Char('\n'), 0, 0);
    ASSERT_TRUE(QFileInfo(left).isDir()) << out.toStdString();
    EXPECT_EQ(QFileInfo(left).absolutePath(), root) << "inside the private temporary folder";

    // A folder of this running process, which must survive the sweep.
    QTemporaryDir mine(folders::workFolderTemplate());
    ASSERT_TRUE(mine.isValid());
    // This process's number with another start time: an earlier process
    // that had the same number.
    const QString reused = root + QStringLiteral("/work-%1-1-abcdef").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(QDir().mkpath(reused + QStringLiteral("/inner")));
    const QString outside = test::freshDir(QStringLiteral("outside"));
    const QString link = root + QStringLiteral("/work-1-1-linked");
    // A link named like a work folder must stay, and what it points to must not be emptied.
    ASSERT_TRUE(QFile::link(outside, link));
    const QString other = root + QStringLiteral("/MirlTemp");
    ASSERT_TRUE(QDir().mkpath(other));

    // Two go: the killed child's folder and the folder of the reused id.
    EXPECT_EQ(folders::removeStaleWorkFolders(), 2);
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_FALSE(QFileInfo::exists(reused));
    EXPECT_TRUE(QFileInfo(mine.path()).isDir()) << "a running process's folder";
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(outside).isDir());
    EXPECT_TRUE(QFileInfo(other).isDir());
    // A second sweep finds nothing more to remove.
    EXPECT_EQ(folders::removeStaleWorkFolders(), 0);
    qputenv("TMPDIR", old);
}
