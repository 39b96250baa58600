/*
 * Merges chosen TIFF files into one new temporary file in a target folder, and adds one file's
 * pages into another. The folder-path form of joinTiffPages opens the folder once and hands the
 * held descriptor to the held-folder form. The name is then reserved and the merge written through
 * that same folder.
 */
#include "core/pages/TiffJoin.h"

#include "core/store/WalkedFolder.h"
#include "platform/base/HeldFolder.h"
#include "platform/base/MirlError.h"
#include "platform/base/SystemError.h"
#include "platform/imaging/TiffFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>

namespace mirl::core {

QString joinTiffPages(const QStringList& files, const HeldFolderPtr& target, const QString& prefix) {
    QStringList sources;
    // A single file is taken whatever its extension; from several, only names ending in TIF or IFF
    // (any case), so "a.tiff" passes and "a.png" is dropped.
    if (files.size() == 1) {
        sources = files;
    } else {
        for (const QString& f : files) {
            const QString end = f.right(3).toUpper();
            if (end == QLatin1String("TIF") || end == QLatin1String("IFF")) sources << f;
        }
    }
    if (sources.isEmpty()) return {};
    const QString name = imaging::TiffFile::reserveUniqueName(target, prefix, QStringLiteral("tmp"));
    QList<FileAt> chosen;
    for (const QString& f : sources)
        chosen << FileAt(f);
    try {
        imaging::TiffFile::merge(chosen, FileAt(target, name));
    } catch (...) {
        // A failed merge removes the reserved name before the error goes on, so no partial file
        // stays.
        WalkedFolder(target, {}, {}).removeFile(name);
        throw;
    }
    return name;
}

QString joinTiffPages(const QStringList& files, const QString& targetFolder, const QString& prefix) {
    if (!QFileInfo(targetFolder).isDir() && !QDir().mkpath(targetFolder))
        throw MirlError(err::PathNotFound, QStringLiteral("TiffJoin"),
                        QStringLiteral("Cannot create the folder ") + targetFolder);
    const int fd = ::open(QFile::encodeName(targetFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throwSystemError(errno, QStringLiteral("TiffJoin"), QStringLiteral("Cannot open ") + targetFolder);
    const QString name = joinTiffPages(files, HeldFolder::adopt(fd, targetFolder), prefix);
    // An empty name stays empty rather than becoming the folder path with a slash.
    return name.isEmpty() ? QString() : targetFolder + QLatin1Char('/') + name;
}

namespace {

int addPages(imaging::TiffFile& file, const QString& source, int before) {
    const imaging::TiffFile pages(source);
    const int count = pages.pageCount();
    // A positive before inserts ahead of that page; 0 or less appends after the last.
    if (before > 0)
        file.insertPages(before, pages, 1, count);
    else
        file.appendPages(pages, 1, count);
    file.save();
    return count;
}

} // namespace

int addTiffPages(const QString& target, const QString& source, int before) {
    imaging::TiffFile file(target);
    return addPages(file, source, before);
}

int addTiffPages(const imaging::TiffSnapshot& seen, const QString& source, int before) {
    imaging::TiffFile file(seen);
    return addPages(file, source, before);
}

} // namespace mirl::core
