/*
 * Tests the image store helpers: hex names for document folders padded to eight digits, folder
 * creation one level at a time, clearing the files of a folder, existence checks, trailing
 * separators and backup file names. PadNumber, CreateFolderPath, DirExists and AddBackslash take
 * the caller's string by reference and trim it in place, and the tests check the string
 * afterwards. CreateFolderPath reports a file in the way by throwing MirlError. DeleteFiles
 * returns an outcome whose boxes settle shows.
 */
#include "core/Session.h"
#include "core/store/ImageStore.h"
#include "platform/base/MirlError.h"
#include "platform/ui/Busy.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "windowhost/Outcomes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace mirl::core;
using mirl::test::freshDir;
using mirl::test::ScriptedPrompt;

namespace {

// An ASSERT in this void helper only leaves the helper, so the calling test goes on.
void touch(const QString& path, const QByteArray& data = "x") {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

} // namespace

// GetHex gives uppercase hex without leading zeros. A negative value such as -1 comes out as its
// 32-bit pattern FFFFFFFF.
TEST(ImageStore, FolderNames) {
    const struct {
        qint64 value;
        const char* hex;
        const char* padded;
    } cases[] = {
        {26, "1A", "0000001A"},
        {255, "FF", "000000FF"},
        {4096, "1000", "00001000"},
        {0, "0", "00000000"},
        {268435455, "FFFFFFF", "0FFFFFFF"},
        {0x12345678, "12345678", "12345678"},
        {-1, "FFFFFFFF", "FFFFFFFF"},
    };
    for (const auto& c : cases) {
        QString hex = GetHex(c.value);
        EXPECT_EQ(hex, QLatin1String(c.hex)) << c.value;
        // PadNumber left-pads with zeros to eight characters, so "1A" becomes "0000001A".
        EXPECT_EQ(PadNumber(hex), QLatin1String(c.padded)) << c.value;
    }
    // PadNumber trims its argument in place, " 1A " becomes "1A", and then pads the trimmed text.
    QString text = QStringLiteral(" 1A ");
    EXPECT_EQ(PadNumber(text), QStringLiteral("0000001A"));
    EXPECT_EQ(text, QStringLiteral("1A"));
    QString empty;
    // Empty text stays empty instead of becoming eight zeros.
    EXPECT_EQ(PadNumber(empty), QString());
    QString nine = QStringLiteral("123456789");
    // Text longer than eight characters keeps its last eight, so "123456789" becomes "23456789".
    EXPECT_EQ(PadNumber(nine), QStringLiteral("23456789"));
}

TEST(ImageStore, DocFolderIsCreatedBelowTheRoot) {
    Session s;
    s.link.ImageStoragePath = freshDir(QStringLiteral("images")) + QStringLiteral("/store/");
    // 26 is 1A in hex, padded to "0000001A". The folder is made under ImageStoragePath, which
    // already ends in a slash.
    EXPECT_EQ(GetDocFolder(s.link, 26), QStringLiteral("0000001A"));
    EXPECT_TRUE(QFileInfo(s.link.ImageStoragePath + QStringLiteral("0000001A")).isDir());
    // Asking again for a folder that already exists gives the same name and no error.
    EXPECT_EQ(GetDocFolder(s.link, 26), QStringLiteral("0000001A")); // existing: no change, no error

    // No root: the bare name cannot be made and nothing is, but the name still comes back.
    const QString cwd = QDir::currentPath();
    // A fresh Session has no ImageStoragePath, so the only path would be the bare name relative to
    // the working directory.
    Session none;
    EXPECT_EQ(GetDocFolder(none.link, 4096), QStringLiteral("00001000"));
    EXPECT_FALSE(QFileInfo::exists(cwd + QStringLiteral("/00001000")));
}

TEST(ImageStore, CreateFolderPathWalksEveryLevelAndKeepsTheWorkingDirectory) {
    const QString base = freshDir(QStringLiteral("levels"));
    const QString cwd = QDir::currentPath();
    // Leading spaces, trailing spaces and the trailing slash are all stripped from the caller's
    // string before the levels are walked.
    QString path = QStringLiteral("  ") + base + QStringLiteral("/A/B/  ");
    EXPECT_TRUE(CreateFolderPath(path));
    EXPECT_EQ(path, base + QStringLiteral("/A/B"));
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("/A/B")).isDir());
    // The helper must leave the working directory where it was, even while it walks levels.
    EXPECT_EQ(QDir::currentPath(), cwd);
    EXPECT_TRUE(CreateFolderPath(base + QStringLiteral("/A/B"))); // existing

    // An empty path, the root, and two-character relative paths with or without a slash return
    // false without throwing.
    for (const char* refused : {"", "/", "ab", "ab/"}) {
        QString p = QString::fromLatin1(refused);
        EXPECT_FALSE(CreateFolderPath(p)) << refused;
    }
    // A two-character absolute path is walked like any other ("/a" would
    // make a folder at the top of the system).
    EXPECT_TRUE(CreateFolderPath(QStringLiteral("/.")));

    touch(base + QStringLiteral("/file"));
    // A plain file at a middle level cannot become a folder, so the call has to throw MirlError
    // with a nonzero number.
    try {
        CreateFolderPath(base + QStringLiteral("/file/C"));
        ADD_FAILURE() << "a file in the way must fail";
    } catch (const mirl::MirlError& e) {
        EXPECT_NE(e.number(), 0);
    }
}

// DeleteFiles removes only plain, writable, visible files directly inside the folder, and a
// symlink to a file counts as one. A read-only file, a hidden file, a subfolder and its contents,
// and a symlink to a folder all stay. The busy state is cleared afterwards and no box is shown.
TEST(ImageStore, DeleteFilesKeepsWhatItMustAndStaysInsideTheFolder) {
    const QString dir = freshDir(QStringLiteral("clear"));
    const QString outside = freshDir(QStringLiteral("outside"));
    touch(dir + QStringLiteral("/a.tif"));
    touch(dir + QStringLiteral("/b.tif"));
    touch(dir + QStringLiteral("/ro.tif"));
    QFile::setPermissions(dir + QStringLiteral("/ro.tif"), QFileDevice::ReadOwner);
    touch(dir + QStringLiteral("/.hidden"));
    QDir(dir).mkdir(QStringLiteral("sub"));
    touch(dir + QStringLiteral("/sub/c.tif"));
    touch(outside + QStringLiteral("/keep.tif"));
    // Removing this link must remove only the link, as the later check on keep.tif shows.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/keep.tif"), dir + QStringLiteral("/link.tif")));
    ASSERT_TRUE(QFile::link(outside, dir + QStringLiteral("/linkdir")));

    ScriptedPrompt prompt; // no box expected
    mirl::windowhost::settle(DeleteFiles(dir));
    // The listing includes hidden and system entries sorted by name, so anything left behind by
    // mistake shows up here.
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name),
              (QStringList{QStringLiteral(".hidden"), QStringLiteral("linkdir"), QStringLiteral("ro.tif"),
                           QStringLiteral("sub")}));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.tif")));
    EXPECT_FALSE(mirl::ui::isBusy());
    EXPECT_TRUE(prompt.boxes().isEmpty());
}

// An empty path, blanks, the root, and a path that climbs back to the root are all refused with a
// box answered OK. The file inside the working directory must survive each of them.
TEST(ImageStore, DeleteFilesRefusesEmptyAndRootPaths) {
    const QString dir = freshDir(QStringLiteral("deep"));
    touch(dir + QStringLiteral("/a.tif"));
    // The working directory must not be cleared by a path that names nothing.
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir));

    QString up = dir;
    // Forty ".." steps climb past the root for any ordinary temp depth, so the path resolves to
    // "/".
    for (int i = 0; i < 40; ++i)
        up += QStringLiteral("/..");
    for (const QString& bad : {QString(), QStringLiteral("   "), QStringLiteral("/"), up}) {
        ScriptedPrompt prompt;
        // The scripted answer carries the expected start of the box text.
        prompt.answer(mirl::ui::vbOK, QStringLiteral("DeleteFiles: "));
        mirl::windowhost::settle(DeleteFiles(bad));
        EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/a.tif"))) << bad.toStdString();
    }
    QDir::setCurrent(cwd);
}

// DirExists trims spaces and a trailing slash in place and is true for an existing folder or file.
// A path with ".." is reported false and left as it is. "/" is false and cleared to empty, because
// stripping its slash leaves nothing.
TEST(ImageStore, DirExists) {
    const QString dir = freshDir(QStringLiteral("exists"));
    touch(dir + QStringLiteral("/f.txt"));
    const struct {
        QString path;
        bool exists;
        QString after;
    } cases[] = {
        {QString(), false, QString()},
        {dir, true, dir},
        {QStringLiteral(" ") + dir + QStringLiteral("/ "), true, dir},
        {dir + QStringLiteral("/f.txt"), true, dir + QStringLiteral("/f.txt")},
        {dir + QStringLiteral("/missing"), false, dir + QStringLiteral("/missing")},
        {dir + QStringLiteral("/.."), false, dir + QStringLiteral("/..")},
        {QStringLiteral("/"), false, QString()},
    };
    for (const auto& c : cases) {
        QString p = c.path;
        EXPECT_EQ(DirExists(p), c.exists) << c.path.toStdString();
        EXPECT_EQ(p, c.after) << c.path.toStdString();
    }
}

TEST(ImageStore, AddBackslashAndBackupNames) {
    // AddBackslash appends "/" when it is missing, trims trailing spaces first, and turns empty
    // text into "/".
    for (const auto& [in, out] : {std::pair{"", "/"}, {"/arch ", "/arch/"}, {"/arch/", "/arch/"}}) {
        QString p = QString::fromLatin1(in);
        EXPECT_EQ(AddBackslash(p), QLatin1String(out));
        EXPECT_EQ(p, QLatin1String(out));
    }

    QString folder = freshDir(QStringLiteral("backup"));
    AddBackslash(folder);
    // 15 January 2004 becomes "01152004", so names have the form "Mirl" + MMDDYYYY + "_n.bak".
    const QDate day(2004, 1, 15);
    EXPECT_EQ(GetBackupFileName(folder, day), folder + QStringLiteral("Mirl01152004_1.bak"));
    touch(folder + QStringLiteral("Mirl01152004_1.bak"));
    // The counter moves to the first number whose file does not exist yet: _1 is taken, so _2
    // comes back.
    EXPECT_EQ(GetBackupFileName(folder, day), folder + QStringLiteral("Mirl01152004_2.bak"));
}
