#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mirl;

TEST(Folders, PrivateTempIsOwnedAndClosed) {
    const QString t = folders::privateTemp();
    EXPECT_TRUE(t.endsWith(QStringLiteral("/mirl-%1").arg(::geteuid())));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(t).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A loose mode left by someone is tightened again.
    ::chmod(QFile::encodeName(t).constData(), 0755);
    folders::privateTemp();
    ::lstat(QFile::encodeName(t).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(QFileInfo(folders::privateTempSub(QStringLiteral("MirlTemp"))).isDir());
}

TEST(Folders, PlantedLinkOrFileIsRefused) {
    const QString base = test::freshDir(QStringLiteral("tmpbase"));
    const QByteArray old = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(base));
    const QString target = test::freshDir(QStringLiteral("elsewhere"));
    const QString name = base + QStringLiteral("/mirl-%1").arg(::geteuid());
    ASSERT_TRUE(QFile::link(target, name));
    EXPECT_THROW(folders::privateTemp(), MirlError);
    QFile::remove(name);
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_THROW(folders::privateTemp(), MirlError);
    qputenv("TMPDIR", old);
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
    EXPECT_EQ(folders::specialFolder(5 | 0x8000), home + QStringLiteral("/Documents")) << "the creation flag";
    EXPECT_EQ(folders::specialFolder(0x28), home);
    EXPECT_EQ(folders::specialFolder(0x27), QString()) << "a missing folder";
    EXPECT_EQ(folders::specialFolder(0x24), QString()) << "no counterpart here";

    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
    if (oldConfig.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
}
