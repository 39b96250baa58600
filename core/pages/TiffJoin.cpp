#include "core/pages/TiffJoin.h"

#include "platform/base/MirlError.h"
#include "platform/imaging/TiffFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mirl::core {

QString joinTiffPages(const QStringList& files, const QString& targetFolder, const QString& prefix) {
    QStringList sources;
    if (files.size() == 1) {
        sources = files;
    } else {
        for (const QString& f : files) {
            const QString end = f.right(3).toUpper();
            if (end == QLatin1String("TIF") || end == QLatin1String("IFF")) sources << f;
        }
    }
    if (sources.isEmpty()) return {};
    if (!QFileInfo(targetFolder).isDir() && !QDir().mkpath(targetFolder))
        throw MirlError(err::PathNotFound, QStringLiteral("TiffJoin"),
                        QStringLiteral("Cannot create the folder ") + targetFolder);
    const QString target = targetFolder + QLatin1Char('/') +
                           imaging::TiffFile::reserveUniqueName(targetFolder, prefix, QStringLiteral("tmp"));
    try {
        imaging::TiffFile::merge(sources, target);
    } catch (...) {
        QFile::remove(target);
        throw;
    }
    return target;
}

namespace {

int addPages(imaging::TiffFile& file, const QString& source, int before) {
    const imaging::TiffFile pages(source);
    const int count = pages.pageCount();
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
