#pragma once
// The other account's part of a race over stored names: beside each entry a
// symbolic link to the target ("bait-<name>"), which the racer swaps with the
// entry (renameat2 RENAME_EXCHANGE); at the end each entry is put back as it
// was and its link removed.

#include "tests/platform/imageview/TestPages.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <thread>

namespace mirl::test {

// This account's private page file (pages 7 to 9), 0600 in `folder` made
// 0700: what the racer's links lead to.
inline void writePrivatePages(const QString& folder, QString& file) {
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    file = folder + QStringLiteral("/secret.tif");
    writePages(file, {7, 8, 9});
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
}

// A private folder "closed" (0700) beside `file` (the private pages,
// writePrivatePages) holding copies of it under each of `names`: what the
// racer's link in place of a store folder leads to.
inline void writePrivateFolder(const QString& file, const QStringList& names, QString& closed) {
    closed = QFileInfo(file).path() + QStringLiteral("/closed");
    ASSERT_TRUE(QDir().mkdir(closed));
    for (const QString& name : names)
        ASSERT_TRUE(QFile::copy(file, closed + QLatin1Char('/') + name));
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0700), 0);
}

struct RaceEntry {
    int dir = -1;
    QByteArray name, bait;
    // The entry and its link swapped; false (errno set) when the system would not.
    bool swap() const {
        return ::renameat2(dir, name.constData(), dir, bait.constData(), RENAME_EXCHANGE) == 0;
    }
};

// A link to `target` beside each entry; a failure fails the calling test.
inline QList<RaceEntry> baitEntries(const QStringList& entries, const QString& target) {
    QList<RaceEntry> all;
    const QByteArray to = QFile::encodeName(target);
    for (const QString& e : entries) {
        const QFileInfo fi(e);
        const int dir = ::open(QFile::encodeName(fi.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(dir, 0) << fi.path().toStdString();
        all.append({dir, QFile::encodeName(fi.fileName()), QFile::encodeName("bait-" + fi.fileName())});
        EXPECT_EQ(::symlinkat(to.constData(), dir, all.last().bait.constData()), 0) << std::strerror(errno);
    }
    return all;
}

// Each entry as it was, its link gone.
inline void restoreEntries(const QList<RaceEntry>& all) {
    for (const RaceEntry& e : all) {
        struct stat st {};
        if (::fstatat(e.dir, e.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            e.swap();
        ::unlinkat(e.dir, e.bait.constData(), 0);
        ::close(e.dir);
    }
}

// The other account's part of a free race: a link to MIRL_RACE_TARGET (one
// target, or one for each entry) beside each entry of MIRL_RACE_ENTRIES (both
// separated by `separator`), then each entry
// swapped with its link by two threads at once, in turn (an entry not there
// at that moment is passed over), until the file MIRL_RACE_STOP appears; then
// the entries as they were. Writes "ready" once set, "swapped <n> times" at
// the end. Call it from a DISABLED_ case of the test program.
inline void swapEntriesUntilStopped(QChar separator) {
    const QStringList entries =
        qEnvironmentVariable("MIRL_RACE_ENTRIES").split(separator, Qt::SkipEmptyParts);
    const QByteArray stop = qgetenv("MIRL_RACE_STOP");
    ASSERT_FALSE(entries.isEmpty());
    // One target for every entry, or one each.
    const QStringList targets = qEnvironmentVariable("MIRL_RACE_TARGET").split(separator, Qt::SkipEmptyParts);
    ASSERT_TRUE(targets.size() == 1 || targets.size() == entries.size());
    QList<RaceEntry> all;
    for (int i = 0; i < entries.size(); ++i)
        all += baitEntries({entries[i]}, targets.value(i, targets.first()));
    ASSERT_FALSE(::testing::Test::HasFailure());
    std::cout << "ready" << std::endl;
    std::atomic<long> swaps{0};
    std::atomic<bool> stopped{false};
    const auto swap = [&] {
        for (long round = 0; round < 200000000 && !stopped; ++round) {
            if ((round & 0xfff) == 0 && ::access(stop.constData(), F_OK) == 0) stopped = true;
            if (all[int(round % all.size())].swap()) ++swaps;
        }
    };
    std::thread other(swap);
    swap();
    other.join();
    // The entries as they were, for the test to go on with.
    restoreEntries(all);
    std::cout << "swapped " << swaps << " times" << std::endl;
}

} // namespace mirl::test
