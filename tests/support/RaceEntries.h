#pragma once
// The other account's part of a race over stored names: beside each entry a
// symbolic link to the target ("bait-<name>"), which the racer swaps with the
// entry (renameat2 RENAME_EXCHANGE); at the end each entry is put back as it
// was and its link removed.

#include "tests/platform/imageview/TestPages.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mirl::test {

// This account's private page file (pages 7 to 9), 0600 in `folder` made
// 0700: what the racer's links lead to.
inline void writePrivatePages(const QString& folder, QString& file) {
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    file = folder + QStringLiteral("/secret.tif");
    writePages(file, {7, 8, 9});
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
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

} // namespace mirl::test
