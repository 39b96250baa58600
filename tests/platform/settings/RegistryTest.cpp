/*
 * Tests a settings store addressed the way the Windows registry is, by a hive and a backslash key,
 * with each key mapped to an INI file and a group within it. Value names match without regard to
 * case and keep the spelling they were first written with, and per-user files are kept owner-only.
 * When the machine file cannot be written, machine values go to an overlay folder, and
 * hand-written files read back as their author wrote them. A Batch holds writes until it ends, so
 * each file is written once, while reads from any thread already see the batch's values.
 */
#include "platform/settings/Registry.h"
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using namespace mirl::settings;

namespace {
// The key shared by most of these tests. The Viewer test below shows that its second part picks
// the file, and the hand-written file shows that the last part picks the group within that file.
const QString kKey = QStringLiteral("Software\\Mirl 2004\\DataSettings");
}

TEST(Registry, RoundTripAndNamesWithoutCase) {
    // A value that has not been set yet gives the default passed as the last argument.
    EXPECT_EQ(Registry::get(Hive::CurrentUser, kKey, QStringLiteral("DataSource"), QStringLiteral("x")),
              QStringLiteral("x"));
    ASSERT_TRUE(Registry::set(Hive::CurrentUser, kKey, QStringLiteral("DataSource"), QStringLiteral("Main")));
    EXPECT_EQ(Registry::get(Hive::CurrentUser, kKey, QStringLiteral("datasource")), QStringLiteral("Main"));
    // Writing under another spelling replaces the value instead of adding a second one.
    ASSERT_TRUE(Registry::set(Hive::CurrentUser, kKey, QStringLiteral("DATASOURCE"), QStringLiteral("Other")));
    // Only one name is listed, and it keeps the spelling it had when first written, even though
    // the last write used another.
    EXPECT_EQ(Registry::valueNames(Hive::CurrentUser, kKey), QStringList{QStringLiteral("DataSource")});
    EXPECT_EQ(Registry::get(Hive::CurrentUser, kKey, QStringLiteral("DataSource")), QStringLiteral("Other"));
    // Per-user files can hold remembered passwords: owner only.
    const QString file = Registry::fileFor(Hive::CurrentUser, kKey);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // 0077 masks the group and other permission bits, and every one of them must be clear.
    EXPECT_EQ(st.st_mode & 0077, 0u);
    // A file someone opened up is closed again by the next write.
    ::chmod(QFile::encodeName(file).constData(), 0644);
    // Any write rewrites the mode along with the content, so the 0644 set just above is closed
    // again.
    ASSERT_TRUE(Registry::set(Hive::CurrentUser, kKey, QStringLiteral("DataSource"), QStringLiteral("Third")));
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
    // Removal also matches the name without case, so the lower-case spelling removes DataSource.
    Registry::remove(Hive::CurrentUser, kKey, QStringLiteral("datasource"));
    EXPECT_FALSE(Registry::exists(Hive::CurrentUser, kKey, QStringLiteral("DataSource")));
}

// Keys that differ only in their second part, the program title, map to different files, so the
// two ImagePath values do not overwrite each other.
TEST(Registry, TitlesKeepSeparateFiles) {
    const QString viewer = QStringLiteral("Software\\Mirl 2004 Viewer\\DataSettings");
    Registry::set(Hive::LocalMachine, kKey, QStringLiteral("ImagePath"), QStringLiteral("/full"));
    Registry::set(Hive::LocalMachine, viewer, QStringLiteral("ImagePath"), QStringLiteral("/viewer"));
    EXPECT_EQ(Registry::get(Hive::LocalMachine, kKey, QStringLiteral("ImagePath")), QStringLiteral("/full"));
    EXPECT_EQ(Registry::get(Hive::LocalMachine, viewer, QStringLiteral("ImagePath")), QStringLiteral("/viewer"));
    EXPECT_NE(Registry::fileFor(Hive::LocalMachine, kKey), Registry::fileFor(Hive::LocalMachine, viewer));
}

// The file is written by hand, without the store, so this checks how the store reads syntax it
// would not produce itself.
TEST(Registry, AHandWrittenFileReadsAsItsAuthorWroteIt) {
    // As the README shows an administrator: unquoted commas, a nested group.
    const QString file = Registry::fileFor(Hive::LocalMachine, kKey);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A backslash in an entry name, as in corp\URI, makes that entry a subkey of its section,
    // which is why it is read below under Directory\corp.
    f.write("[Directory]\nSources=corp,local\ncorp\\URI=ldap://ldap.example.org\n"
            "[DataSettings]\nNote=one, two\n");
    f.close();
    const QString directory = QStringLiteral("Software\\Mirl 2004\\Directory");
    // The list comes back as a single string with its commas, so the caller splits it and trims
    // each part.
    const QStringList sources =
        Registry::get(Hive::LocalMachine, directory, QStringLiteral("Sources")).split(QLatin1Char(','));
    ASSERT_EQ(sources.size(), 2);
    EXPECT_EQ(sources[0].trimmed(), QStringLiteral("corp"));
    EXPECT_EQ(sources[1].trimmed(), QStringLiteral("local"));
    EXPECT_EQ(Registry::get(Hive::LocalMachine, directory + QStringLiteral("\\corp"), QStringLiteral("URI")),
              QStringLiteral("ldap://ldap.example.org"));
    // An unquoted comma followed by a space still reads as one string, not as a list.
    EXPECT_EQ(Registry::get(Hive::LocalMachine, kKey, QStringLiteral("Note")), QStringLiteral("one, two"));
}

TEST(Registry, ReadOnlyMachineFileGoesToOverlay) {
    // Running as root, changing file modes would not stop the write, so this branch makes the
    // machine folder impossible to create instead.
    if (::geteuid() == 0) {
        // Root writes through any mode; point the machine folder at a path
        // that cannot be created instead.
        qputenv("MIRL_MACHINE_CONFIG_DIR", "/proc/mirl-no-such-folder");
    } else {
        // Seeds the machine file, then makes both the file and its folder read-only, so that
        // neither the file nor a new one can be written.
        Registry::set(Hive::LocalMachine, kKey, QStringLiteral("Seed"), QStringLiteral("1"));
        QFile::setPermissions(Registry::fileFor(Hive::LocalMachine, kKey), QFileDevice::ReadOwner);
        QFile::setPermissions(Registry::machineDir(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    // The write still succeeds, because it lands in the overlay instead of the machine file.
    ASSERT_TRUE(Registry::set(Hive::LocalMachine, kKey, QStringLiteral("ArchivePath"), QStringLiteral("/arch")));
    EXPECT_EQ(Registry::get(Hive::LocalMachine, kKey, QStringLiteral("archivepath")), QStringLiteral("/arch"));
    // The overlay file takes its name from the title part of the key.
    EXPECT_TRUE(QFileInfo::exists(Registry::overlayDir() + QStringLiteral("/Mirl 2004.ini")));
    // Listing the names merges in the overlay's values with the machine values.
    EXPECT_TRUE(Registry::valueNames(Hive::LocalMachine, kKey).contains(QStringLiteral("ArchivePath")));
}

TEST(Registry, BatchWritesEachFileOnceAndReadsItsOwnValues) {
    const QString file = Registry::fileFor(Hive::CurrentUser, kKey);
    {
        // Until batch is destroyed at the closing brace, each set is only held in memory, yet get
        // already returns it, across both hives and in any case of name.
        const Registry::Batch batch;
        ASSERT_TRUE(Registry::set(Hive::CurrentUser, kKey, QStringLiteral("LoginUserName"), QStringLiteral("ann")));
        ASSERT_TRUE(Registry::set(Hive::LocalMachine, kKey, QStringLiteral("ImagePath"), QStringLiteral("/img")));
        EXPECT_EQ(Registry::get(Hive::CurrentUser, kKey, QStringLiteral("loginusername")), QStringLiteral("ann"));
        EXPECT_EQ(Registry::get(Hive::LocalMachine, kKey, QStringLiteral("IMAGEPATH")), QStringLiteral("/img"));
        // This holds only when the test starts without a user file.
        EXPECT_FALSE(QFileInfo::exists(file)) << "written before the batch ended";
    }
    EXPECT_EQ(Registry::get(Hive::CurrentUser, kKey, QStringLiteral("LoginUserName")), QStringLiteral("ann"));
    EXPECT_EQ(Registry::get(Hive::LocalMachine, kKey, QStringLiteral("ImagePath")), QStringLiteral("/img"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // The file written when the batch ends is owner-only too, just like one written by a single
    // set.
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

// Worker threads read settings while the window thread saves a batch: each
// sees whole values, the batch's own ones included, and the batch still
// writes its file once at its end.
TEST(Registry, WorkerThreadsReadWhileABatchIsOpen) {
    // A key of its own, so the reader sees only Rate values written in this test, starting from 0.
    const QString key = QStringLiteral("Software\\Mirl 2004\\Threads");
    ASSERT_TRUE(Registry::set(Hive::CurrentUser, key, QStringLiteral("Rate"), QStringLiteral("0")));
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    // An empty or partial value read while a batch writes would fail toInt, and bad counts every
    // such read.
    std::thread reader([&] {
        while (!done) {
            const QString v = Registry::get(Hive::CurrentUser, key, QStringLiteral("Rate"));
            bool ok = false;
            v.toInt(&ok);
            if (!ok) ++bad;
        }
    });
    // A hundred batches, each setting two values and writing the file once at its end, while the
    // reader keeps reading.
    for (int i = 1; i <= 100; ++i) {
        const Registry::Batch batch;
        Registry::set(Hive::CurrentUser, key, QStringLiteral("Rate"), QString::number(i));
        Registry::set(Hive::CurrentUser, key, QStringLiteral("Other"), QString::number(i));
    }
    {
        const Registry::Batch batch;
        Registry::set(Hive::CurrentUser, key, QStringLiteral("Seen"), QStringLiteral("yes"));
        // Another thread reads while the batch is still open and must already see its unwritten
        // value.
        std::thread([&] {
            EXPECT_EQ(Registry::get(Hive::CurrentUser, key, QStringLiteral("Seen")), QStringLiteral("yes"));
        }).join();
    }
    done = true;
    reader.join();
    EXPECT_EQ(bad, 0);
    // The last batch's Rate, 100, is the value that remains.
    EXPECT_EQ(Registry::get(Hive::CurrentUser, key, QStringLiteral("Rate")), QStringLiteral("100"));
}
